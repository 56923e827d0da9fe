// Messages of any bytes in the alert box and its word wrap at any width:
// nothing faults and the box closes on its key.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tui/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start_machine();
  if (size == 0) return 0;
  int width = 1 + data[0] % 65;  // the box's width is the widest the program wraps at
  std::string message(reinterpret_cast<const char*>(data + 1), size - 1);
  headless_run([&] { wrap_text(message.c_str(), 8, 4, width); });
  // The key comes after a tick, so that the box's flush of typed-ahead keys leaves it.
  headless_ticks(1);
  headless_key(ASCII_ENTER);
  if (headless_run([&] { show_alert(message.c_str()); })) fuzz_fail("the alert did not close on its key");
  return 0;
}
