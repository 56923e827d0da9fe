// Image files of any bytes: the frame read and the trailer parser never
// fault, and a parsed trailer formats to a row that parses to the same values.
#include <cstring>
#include <vector>

#include "core/program.h"
#include "fuzz/fuzz_support.h"
#include "images/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start_machine();
  uint8_t row[FRAME_COLUMNS] = {};
  std::memcpy(row, data, size < sizeof row ? size : sizeof row);
  ImageInfo info{};
  parse_trailer(row, &info);
  uint8_t formatted[FRAME_COLUMNS] = {};
  format_trailer(formatted, &info);
  ImageInfo again{};
  parse_trailer(formatted, &again);
  uint8_t reformatted[FRAME_COLUMNS] = {};
  format_trailer(reformatted, &again);
  if (std::memcmp(formatted, reformatted, sizeof formatted) != 0) fuzz_fail("a formatted trailer changes");

  fuzz_write_file("FRAME", data, size);
  std::vector<uint8_t> frame(FRAME_BYTES, 0);
  int16_t read = read_frame_file("FRAME", frame.data());
  if (read && size < static_cast<size_t>(FRAME_BYTES)) fuzz_fail("a short file read as a whole frame");
  return 0;
}
