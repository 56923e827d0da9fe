// The PC speaker's beep in the desktop window: a short square tone queued
// on SDL's audio device, opened at the first beep. Without an audio device
// a beep is silently nothing.
#pragma once

void sound_beep();
void sound_close();
