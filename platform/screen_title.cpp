#include "platform/screen_title.h"

#include <cstring>

// The title and its change counter.
struct ScreenTitle {
  char text[SCREEN_TITLE_CHARS + 1];  // what the front ends show
  uint32_t generation;                // changes so far
};
static ScreenTitle title_state = {{0}, 0};

void set_screen_title(const char* title) {
  if (!title) title = "";
  if (strncmp(title_state.text, title, SCREEN_TITLE_CHARS) == 0 && strlen(title) <= SCREEN_TITLE_CHARS)
    return;
  strncpy(title_state.text, title, SCREEN_TITLE_CHARS);
  title_state.text[SCREEN_TITLE_CHARS] = 0;
  title_state.generation++;
}

const char* screen_title() {
  return title_state.text;
}

uint32_t screen_title_generation() {
  return title_state.generation;
}
