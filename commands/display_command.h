// The Display command and its form.
#pragma once

extern const char* const IMAGE_CHOICES[3];   // the Display form's Image choices: Reference, Source, Blink
extern const char* const YES_NO_CHOICES[2];  // the choices of its yes/no fields

void display_command();
