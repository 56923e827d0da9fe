// Telling the picture formats apart by their first bytes, reading any of
// them, and the rows of a picture whose samples stay in its file.
#include "tools/kestrova_tool/pictures.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

PictureKind picture_kind(const FileBytes& file) {
  static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t bytes[9] = {};
  size_t size = std::min(file.size(), sizeof bytes);
  if (!read_file_bytes(file, 0, size, bytes)) return PictureKind::Unknown;
  if (size >= 9 && std::memcmp(bytes, "SIMPLE  =", 9) == 0) return PictureKind::Fits;
  if (size >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0) return PictureKind::Png;
  if (size >= 3 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '5') && std::isspace(bytes[2]))
    return PictureKind::Pgm;
  if (size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return PictureKind::Gzip;
  return PictureKind::Unknown;
}

// What the name promises, for the message about a file that is none of the three.
static std::string unknown_reason(const std::string& path) {
  std::string extension = lower_extension(path);
  if (extension == "fits" || extension == "fit" || extension == "fts") return "not a FITS file";
  if (extension == "png") return "not a PNG file";
  if (extension == "pgm") return "not a PGM file";
  return "not a FITS, PNG or PGM file";
}

bool read_picture(const std::string& path, int hdu, Picture* picture, HeaderValues* header,
                  std::string* error) {
  FileBytes bytes;
  if (!open_host_file(path, &bytes, error)) return false;
  switch (picture_kind(bytes)) {
    case PictureKind::Fits:
      return read_fits(std::move(bytes), path, hdu, picture, header, error);
    case PictureKind::Png:
      return read_png(bytes, path, picture, header, error);
    case PictureKind::Pgm:
      return map_file_bytes(path, &bytes, error) && read_pgm(std::move(bytes), path, picture, error);
    case PictureKind::Gzip:
      *error = file_error(path, "compressed with gzip; uncompress it (gunzip) and import the result");
      return false;
    case PictureKind::Unknown:
      break;
  }
  *error =
      file_error(path, bytes.empty() ? unknown_reason(path) + " (the file is empty)" : unknown_reason(path));
  return false;
}

namespace {

constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

// `bytes` bytes from `data`, most significant first.
template <int BYTES>
uint64_t big_endian(const uint8_t* data) {
  // Building the value by shifts gives the same result on any host byte order: bytes 0x12, 0x34
  // become 0x1234.
  uint64_t value = 0;
  for (int i = 0; i < BYTES; ++i) value = value << 8 | data[i];
  return value;
}

// A scaled value as a real; none where it leaves the range of reals.
float scaled(double value) {
  // The comparison is also false for NaN, so an undefined result ends as NO_VALUE too. A value
  // such as 1e39 fits a double but not a float.
  return std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : NO_VALUE;
}

// BSCALE 1 and a whole BZERO of at most MOST_WHOLE_ZERO: whole samples stay whole numbers.
bool whole_zero(const StoredSamples& s) {
  return s.scale == 1 && std::fabs(s.zero) <= MOST_WHOLE_ZERO && s.zero == std::floor(s.zero);
}

// Samples of one or two bytes plus a whole `zero`, without scaling or
// blanks: a loop the compiler turns into vector instructions, exact as
// every value is a whole number below 2^24.
template <int BYTES, bool SIGNED>
void plain_row(const uint8_t* data, int count, float zero, float* out) {
  for (int i = 0; i < count; ++i) {
    if constexpr (BYTES == 1) {
      out[i] = static_cast<float>(data[i]) + zero;
    } else {
      uint16_t stored;
      std::memcpy(&stored, data + 2 * i, 2);
      if constexpr (std::endian::native == std::endian::little) stored = __builtin_bswap16(stored);
      out[i] =
          (SIGNED ? static_cast<float>(static_cast<int16_t>(stored)) : static_cast<float>(stored)) + zero;
    }
  }
}

// Integer samples of BYTES bytes, signed or not.
template <int BYTES, bool SIGNED>
void integer_row(const uint8_t* data, int count, const StoredSamples& s, float* out) {
  using Wide = std::conditional_t<SIGNED, int64_t, uint64_t>;
  constexpr int SHIFT = 64 - 8 * BYTES;  // moves the sign bit of a sample to bit 63
  bool plain = s.scale == 1 && s.zero == 0;
  if (whole_zero(s) && !s.blank && BYTES <= 2)
    return plain_row<BYTES, SIGNED>(data, count, static_cast<float>(s.zero), out);
  for (int i = 0; i < count; ++i) {
    Wide raw = static_cast<Wide>(big_endian<BYTES>(data + i * BYTES) << SHIFT) >> SHIFT;
    long long stored = static_cast<long long>(raw);
    if (s.blank && stored == *s.blank)
      out[i] = NO_VALUE;
    else if (plain)
      out[i] = static_cast<float>(stored);
    else
      out[i] = scaled(static_cast<double>(stored) * s.scale + s.zero);
  }
}

// IEEE samples: NaN and infinity have no value, values too small for
// their width count as 0.
template <typename Real, typename Bits>
void real_row(const uint8_t* data, int count, const StoredSamples& s, float* out) {
  constexpr int BYTES = sizeof(Bits);
  // The mask covers the exponent bits: all set means infinity or NaN, none set means zero or a
  // subnormal. Testing the bits settles these cases before any arithmetic on the value.
  constexpr Bits EXPONENT = BYTES == 4 ? Bits(0x7F800000u) : Bits(0x7FF0000000000000ull);
  bool plain = s.scale == 1 && s.zero == 0;
  for (int i = 0; i < count; ++i) {
    Bits bits = static_cast<Bits>(big_endian<BYTES>(data + i * BYTES));
    Real value;
    std::memcpy(&value, &bits, BYTES);
    if ((bits & EXPONENT) == EXPONENT)
      out[i] = NO_VALUE;
    else if ((bits & EXPONENT) == 0)
      out[i] = scaled(s.zero);
    else
      out[i] = plain ? scaled(value) : scaled(static_cast<double>(value) * s.scale + s.zero);
  }
}

// Real yields 0 because its values are already decoded floats; picture_row returns before asking
// for their size.
int sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::U8:
      return 1;
    case SampleType::U16:
    case SampleType::I16:
      return 2;
    case SampleType::I32:
    case SampleType::F32:
      return 4;
    case SampleType::I64:
    case SampleType::F64:
      return 8;
    case SampleType::Real:
      break;
  }
  return 0;
}

}  // namespace

bool every_pixel_has_value(const Picture& picture) {
  const StoredSamples& s = picture.stored;
  bool integer = s.type != SampleType::Real && s.type != SampleType::F32 && s.type != SampleType::F64;
  return integer && !s.blank && s.scale == 1 && s.zero == 0;
}

namespace {

// The stored samples of pixels first_x .. first_x + count - 1 of upright row
// `y`, as the file has them; null when the file was cut short after it was checked.
const uint8_t* stored_row(const Picture& picture, int y, int first_x, int count) {
  const StoredSamples& s = picture.stored;
  size_t row = static_cast<size_t>(s.bottom_first ? picture.height - 1 - y : y);
  size_t width_bytes = static_cast<size_t>(sample_bytes(s.type));
  thread_local Bytes stored;  // the samples of the row as the file has them
  stored.resize(static_cast<size_t>(count) * width_bytes);
  size_t offset =
      s.offset + (row * static_cast<size_t>(picture.width) + static_cast<size_t>(first_x)) * width_bytes;
  return read_file_bytes(picture.file, offset, stored.size(), stored.data()) ? stored.data() : nullptr;
}

// Whole samples of one or two bytes plus `zero`: a loop the compiler turns into vector instructions.
template <int BYTES, bool SIGNED>
void whole_row(const uint8_t* data, int count, int32_t zero, int32_t* out) {
  for (int i = 0; i < count; ++i) {
    if constexpr (BYTES == 1) {
      out[i] = data[i] + zero;
    } else {
      uint16_t stored;
      std::memcpy(&stored, data + 2 * i, 2);
      if constexpr (std::endian::native == std::endian::little) stored = __builtin_bswap16(stored);
      out[i] = (SIGNED ? static_cast<int32_t>(static_cast<int16_t>(stored)) : stored) + zero;
    }
  }
}

}  // namespace

bool whole_samples(const Picture& picture) {
  const StoredSamples& s = picture.stored;
  bool small = s.type == SampleType::U8 || s.type == SampleType::U16 || s.type == SampleType::I16;
  return small && !s.blank && whole_zero(s);
}

namespace {

// Reads upright rows from `y` down into `block`, as many as ROW_BLOCK_BYTES
// hold (at least one); false when the file was cut short.
bool read_row_block(const Picture& picture, int y, int first_x, int count, RowBlock* block) {
  const StoredSamples& s = picture.stored;
  size_t width_bytes = static_cast<size_t>(sample_bytes(s.type));
  size_t row_bytes = static_cast<size_t>(picture.width) * width_bytes, used = count * width_bytes;
  size_t more = ROW_BLOCK_BYTES > used ? (ROW_BLOCK_BYTES - used) / row_bytes : 0;
  int rows = static_cast<int>(std::min<size_t>(1 + more, static_cast<size_t>(picture.height - y)));
  // The rows lie together in the file; stored from the bottom, the upright row held last comes first.
  size_t first_stored = static_cast<size_t>(s.bottom_first ? picture.height - y - rows : y);
  *block = RowBlock{y, rows, first_x, count, std::move(block->stored)};
  block->stored.resize((rows - 1) * row_bytes + used);
  size_t offset = s.offset + first_stored * row_bytes + static_cast<size_t>(first_x) * width_bytes;
  if (read_file_bytes(picture.file, offset, block->stored.size(), block->stored.data())) return true;
  block->rows = 0;
  return false;
}

// The stored samples of upright row `y` through `block`; null when the file was cut short.
const uint8_t* block_row(const Picture& picture, int y, int first_x, int count, RowBlock* block) {
  bool held = y >= block->first_y && y < block->first_y + block->rows && block->first_x == first_x &&
              block->count == count;
  if (!held && !read_row_block(picture, y, first_x, count, block))
    return stored_row(picture, y, first_x, count);  // perhaps the row itself is still there
  int stored_index = picture.stored.bottom_first ? block->first_y + block->rows - 1 - y : y - block->first_y;
  size_t row_bytes = static_cast<size_t>(picture.width) * sample_bytes(picture.stored.type);
  return block->stored.data() + static_cast<size_t>(stored_index) * row_bytes;
}

}  // namespace

bool picture_whole_row(const Picture& picture, int y, int first_x, int count, RowBlock* block, int32_t* out) {
  const uint8_t* data = block_row(picture, y, first_x, count, block);
  if (!data) return false;
  int32_t zero = static_cast<int32_t>(picture.stored.zero);
  if (picture.stored.type == SampleType::U8)
    whole_row<1, false>(data, count, zero, out);
  else if (picture.stored.type == SampleType::U16)
    whole_row<2, false>(data, count, zero, out);
  else
    whole_row<2, true>(data, count, zero, out);
  return true;
}

void picture_row(const Picture& picture, int y, int first_x, int count, float* out, RowBlock* block) {
  const StoredSamples& s = picture.stored;
  if (s.type == SampleType::Real) {
    std::memcpy(out, picture.values.data() + static_cast<size_t>(y) * picture.width + first_x,
                static_cast<size_t>(count) * sizeof(float));
    return;
  }
  const uint8_t* data =
      block ? block_row(picture, y, first_x, count, block) : stored_row(picture, y, first_x, count);
  if (!data) {
    std::fill(out, out + count, NO_VALUE);  // the file was cut short after it was checked
    return;
  }
  switch (s.type) {
    case SampleType::U8:
      return integer_row<1, false>(data, count, s, out);
    case SampleType::U16:
      return integer_row<2, false>(data, count, s, out);
    case SampleType::I16:
      return integer_row<2, true>(data, count, s, out);
    case SampleType::I32:
      return integer_row<4, true>(data, count, s, out);
    case SampleType::I64:
      return integer_row<8, true>(data, count, s, out);
    case SampleType::F32:
      return real_row<float, uint32_t>(data, count, s, out);
    case SampleType::F64:
      return real_row<double, uint64_t>(data, count, s, out);
    case SampleType::Real:
      break;
  }
}
