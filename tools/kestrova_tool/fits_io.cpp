// FITS pictures, read by hand in pieces: the headers of the HDUs are read
// block by block up to their END card (64 MB at most) and parsed for what
// an image needs (BITPIX, NAXIS and its axes, BZERO, BSCALE, BLANK, the
// sizes of tables and compressed data), and every size is checked against
// the file before a byte of data is touched, so that no crafted file can
// make the tool read out of bounds or allocate more than the file holds.
// The samples stay in the file and are read and turned into reals row by
// row as the import asks for them (BZERO and BSCALE applied, blank pixels
// NaN); FITS stores the bottom row first. Images in tile-compressed tables
// are refused, as is a file compressed as a whole. Writing is by hand too:
// an 8-bit image with its cards, a long string over CONTINUE cards.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "tools/kestrova_tool/pictures.h"

namespace {

constexpr size_t BLOCK = 2880;                 // FITS record
constexpr size_t CARD = 80;                    // header card
constexpr int MAX_AXES = 999;                  // NAXIS allows up to 999 axes
constexpr size_t MAX_HEADER_BYTES = 64 << 20;  // longest header read, bytes
constexpr long long HUGE_SIZE = std::numeric_limits<long long>::max();

// Keywords taken from a FITS header.
const char* const HEADER_KEYS[] = {"OBJECT",    "DATE-OBS", "EXPTIME",  "FOCALLEN", FACTOR1_KEY,
                                   FACTOR2_KEY, "NOTE",     "SATURATE", "DATE-AVG", "MJD-OBS",
                                   "MJD-AVG",   "TIME-OBS", "DATE-END"};

// One HDU of the file as its header describes it.
struct FitsHdu {
  size_t header_start = 0;                             // byte of its first card
  size_t card_count = 0;                               // cards up to END
  std::string cards;                                   // the header as read, END the last card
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

const char* card_at(const FitsHdu& hdu, size_t n) {
  return hdu.cards.data() + n * CARD;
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
bool header_value(const FitsHdu& hdu, const std::string& key, std::string* value) {
  auto found = hdu.first_card.find(key);
  if (found == hdu.first_card.end()) return false;
  const char* card = card_at(hdu, found->second);
  if (std::memcmp(card + 8, "= ", 2) != 0) return false;
  bool quoted = false;
  if (!field_value(card, 10, value, &quoted)) return false;
  for (size_t next = found->second + 1;
       quoted && !value->empty() && value->back() == '&' && next < hdu.card_count; ++next) {
    const char* more = card_at(hdu, next);
    std::string piece;
    if (card_key(more) != "CONTINUE" || !field_value(more, 8, &piece, &quoted) || !quoted) break;
    value->pop_back();
    *value += piece;
  }
  return true;
}

// A whole number of the header; false when absent or no whole number.
bool header_integer(const FitsHdu& hdu, const std::string& key, long long* number) {
  std::string text;
  if (!header_value(hdu, key, &text)) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  *number = value;
  return true;
}

// A real of the header, or `fallback` when absent; false when it is there but no finite number.
bool header_real(const FitsHdu& hdu, const char* key, double fallback, double* number) {
  std::string text;
  *number = fallback;
  if (!header_value(hdu, key, &text)) return true;
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'E';  // FITS allows D for the exponent
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return false;
  *number = value;
  return true;
}

bool header_true(const FitsHdu& hdu, const char* key) {
  std::string text;
  return header_value(hdu, key, &text) && text == "T";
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
bool read_axes(const FitsHdu& hdu, const std::string& prefix, std::vector<long long>* axes,
               std::string* reason) {
  long long naxis = 0;
  if (!header_integer(hdu, prefix, &naxis) || naxis < 0 || naxis > MAX_AXES) {
    *reason = "damaged header: no valid " + prefix;
    return false;
  }
  axes->assign(static_cast<size_t>(naxis), 0);
  for (long long n = 1; n <= naxis; ++n) {
    std::string key = prefix + std::to_string(n);
    long long& axis = (*axes)[static_cast<size_t>(n - 1)];
    if (!header_integer(hdu, key, &axis) || axis < 0) {
      *reason = "damaged header: no valid " + key;
      return false;
    }
  }
  return true;
}

// The size of the HDU's data from its header, without the padding.
bool data_size(FitsHdu* hdu, bool primary, std::string* reason) {
  long long bitpix = 0;
  if (!header_integer(*hdu, "BITPIX", &bitpix) || !valid_bitpix(bitpix)) {
    *reason = "damaged header: BITPIX is not a FITS data type";
    return false;
  }
  std::vector<long long> axes;
  if (!read_axes(*hdu, "NAXIS", &axes, reason)) return false;
  hdu->bitpix = static_cast<int>(bitpix);
  hdu->axes = axes;
  long long pcount = 0, gcount = 1;
  if (!primary || header_true(*hdu, "GROUPS")) {
    header_integer(*hdu, "PCOUNT", &pcount);
    header_integer(*hdu, "GCOUNT", &gcount);
    if (pcount < 0 || gcount < 0) {
      *reason = "damaged header: a negative PCOUNT or GCOUNT";
      return false;
    }
  }
  bool groups = primary && !axes.empty() && axes[0] == 0 && header_true(*hdu, "GROUPS");
  long long elements = axes.empty() ? 0 : 1;
  for (size_t n = groups ? 1 : 0; n < axes.size(); ++n) elements = times(elements, axes[n]);
  hdu->data_bytes = times(times(std::abs(bitpix) / 8, gcount), plus(pcount, elements));
  return true;
}

// What kind of image the HDU holds, and its pixel layout.
bool image_layout(FitsHdu* hdu, bool primary, std::string* reason) {
  std::string extension;
  if (!primary) header_value(*hdu, "XTENSION", &extension);
  hdu->is_image = primary || extension == "IMAGE" || extension == "IUEIMAGE";
  hdu->is_compressed = extension == "BINTABLE" && header_true(*hdu, "ZIMAGE");
  if (hdu->is_compressed) {
    long long zbitpix = 0;
    header_integer(*hdu, "ZBITPIX", &zbitpix);
    hdu->bitpix = static_cast<int>(zbitpix);
    return read_axes(*hdu, "ZNAXIS", &hdu->axes, reason);
  }
  if (!hdu->is_image) return true;
  if (!header_real(*hdu, "BSCALE", 1.0, &hdu->scale) || !header_real(*hdu, "BZERO", 0.0, &hdu->zero) ||
      hdu->scale == 0) {
    *reason = "damaged header: BSCALE or BZERO is no usable number";
    return false;
  }
  long long blank = 0;
  if (hdu->bitpix > 0 && header_integer(*hdu, "BLANK", &blank)) hdu->blank = blank;
  return true;
}

// The keyword index of the HDU's header.
void index_cards(FitsHdu* hdu) {
  for (size_t i = 0; i < hdu->card_count; ++i) hdu->first_card.emplace(card_key(card_at(*hdu, i)), i);
}

// Reads the cards of the header at `start` into `hdu->cards`, block by
// block, up to its END card; false when the file or the largest header
// read ends first.
bool read_cards(const FileBytes& bytes, size_t start, FitsHdu* hdu) {
  size_t cards = std::min((bytes.size() - start) / CARD, MAX_HEADER_BYTES / CARD);
  std::string& text = hdu->cards;
  for (size_t n = 0; n < cards; ++n) {
    if (n * CARD >= text.size()) {
      size_t at = text.size(), take = std::min(BLOCK, (cards - n) * CARD);
      text.resize(at + take);
      if (!read_file_bytes(bytes, start + at, take, reinterpret_cast<uint8_t*>(text.data() + at)))
        return false;
    }
    if (std::memcmp(text.data() + n * CARD, "END     ", 8) == 0) {
      text.resize((n + 1) * CARD);
      hdu->card_count = n;
      return true;
    }
  }
  return false;
}

// Parses the header that starts at `start`. False with the reason when it
// is cut short or damaged; `*ended` tells a file that simply holds no
// further HDU (anything but an XTENSION card where one would start).
bool parse_hdu(const FileBytes& bytes, size_t start, bool primary, FitsHdu* hdu, bool* ended,
               std::string* reason) {
  *ended = false;
  *hdu = FitsHdu{};
  hdu->header_start = start;
  char first[10];
  if (!primary && (!read_file_bytes(bytes, start, sizeof first, reinterpret_cast<uint8_t*>(first)) ||
                   std::memcmp(first, "XTENSION= ", 10) != 0)) {
    *ended = true;
    return false;
  }
  bool ended_header = read_cards(bytes, start, hdu);
  size_t header_end = start + ((hdu->card_count + 1) * CARD + BLOCK - 1) / BLOCK * BLOCK;
  if (!ended_header || header_end > bytes.size()) {
    *reason = hdu->cards.size() >= MAX_HEADER_BYTES ? "damaged header: no END card in its first 64 MB"
                                                    : "truncated: the file ends inside the header";
    return false;
  }
  index_cards(hdu);
  hdu->data_start = header_end;
  return data_size(hdu, primary, reason) && image_layout(hdu, primary, reason);
}

// The byte after the HDU and its padding, or the file's size when it runs past the end.
size_t next_hdu_start(const FileBytes& bytes, const FitsHdu& hdu) {
  long long left = static_cast<long long>(bytes.size()) - static_cast<long long>(hdu.data_start);
  if (hdu.data_start >= bytes.size() || hdu.data_bytes > left) return bytes.size();
  long long padded = (hdu.data_bytes + static_cast<long long>(BLOCK) - 1) / static_cast<long long>(BLOCK) *
                     static_cast<long long>(BLOCK);
  return padded >= left ? bytes.size() : hdu.data_start + static_cast<size_t>(padded);
}

// Every HDU of the file, in order; false when the primary header is unusable or a later one is damaged.
bool list_hdus(const FileBytes& bytes, const std::string& path, std::vector<FitsHdu>* hdus,
               std::string* error) {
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

void read_header(const FitsHdu& hdu, HeaderValues* header) {
  for (const char* key : HEADER_KEYS) {
    std::string value;
    if (header_value(hdu, key, &value)) (*header)[key] = value;
  }
}

}  // namespace

bool read_fits(FileBytes bytes, const std::string& path, int hdu, Picture* picture, HeaderValues* header,
               std::string* error) {
  std::vector<FitsHdu> hdus;
  const FitsHdu* chosen = nullptr;
  if (!list_hdus(bytes, path, &hdus, error) || !choose_hdu(hdus, hdu, path, &chosen, error) ||
      !check_image(*chosen, bytes.size(), path, error))
    return false;
  FitsHdu image = *chosen;
  index_cards(&image);
  read_header(image, header);
  picture->header_cards = image.cards;
  picture->width = static_cast<int>(chosen->axes[0]);
  picture->height = static_cast<int>(chosen->axes[1]);
  picture->values.clear();
  picture->stored = StoredSamples{
      sample_type(chosen->bitpix), chosen->data_start, true, chosen->scale, chosen->zero, chosen->blank};
  picture->file = std::move(bytes);
  return true;
}

namespace {

// A header card of 80 characters: `text` cut or padded with blanks.
void add_card(std::string text, Bytes* out) {
  text.resize(CARD, ' ');
  out->insert(out->end(), text.begin(), text.end());
}

// The keyword and the value indicator: columns 1 to 10.
std::string card_start(const std::string& key) {
  std::string start = key.substr(0, 8);
  start.resize(8, ' ');
  return start + "= ";
}

// `text` as a FITS string: quoted, a quote doubled, at least 8 characters inside.
std::string quoted(const std::string& text) {
  std::string inside;
  for (char c : text) inside += c == '\'' ? std::string("''") : std::string(1, c);
  if (inside.size() < 8) inside.resize(8, ' ');
  return "'" + inside + "'";
}

// The value with its comment, where the card has room for it.
std::string with_comment(std::string card, const std::string& comment) {
  if (!comment.empty() && card.size() + 3 + comment.size() <= CARD) card += " / " + comment;
  return card;
}

// The pieces of a string too long for one card, each with its quotes doubled
// no longer than `room` (a doubled quote is never split).
std::vector<std::string> string_pieces(const std::string& text, size_t room) {
  std::vector<std::string> pieces(1);
  size_t used = 0;
  for (char c : text) {
    size_t width = c == '\'' ? 2 : 1;
    if (used + width > room) {
      pieces.emplace_back();
      used = 0;
    }
    pieces.back() += c;
    used += width;
  }
  return pieces;
}

// A string card; one that does not fit goes on over CONTINUE cards, each
// piece but the last ending in "&".
void add_string_card(const HeaderCard& card, Bytes* out) {
  constexpr size_t ROOM = CARD - 10 - 2;  // inside the quotes from column 11
  if (quoted(card.text).size() <= ROOM + 2) {
    add_card(with_comment(card_start(card.key) + quoted(card.text), card.comment), out);
    return;
  }
  std::vector<std::string> pieces = string_pieces(card.text, ROOM - 1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool last = i + 1 == pieces.size();
    std::string start = i == 0 ? card_start(card.key) : std::string("CONTINUE  ");
    std::string value = start + quoted(pieces[i] + (last ? "" : "&"));
    add_card(last ? with_comment(value, card.comment) : value, out);
  }
}

// A real card, with three decimals, right-aligned in columns 11 to 30.
void add_number_card(const HeaderCard& card, Bytes* out) {
  char value[40];
  std::snprintf(value, sizeof value, "%20.3f", card.number);
  add_card(with_comment(card_start(card.key) + value, card.comment), out);
}

void add_integer_card(const char* key, long long value, Bytes* out) {
  char text[40];
  std::snprintf(text, sizeof text, "%20lld", value);
  add_card(card_start(key) + text, out);
}

// Pads `out` to a whole number of records with `fill`.
void pad_record(uint8_t fill, Bytes* out) {
  out->resize((out->size() + BLOCK - 1) / BLOCK * BLOCK, fill);
}

}  // namespace

bool encode_fits(int width, int height, const uint8_t* upright_pixels, const std::vector<HeaderCard>& cards,
                 Bytes* out, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "cannot build the FITS file: an empty image";
    return false;
  }
  out->clear();
  add_card(card_start("SIMPLE") + std::string(19, ' ') + "T", out);
  add_integer_card("BITPIX", 8, out);
  add_integer_card("NAXIS", 2, out);
  add_integer_card("NAXIS1", width, out);
  add_integer_card("NAXIS2", height, out);
  for (const HeaderCard& card : cards) {
    if (card.is_number)
      add_number_card(card, out);
    else
      add_string_card(card, out);
  }
  add_card("END", out);
  pad_record(' ', out);
  for (int row = height - 1; row >= 0; --row)
    out->insert(out->end(), upright_pixels + static_cast<size_t>(row) * width,
                upright_pixels + static_cast<size_t>(row + 1) * width);
  pad_record(0, out);
  return true;
}
