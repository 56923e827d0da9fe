// The PC speaker's beep in the desktop window: a short square tone queued
// on SDL's audio device. Without an audio device a beep is silently
// nothing.
#pragma once

void sound_beep();
// Closes the device once the beep has played, so that an idle program
// keeps no audio stream running (called by the pump).
void sound_idle();
void sound_close();
