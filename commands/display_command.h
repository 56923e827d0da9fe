// The Display command and its form.
#pragma once

extern const char* const IMAGE_CHOICES[3];
extern const char* const YES_NO_CHOICES[2];

void display_command();
