// The modal alert box.
#pragma once

// Brings the text screen back from a graphics mode; start-up sets it to the
// display's leave_graphics, which sits above this module.
extern void (*leave_graphics_hook)();

void show_alert(const char* message);
void wrap_text(const char* message, int column, int row, int width);
