// What goes over the link to the terminal besides cells and pictures: the
// start-up queries and their answers (read while the program already runs,
// so a terminal that does not answer delays nothing), the title, and the
// wrapping of each update in synchronized output with the cursor hidden.
#pragma once
#include <cstddef>
#include <string>

// Input kept while waiting for the answers.
constexpr size_t ANSWER_BYTES = 256;
// Largest cell side in pixels taken from an answer; larger ones are taken as not told.
constexpr long MAX_CELL_PIXELS = 1000;

struct TerminalAnswers {
  bool awaiting;                // queries went out; the device attributes, answered last, have not come
  std::string seen;             // input since the queries (at most ANSWER_BYTES)
  bool sixel;                   // the device attributes hold 4
  int cell_width, cell_height;  // the cell size answered, 0 when not
  int synchronized;             // mode 2026: 1 the terminal has it, 0 it has not, -1 not answered
};

// The queries: the cell size and mode 2026 (when asked), and the primary
// device attributes, which every terminal answers and answers last.
std::string answer_queries(bool ask_cell_size, bool ask_synchronized);
// Starts waiting for the answers.
void answers_start(TerminalAnswers& answers);
// Looks for the answers in bytes read from the terminal; true when the
// device attributes arrived, and with them everything asked.
bool answers_feed(TerminalAnswers& answers, const std::string& bytes);

// The title bytes (OSC 2) for a screen title; the program's name alone
// when it is empty. Control characters are left out.
std::string title_bytes(const char* title);
// Saves the terminal's title before the program sets its own, and puts it back.
constexpr const char TITLE_PUSH[] = "\033[22;0t";
constexpr const char TITLE_POP[] = "\033[23;0t";

// Wraps an update: synchronized output where the terminal has it, the
// cursor hidden while cells are sent when it was shown before, and shown
// again after when it still is.
void wrap_update(std::string& update, bool synchronized, bool cursor_shown_before, bool cursor_shown_after);
