// The PC command: choosing the graphics adapter and the monochrome display.
#pragma once

extern const char* const VIDEO_CARD_CHOICES[6];  // the PC form's adapter choices, by Video_card 0..5

void pc_setup_command();
