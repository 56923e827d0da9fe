// The modal alert box.
#pragma once

void show_alert(const char* message);
void wrap_text(const char* message, int column, int row, int width);
