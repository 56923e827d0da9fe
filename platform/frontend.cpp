// Placeholder definitions, replaced as the parts are built.
#include "platform/frontend.h"
#include <cstdlib>

void frontend_install(const FrontendOps* ops) {}
const FrontendOps* frontend() { return nullptr; }
CursorState console_cursor() { return {}; }
const uint8_t* text_memory() { return nullptr; }
const std::string& stdout_since_clear() { static std::string value{}; return value; }
const std::string& stdout_transcript() { static std::string value{}; return value; }
void machine_reset(int text_mode) {}
