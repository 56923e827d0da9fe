// FITS pictures. Reading is done here by hand on the file held in memory:
// the headers of the HDUs are parsed for what an image needs (BITPIX, NAXIS
// and its axes, BZERO, BSCALE, BLANK, the sizes of tables and compressed
// data) and every size is checked against the file before a byte of data is
// touched, so that no crafted file can make the tool read out of bounds or
// allocate more than the file holds. The samples stay in the file and are
// turned into reals row by row as the import reads them (BZERO and BSCALE
// applied, blank pixels NaN); FITS stores the bottom row first. Images in
// tile-compressed tables are refused, as is a file compressed as a whole.
// Writing goes through cfitsio.
#include <fitsio.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "tools/kestrova_tool/pictures.h"

namespace {

constexpr size_t BLOCK = 2880;  // FITS record
constexpr size_t CARD = 80;     // header card
constexpr int MAX_AXES = 999;   // NAXIS allows up to 999 axes
constexpr long long HUGE_SIZE = std::numeric_limits<long long>::max();

// Keywords taken from a FITS header.
const char* const HEADER_KEYS[] = {"OBJECT",    "DATE-OBS", "EXPTIME",  "FOCALLEN", FACTOR1_KEY,
                                   FACTOR2_KEY, "NOTE",     "SATURATE", "DATE-AVG", "MJD-OBS",
                                   "MJD-AVG",   "TIME-OBS", "DATE-END"};

// One HDU of the file as its header describes it.
struct FitsHdu {
  size_t header_start = 0;                             // byte of its first card
  size_t card_count = 0;                               // cards up to END
  std::unordered_map<std::string, size_t> first_card;  // keyword -> its first card
  size_t data_start = 0;                               // byte of its data
  long long data_bytes = 0;        // size of its data without the padding; HUGE_SIZE when beyond reckoning
  bool is_image = false;           // the primary HDU or an IMAGE extension
  bool is_compressed = false;      // a tile-compressed image in a binary table
  int bitpix = 0;                  // BITPIX (ZBITPIX of a compressed image)
  std::vector<long long> axes;     // NAXISn (ZNAXISn of a compressed image)
  double scale = 1, zero = 0;      // BSCALE and BZERO
  std::optional<long long> blank;  // BLANK
};

bool fail(const std::string& path, const std::string& reason, std::string* error) {
  *error = file_error(path, reason);
  return false;
}

const char* card_at(const Bytes& bytes, const FitsHdu& hdu, size_t n) {
  return reinterpret_cast<const char*>(bytes.data() + hdu.header_start + n * CARD);
}

// The keyword of a card, without its trailing blanks.
std::string card_key(const char* card) {
  std::string key(card, 8);
  key.erase(key.find_last_not_of(' ') + 1);
  return key;
}

// The value field of a card from column `from`: a quoted string unquoted
// ('' is a quote, trailing blanks dropped), anything else up to its comment
// without the blanks around it. False for a card without a value.
bool field_value(const char* card, size_t from, std::string* value, bool* quoted) {
  size_t i = from;
  while (i < CARD && card[i] == ' ') ++i;
  *quoted = i < CARD && card[i] == '\'';
  value->clear();
  if (*quoted) {
    for (++i; i < CARD; ++i) {
      if (card[i] == '\'' && (i + 1 >= CARD || card[i + 1] != '\'')) break;
      if (card[i] == '\'') ++i;
      value->push_back(card[i]);
    }
    value->erase(value->find_last_not_of(' ') + 1);
    return true;
  }
  size_t end = i;
  while (end < CARD && card[end] != '/') ++end;
  *value = std::string(card + i, end - i);
  value->erase(value->find_last_not_of(' ') + 1);
  return !value->empty();
}

// The value of the first card with keyword `key`; a string continued by
// CONTINUE cards (ending in "&") is joined.
bool header_value(const Bytes& bytes, const FitsHdu& hdu, const std::string& key, std::string* value) {
  auto found = hdu.first_card.find(key);
  if (found == hdu.first_card.end()) return false;
  const char* card = card_at(bytes, hdu, found->second);
  if (std::memcmp(card + 8, "= ", 2) != 0) return false;
  bool quoted = false;
  if (!field_value(card, 10, value, &quoted)) return false;
  for (size_t next = found->second + 1;
       quoted && !value->empty() && value->back() == '&' && next < hdu.card_count; ++next) {
    const char* more = card_at(bytes, hdu, next);
    std::string piece;
    if (card_key(more) != "CONTINUE" || !field_value(more, 8, &piece, &quoted) || !quoted) break;
    value->pop_back();
    *value += piece;
  }
  return true;
}

// A whole number of the header; false when absent or no whole number.
bool header_integer(const Bytes& bytes, const FitsHdu& hdu, const std::string& key, long long* number) {
  std::string text;
  if (!header_value(bytes, hdu, key, &text)) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  *number = value;
  return true;
}

// A real of the header, or `fallback` when absent; false when it is there but no finite number.
bool header_real(const Bytes& bytes, const FitsHdu& hdu, const char* key, double fallback, double* number) {
  std::string text;
  *number = fallback;
  if (!header_value(bytes, hdu, key, &text)) return true;
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'E';  // FITS allows D for the exponent
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return false;
  *number = value;
  return true;
}

bool header_true(const Bytes& bytes, const FitsHdu& hdu, const char* key) {
  std::string text;
  return header_value(bytes, hdu, key, &text) && text == "T";
}

// a * b, or HUGE_SIZE when that overflows or either is HUGE_SIZE.
long long times(long long a, long long b) {
  long long product = 0;
  if (a == HUGE_SIZE || b == HUGE_SIZE || __builtin_mul_overflow(a, b, &product)) return HUGE_SIZE;
  return product;
}

long long plus(long long a, long long b) {
  long long sum = 0;
  if (a == HUGE_SIZE || b == HUGE_SIZE || __builtin_add_overflow(a, b, &sum)) return HUGE_SIZE;
  return sum;
}

bool valid_bitpix(long long bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 || bitpix == -64;
}

// NAXIS and the axes under `prefix` ("NAXIS" or "ZNAXIS"); false with the reason.
bool read_axes(const Bytes& bytes, const FitsHdu& hdu, const std::string& prefix,
               std::vector<long long>* axes, std::string* reason) {
  long long naxis = 0;
  if (!header_integer(bytes, hdu, prefix, &naxis) || naxis < 0 || naxis > MAX_AXES) {
    *reason = "damaged header: no valid " + prefix;
    return false;
  }
  axes->assign(static_cast<size_t>(naxis), 0);
  for (long long n = 1; n <= naxis; ++n) {
    std::string key = prefix + std::to_string(n);
    long long& axis = (*axes)[static_cast<size_t>(n - 1)];
    if (!header_integer(bytes, hdu, key, &axis) || axis < 0) {
      *reason = "damaged header: no valid " + key;
      return false;
    }
  }
  return true;
}

// The size of the HDU's data from its header, without the padding.
bool data_size(const Bytes& bytes, FitsHdu* hdu, bool primary, std::string* reason) {
  long long bitpix = 0;
  if (!header_integer(bytes, *hdu, "BITPIX", &bitpix) || !valid_bitpix(bitpix)) {
    *reason = "damaged header: BITPIX is not a FITS data type";
    return false;
  }
  std::vector<long long> axes;
  if (!read_axes(bytes, *hdu, "NAXIS", &axes, reason)) return false;
  hdu->bitpix = static_cast<int>(bitpix);
  hdu->axes = axes;
  long long pcount = 0, gcount = 1;
  if (!primary || header_true(bytes, *hdu, "GROUPS")) {
    header_integer(bytes, *hdu, "PCOUNT", &pcount);
    header_integer(bytes, *hdu, "GCOUNT", &gcount);
    if (pcount < 0 || gcount < 0) {
      *reason = "damaged header: a negative PCOUNT or GCOUNT";
      return false;
    }
  }
  bool groups = primary && !axes.empty() && axes[0] == 0 && header_true(bytes, *hdu, "GROUPS");
  long long elements = axes.empty() ? 0 : 1;
  for (size_t n = groups ? 1 : 0; n < axes.size(); ++n) elements = times(elements, axes[n]);
  hdu->data_bytes = times(times(std::abs(bitpix) / 8, gcount), plus(pcount, elements));
  return true;
}

// What kind of image the HDU holds, and its pixel layout.
bool image_layout(const Bytes& bytes, FitsHdu* hdu, bool primary, std::string* reason) {
  std::string extension;
  if (!primary) header_value(bytes, *hdu, "XTENSION", &extension);
  hdu->is_image = primary || extension == "IMAGE" || extension == "IUEIMAGE";
  hdu->is_compressed = extension == "BINTABLE" && header_true(bytes, *hdu, "ZIMAGE");
  if (hdu->is_compressed) {
    long long zbitpix = 0;
    header_integer(bytes, *hdu, "ZBITPIX", &zbitpix);
    hdu->bitpix = static_cast<int>(zbitpix);
    return read_axes(bytes, *hdu, "ZNAXIS", &hdu->axes, reason);
  }
  if (!hdu->is_image) return true;
  if (!header_real(bytes, *hdu, "BSCALE", 1.0, &hdu->scale) ||
      !header_real(bytes, *hdu, "BZERO", 0.0, &hdu->zero) || hdu->scale == 0) {
    *reason = "damaged header: BSCALE or BZERO is no usable number";
    return false;
  }
  long long blank = 0;
  if (hdu->bitpix > 0 && header_integer(bytes, *hdu, "BLANK", &blank)) hdu->blank = blank;
  return true;
}

// The keyword index of the HDU's header.
void index_cards(const Bytes& bytes, FitsHdu* hdu) {
  for (size_t i = 0; i < hdu->card_count; ++i) hdu->first_card.emplace(card_key(card_at(bytes, *hdu, i)), i);
}

// Parses the header that starts at `start`. False with the reason when it
// is cut short or damaged; `*ended` tells a file that simply holds no
// further HDU (anything but an XTENSION card where one would start).
bool parse_hdu(const Bytes& bytes, size_t start, bool primary, FitsHdu* hdu, bool* ended,
               std::string* reason) {
  *ended = false;
  *hdu = FitsHdu{};
  hdu->header_start = start;
  if (!primary && (bytes.size() - start < CARD || std::memcmp(bytes.data() + start, "XTENSION= ", 10) != 0)) {
    *ended = true;
    return false;
  }
  size_t cards = (bytes.size() - start) / CARD;
  size_t n = 0;
  while (n < cards && std::memcmp(bytes.data() + start + n * CARD, "END     ", 8) != 0) ++n;
  size_t header_end = start + ((n + 1) * CARD + BLOCK - 1) / BLOCK * BLOCK;
  if (n == cards || header_end > bytes.size()) {
    *reason = "truncated: the file ends inside the header";
    return false;
  }
  hdu->card_count = n;
  index_cards(bytes, hdu);
  hdu->data_start = header_end;
  return data_size(bytes, hdu, primary, reason) && image_layout(bytes, hdu, primary, reason);
}

// The byte after the HDU and its padding, or the file's size when it runs past the end.
size_t next_hdu_start(const Bytes& bytes, const FitsHdu& hdu) {
  long long left = static_cast<long long>(bytes.size()) - static_cast<long long>(hdu.data_start);
  if (hdu.data_start >= bytes.size() || hdu.data_bytes > left) return bytes.size();
  long long padded = (hdu.data_bytes + static_cast<long long>(BLOCK) - 1) / static_cast<long long>(BLOCK) *
                     static_cast<long long>(BLOCK);
  return padded >= left ? bytes.size() : hdu.data_start + static_cast<size_t>(padded);
}

// Every HDU of the file, in order; false when the primary header is unusable or a later one is damaged.
bool list_hdus(const Bytes& bytes, const std::string& path, std::vector<FitsHdu>* hdus, std::string* error) {
  size_t start = 0;
  while (start < bytes.size()) {
    FitsHdu hdu;
    bool ended = false;
    std::string reason;
    if (!parse_hdu(bytes, start, hdus->empty(), &hdu, &ended, &reason)) {
      if (ended) break;
      std::string where = hdus->empty() ? "" : "HDU " + std::to_string(hdus->size() + 1) + ": ";
      return fail(path, where + reason, error);
    }
    start = next_hdu_start(bytes, hdu);
    hdu.first_card = {};  // the chosen HDU's index is made again: a file of many HDUs keeps none
    hdus->push_back(std::move(hdu));
  }
  return true;
}

bool has_axes(const FitsHdu& hdu) {
  return !hdu.axes.empty();
}

// The HDU to read: the first with an image of at least one axis, or HDU `hdu`.
bool choose_hdu(const std::vector<FitsHdu>& hdus, int hdu, const std::string& path, const FitsHdu** chosen,
                std::string* error) {
  if (hdu > 0) {
    if (static_cast<size_t>(hdu) > hdus.size())
      return fail(path,
                  "there is no HDU " + std::to_string(hdu) + ", the file has " + std::to_string(hdus.size()),
                  error);
    *chosen = &hdus[static_cast<size_t>(hdu - 1)];
    if (!(*chosen)->is_image && !(*chosen)->is_compressed)
      return fail(path, "HDU " + std::to_string(hdu) + " is a table, not an image", error);
    return true;
  }
  for (const FitsHdu& candidate : hdus) {
    if (!(candidate.is_image || candidate.is_compressed) || !has_axes(candidate)) continue;
    *chosen = &candidate;
    return true;
  }
  return fail(path, "no image in the file", error);
}

std::string size_text(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Checks the image is a non-empty 2-D image that fits in memory and that the file holds all its data.
bool check_image(const FitsHdu& hdu, size_t file_size, const std::string& path, std::string* error) {
  if (hdu.axes.empty()) return fail(path, "the HDU holds no image", error);
  size_t dimensions = hdu.axes.size();  // axes of length 1 at the end do not count
  while (dimensions > 2 && dimensions <= 9 && hdu.axes[dimensions - 1] == 1) --dimensions;
  if (dimensions != 2)
    return fail(path, "a " + std::to_string(dimensions) + "-D image; only 2-D images can be imported", error);
  long long width = hdu.axes[0], height = hdu.axes[1];
  if (width <= 0 || height <= 0)
    return fail(path, "the image is empty (" + size_text(width, height) + ")", error);
  if (width > MAX_PICTURE_PIXELS || height > MAX_PICTURE_PIXELS || width * height > MAX_PICTURE_PIXELS)
    return fail(path, "the image is too large (" + size_text(width, height) + ")", error);
  if (hdu.is_compressed)
    return fail(path, "a tile-compressed image; only uncompressed FITS images can be imported", error);
  long long needed =
      plus(static_cast<long long>(hdu.data_start), times(width * height, std::abs(hdu.bitpix) / 8));
  if (needed > static_cast<long long>(file_size))
    return fail(path,
                "truncated: the image needs " + std::to_string(needed) + " bytes, the file holds " +
                    std::to_string(file_size),
                error);
  return true;
}

SampleType sample_type(int bitpix) {
  switch (bitpix) {
    case 8:
      return SampleType::U8;
    case 16:
      return SampleType::I16;
    case 32:
      return SampleType::I32;
    case 64:
      return SampleType::I64;
    case -32:
      return SampleType::F32;
    default:
      return SampleType::F64;
  }
}

void read_header(const Bytes& bytes, const FitsHdu& hdu, HeaderValues* header) {
  for (const char* key : HEADER_KEYS) {
    std::string value;
    if (header_value(bytes, hdu, key, &value)) (*header)[key] = value;
  }
}

}  // namespace

bool read_fits(Bytes bytes, const std::string& path, int hdu, Picture* picture, HeaderValues* header,
               std::string* error) {
  std::vector<FitsHdu> hdus;
  const FitsHdu* chosen = nullptr;
  if (!list_hdus(bytes, path, &hdus, error) || !choose_hdu(hdus, hdu, path, &chosen, error) ||
      !check_image(*chosen, bytes.size(), path, error))
    return false;
  FitsHdu image = *chosen;
  index_cards(bytes, &image);
  read_header(bytes, image, header);
  picture->width = static_cast<int>(chosen->axes[0]);
  picture->height = static_cast<int>(chosen->axes[1]);
  picture->values.clear();
  picture->stored = StoredSamples{
      sample_type(chosen->bitpix), chosen->data_start, true, chosen->scale, chosen->zero, chosen->blank};
  picture->file = std::move(bytes);
  return true;
}

namespace {

// cfitsio's text for a status, with its message stack cleared.
std::string fits_reason(int status) {
  char text[FLEN_STATUS];
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return text;
}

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
