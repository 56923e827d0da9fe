// FITS pictures through cfitsio, on files held in memory: the tool reads the
// bytes itself (so that every message names the file and its reason) and
// cfitsio works on the buffer. The first image HDU is taken unless another
// is asked for; integer and real data of every width are read as reals with
// BZERO and BSCALE applied and blank pixels as NaN. FITS stores the bottom
// row first, so rows are turned over both ways.
#include <fitsio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/kestrova_tool/pictures.h"

namespace {

// Keywords taken from a FITS header.
const char* const HEADER_KEYS[] = {"OBJECT", "DATE-OBS", "EXPTIME", "FOCALLEN", FACTOR1_KEY, FACTOR2_KEY};

// cfitsio's text for a status, with its message stack cleared.
std::string fits_reason(int status) {
  char text[FLEN_STATUS];
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return text;
}

bool fail(const std::string& path, const std::string& reason, std::string* error) {
  *error = file_error(path, reason);
  return false;
}

// Moves to the HDU to read: the first with an image of at least one axis, or HDU `hdu`.
bool choose_hdu(fitsfile* fits, int hdu, const std::string& path, std::string* error) {
  int status = 0, type = 0, count = 0;
  fits_get_num_hdus(fits, &count, &status);
  if (hdu > 0) {
    if (hdu > count)
      return fail(path, "there is no HDU " + std::to_string(hdu) + ", the file has " + std::to_string(count),
                  error);
    if (fits_movabs_hdu(fits, hdu, &type, &status)) return fail(path, fits_reason(status), error);
    if (type != IMAGE_HDU)
      return fail(path, "HDU " + std::to_string(hdu) + " is a table, not an image", error);
    return true;
  }
  for (int n = 1; n <= count; ++n) {
    int naxis = 0;
    if (fits_movabs_hdu(fits, n, &type, &status)) return fail(path, fits_reason(status), error);
    if (type == IMAGE_HDU && !fits_get_img_dim(fits, &naxis, &status) && naxis > 0) return true;
    status = 0;
  }
  return fail(path, "no image in the file", error);
}

// Checks the image is a non-empty 2-D image that fits in memory and that the file holds all its data.
bool check_image(fitsfile* fits, size_t file_size, const std::string& path, long long* width,
                 long long* height, std::string* error) {
  int status = 0, bitpix = 0, naxis = 0;
  LONGLONG axes[9] = {};
  if (fits_get_img_paramll(fits, 9, &bitpix, &naxis, axes, &status))
    return fail(path, fits_reason(status), error);
  if (naxis == 0) return fail(path, "the HDU holds no image", error);
  int dimensions = naxis;  // axes of length 1 at the end do not count
  while (dimensions > 2 && dimensions <= 9 && axes[dimensions - 1] == 1) --dimensions;
  if (dimensions != 2)
    return fail(path, "a " + std::to_string(dimensions) + "-D image; only 2-D images can be imported", error);
  if (axes[0] <= 0 || axes[1] <= 0)
    return fail(
        path, "the image is empty (" + std::to_string(axes[0]) + " x " + std::to_string(axes[1]) + " pixels)",
        error);
  if (axes[0] * axes[1] > MAX_PICTURE_PIXELS)
    return fail(
        path,
        "the image is too large (" + std::to_string(axes[0]) + " x " + std::to_string(axes[1]) + " pixels)",
        error);
  *width = axes[0];
  *height = axes[1];
  if (fits_is_compressed_image(fits, &status)) return true;
  LONGLONG head_start = 0, data_start = 0, data_end = 0;
  fits_get_hduaddrll(fits, &head_start, &data_start, &data_end, &status);
  long long needed = data_start + axes[0] * axes[1] * (std::abs(bitpix) / 8);
  if (status == 0 && needed > static_cast<long long>(file_size))
    return fail(path,
                "truncated: the image needs " + std::to_string(needed) + " bytes, the file holds " +
                    std::to_string(file_size),
                error);
  return true;
}

// The values of the image, turned upright.
bool read_values(fitsfile* fits, long long width, long long height, const std::string& path, Picture* picture,
                 std::string* error) {
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->values.assign(static_cast<size_t>(width * height), 0.0f);
  float blank = std::numeric_limits<float>::quiet_NaN();
  for (long long row = 0; row < height; ++row) {
    LONGLONG first[2] = {1, row + 1};
    int any_blank = 0, status = 0;
    float* upright = picture->values.data() + (height - 1 - row) * width;
    if (fits_read_pixll(fits, TFLOAT, first, width, &blank, upright, &any_blank, &status))
      return fail(path, "cannot read the image data: " + fits_reason(status), error);
  }
  return true;
}

void read_header(fitsfile* fits, HeaderValues* header) {
  for (const char* key : HEADER_KEYS) {
    char value[FLEN_VALUE];
    int status = 0;
    if (!fits_read_key_str(fits, key, value, nullptr, &status)) (*header)[key] = value;
  }
  char* note = nullptr;
  int status = 0;
  if (!fits_read_key_longstr(fits, "NOTE", &note, nullptr, &status)) (*header)["NOTE"] = note;
  if (note) fits_free_memory(note, &status);
  fits_clear_errmsg();
}

}  // namespace

bool read_fits(const Bytes& bytes, const std::string& path, int hdu, Picture* picture, HeaderValues* header,
               std::string* error) {
  fitsfile* fits = nullptr;
  int status = 0;
  void* memory = const_cast<uint8_t*>(bytes.data());
  size_t size = bytes.size();
  if (fits_open_memfile(&fits, "input", READONLY, &memory, &size, 0, nullptr, &status)) {
    if (status == END_OF_FILE) return fail(path, "truncated: the file ends inside the header", error);
    return fail(path, "not a readable FITS file: " + fits_reason(status), error);
  }
  long long width = 0, height = 0;
  bool ok = choose_hdu(fits, hdu, path, error) &&
            check_image(fits, bytes.size(), path, &width, &height, error) &&
            read_values(fits, width, height, path, picture, error);
  if (ok) read_header(fits, header);
  status = 0;
  fits_close_file(fits, &status);
  fits_clear_errmsg();
  return ok;
}

namespace {

bool write_cards(fitsfile* fits, const std::vector<HeaderCard>& cards, int* status) {
  for (const HeaderCard& card : cards) {
    if (card.is_number)
      fits_write_key_fixdbl(fits, card.key.c_str(), card.number, 3, card.comment.c_str(), status);
    else if (card.text.size() > 68)
      fits_write_key_longstr(fits, card.key.c_str(), card.text.c_str(), card.comment.c_str(), status);
    else
      fits_write_key_str(fits, card.key.c_str(), card.text.c_str(), card.comment.c_str(), status);
  }
  return *status == 0;
}

}  // namespace

bool encode_fits(int width, int height, const uint8_t* upright_pixels, const std::vector<HeaderCard>& cards,
                 Bytes* out, std::string* error) {
  size_t size = 2880;
  void* memory = std::malloc(size);
  fitsfile* fits = nullptr;
  int status = 0;
  long axes[2] = {width, height};
  Bytes bottom_first(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    std::memcpy(bottom_first.data() + static_cast<size_t>(row) * width,
                upright_pixels + static_cast<size_t>(height - 1 - row) * width, width);
  LONGLONG head_start = 0, data_start = 0, data_end = 0;
  if (!fits_create_memfile(&fits, &memory, &size, 2880, std::realloc, &status)) {
    fits_create_img(fits, BYTE_IMG, 2, axes, &status);
    write_cards(fits, cards, &status);
    fits_write_img(fits, TBYTE, 1, bottom_first.size(), bottom_first.data(), &status);
    fits_flush_file(fits, &status);
    fits_get_hduaddrll(fits, &head_start, &data_start, &data_end, &status);
    int close_status = 0;
    fits_close_file(fits, &close_status);
    if (status == 0) status = close_status;
  }
  if (status == 0) out->assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + data_end);
  std::free(memory);
  if (status != 0) *error = "cannot build the FITS file: " + fits_reason(status);
  return status == 0;
}
