// FITS files of any bytes with any HDU asked for (--hdu N, N from the
// input's first byte): a whole picture or a message naming the file, never
// a fault, never more memory than the file can justify.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_import.h"

// HDUs asked for: 0 (the first image) and 1 to 7.
constexpr int HDU_CHOICES = 8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int hdu = data[0] % HDU_CHOICES;
  Picture picture;
  HeaderValues header;
  std::string error;
  if (!read_fits(bytes_in_memory(Bytes(data + 1, data + size)), "fuzz.fits", hdu, &picture, &header,
                 &error)) {
    if (error.rfind("fuzz.fits: ", 0) != 0) fuzz_fail("a message that does not name the file: " + error);
    return 0;
  }
  if (picture.width <= 0 || picture.height <= 0 ||
      static_cast<long long>(picture.width) * picture.height > MAX_PICTURE_PIXELS)
    fuzz_fail("HDU " + std::to_string(hdu) + " read as a picture of " + std::to_string(picture.width) +
              " x " + std::to_string(picture.height));
  fuzz_import_picture(picture, header);
  return 0;
}
