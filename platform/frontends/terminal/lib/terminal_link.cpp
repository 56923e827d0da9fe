// Answers are found by their lead and final bytes in what was read since
// the queries, so an answer cut across reads is still found.
#include "platform/frontends/terminal/lib/terminal_link.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The numbers of an answer "<lead> n ; n ; ... <final>" in `seen`, between
// semicolons (";62;4;22;").
bool find_answer(const std::string& seen, const char* lead, const char* final_bytes, std::string* numbers) {
  // A candidate with the wrong final bytes is passed over and the search resumes one byte later:
  // when looking for "c", the mode answer "\033[?2026;2$y" is skipped and a following
  // "\033[?62;4c" is found.
  for (size_t start = seen.find(lead); start != std::string::npos; start = seen.find(lead, start + 1)) {
    size_t first = start + std::strlen(lead);
    size_t end = seen.find_first_not_of(";0123456789", first);
    if (end == std::string::npos || seen.compare(end, std::strlen(final_bytes), final_bytes) != 0) continue;
    *numbers = ";" + seen.substr(first, end - first) + ";";
    return true;
  }
  return false;
}

// The numbers of ";n;n;...;" (strtol saturates, so no answer overflows).
std::vector<long> numbers_of(const std::string& numbers) {
  std::vector<long> values;
  const char* at = numbers.c_str();
  while (*at) {
    if (*at == ';') {
      at++;
      continue;
    }
    char* end = nullptr;
    // find_answer lets only digits and semicolons through, so this starts on a digit and end moves
    // on; without that the loop would not finish.
    values.push_back(std::strtol(at, &end, 10));
    at = end;
  }
  return values;
}

}  // namespace

std::string answer_queries(bool ask_cell_size, bool ask_synchronized) {
  return std::string(ask_cell_size ? "\033[16t" : "") + (ask_synchronized ? "\033[?2026$p" : "") + "\033[c";
}

void answers_start(TerminalAnswers& answers) {
  answers = {};
  answers.awaiting = true;
  answers.synchronized = -1;
}

bool answers_feed(TerminalAnswers& answers, const std::string& bytes) {
  if (!answers.awaiting) return false;
  answers.seen += bytes;
  if (answers.seen.size() > ANSWER_BYTES) answers.seen.erase(0, answers.seen.size() - ANSWER_BYTES);
  std::string numbers;
  if (!find_answer(answers.seen, "\033[?", "c", &numbers)) return false;
  answers.awaiting = false;
  // The semicolons on both sides make 4 match only as a whole number: ";62;4;22;" has it,
  // ";64;22;" has not.
  answers.sixel = numbers.find(";4;") != std::string::npos;
  std::vector<long> size;
  if (find_answer(answers.seen, "\033[6;", "t", &numbers)) size = numbers_of(numbers);
  // Height comes first in the answer: "\033[6;20;10t" gives a cell 10 wide and 20 high. Anything
  // unusable leaves both at the 0 set by answers_start.
  if (size.size() == 2 && size[0] >= 1 && size[0] <= MAX_CELL_PIXELS && size[1] >= 1 &&
      size[1] <= MAX_CELL_PIXELS) {
    answers.cell_width = int(size[1]);
    answers.cell_height = int(size[0]);
  }
  std::vector<long> mode;
  if (find_answer(answers.seen, "\033[?", "$y", &numbers)) mode = numbers_of(numbers);
  // 0 (mode not recognized) and 4 (permanently reset) do not count as having it.
  answers.synchronized = mode.size() == 2 && mode[0] == 2026 && mode[1] >= 1 && mode[1] <= 3;
  answers.seen.clear();
  return true;
}

std::string title_bytes(const char* title) {
  std::string text = title && *title ? title : "KESTROVA";
  std::string bytes = "\033]2;";
  // The cast keeps UTF-8 bytes where char is signed; a control byte such as Esc or BEL could end
  // the title sequence early.
  for (char c : text)
    if (uint8_t(c) >= 0x20 && c != 0x7F) bytes += c;
  return bytes + "\033\\";
}

void wrap_update(std::string& update, bool synchronized, bool cursor_shown_before, bool cursor_shown_after) {
  if (update.empty()) return;
  std::string before = synchronized ? "\033[?2026h" : "";
  if (cursor_shown_before) before += "\033[?25l";
  // Synchronized output opens before the cursor is hidden and closes after it is shown again, so
  // both changes fall inside the update.
  update.insert(0, before);
  if (cursor_shown_before && cursor_shown_after) update += "\033[?25h";
  if (synchronized) update += "\033[?2026l";
}
