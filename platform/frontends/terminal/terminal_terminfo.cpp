// Terminal description through ncurses' terminfo layer.
#include "platform/frontends/terminal/terminal_terminfo.h"

#include <term.h>
#include <unistd.h>

namespace {
bool loaded;  // setupterm found a description
}

bool terminfo_load() {
  int error = 0;
  loaded = setupterm(nullptr, STDOUT_FILENO, &error) == 0;
  return loaded;
}

int terminfo_colours() {
  if (!loaded) return 0;
  int colours = tigetnum("colors");
  return colours > 0 ? colours : 0;
}

std::string terminfo_string(const char* name) {
  if (!loaded) return {};
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}
