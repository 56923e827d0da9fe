// PNG files of any bytes through the import: a whole picture or a message
// naming the file, never a fault, never more memory than the file can
// justify (the run's malloc limit checks that). The chunks' CRCs are set
// right first, so that mutations reach past libpng's checksum test.
#include <zlib.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_import.h"

namespace {

void fix_crcs(Bytes* png) {
  size_t position = 8;
  while (position + 12 <= png->size()) {
    const uint8_t* head = png->data() + position;
    size_t length = static_cast<size_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (length > png->size() - position - 12) return;
    uint32_t crc = static_cast<uint32_t>(crc32(0, head + 4, static_cast<uInt>(length + 4)));
    uint8_t* stored = png->data() + position + 8 + length;
    for (int i = 0; i < 4; ++i) stored[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    position += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, data + size);
  fix_crcs(&bytes);
  Picture picture;
  HeaderValues header;
  std::string error;
  if (!read_png(bytes_in_memory(bytes), "fuzz.png", &picture, &header, &error)) {
    if (error.rfind("fuzz.png: ", 0) != 0) fuzz_fail("a message that does not name the file: " + error);
    return 0;
  }
  fuzz_import_picture(picture, header);
  return 0;
}
