// Whatever a terminal sends while its answers to the start-up queries are
// awaited, in pieces of any size: the answers are read without fault, the
// input kept stays bounded, and what is taken from it stays in range.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/frontends/terminal/lib/terminal_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TerminalAnswers answers;
  answers_start(answers);
  size_t position = 0;
  // Each piece: a byte giving its length, then that many bytes.
  while (position < size && answers.awaiting) {
    size_t length = data[position++];
    if (length > size - position) length = size - position;
    bool done = answers_feed(answers, std::string(reinterpret_cast<const char*>(data + position), length));
    position += length;
    if (answers.seen.size() > ANSWER_BYTES) fuzz_fail("more input kept than the answers need");
    if (done == answers.awaiting) fuzz_fail("the answers came and are still awaited");
  }
  if (answers.cell_width < 0 || answers.cell_width > MAX_CELL_PIXELS || answers.cell_height < 0 ||
      answers.cell_height > MAX_CELL_PIXELS)
    fuzz_fail("a cell size out of range");
  if ((answers.cell_width == 0) != (answers.cell_height == 0)) fuzz_fail("half a cell size");
  if (answers.synchronized < -1 || answers.synchronized > 1)
    fuzz_fail("synchronized output neither known nor not");
  if (answers.awaiting && answers.synchronized != -1) fuzz_fail("mode 2026 decided before the answers came");
  return 0;
}
