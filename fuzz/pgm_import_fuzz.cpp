// PGM files of any bytes through the import: a whole picture or a
// message naming the file, never a fault, never more memory than the file
// can justify (the run's malloc limit checks that).
#include "fuzz/fuzz_support.h"
#include "fuzz/picture_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture picture;
  HeaderValues header;
  std::string error;
  if (!read_pgm(bytes_in_memory(Bytes(data, data + size)), "fuzz.pgm", &picture, &error)) {
    if (error.rfind("fuzz.pgm: ", 0) != 0) fuzz_fail("a message that does not name the file: " + error);
    return 0;
  }
  fuzz_import_picture(picture, header);
  return 0;
}
