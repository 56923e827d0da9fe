// Terminal input of any bytes, in pieces at any times: the key decoder
// never faults, never keeps more than its buffer, and settles every
// partial sequence once the escape time has passed.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/frontends/terminal/lib/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  key_decoder_reset(decoder);
  std::vector<DosKey> keys;
  uint64_t now_ms = 1000;
  size_t position = 0;
  // Each piece: a byte giving its length (low 4 bits) and the pause before it (high 4 bits, in 5 ms).
  while (position < size) {
    size_t length = data[position] & 15;
    now_ms += (data[position] >> 4) * 5;
    ++position;
    if (length > size - position) length = size - position;
    key_decoder_feed(decoder, data + position, length, now_ms, keys);
    position += length;
    if (decoder.pending_length < 0 || decoder.pending_length > static_cast<int>(sizeof decoder.pending))
      fuzz_fail("the pending sequence left its buffer");
    if (key_decoder_wait_ms(decoder, now_ms) > ESCAPE_TIME_MS) fuzz_fail("a wait beyond the escape time");
  }
  key_decoder_expire(decoder, now_ms + ESCAPE_TIME_MS, keys);
  if (key_decoder_wait_ms(decoder, now_ms + ESCAPE_TIME_MS) != -1) fuzz_fail("a sequence left waiting");
  if (keys.size() > size) fuzz_fail("more keys than bytes");
  return 0;
}
