// PGM pictures, plain (P2, numbers in text) and raw (P5, one or two bytes per
// value, most significant first), read by hand. The header is the magic,
// the width, the height and the largest value (1 to 65535), with comments
// from "#" to the end of a line; rows run from the top. Sizes are checked
// against the file before anything is allocated; raw samples stay in the
// file and are read as rows are needed.
#include <cctype>
#include <cstdlib>

#include "tools/kestrova_tool/pictures.h"

namespace {

// A read position in the file.
struct PgmCursor {
  const FileBytes& bytes;  // the file
  size_t position;         // next byte to look at
};

void skip_space_and_comments(PgmCursor* cursor) {
  while (cursor->position < cursor->bytes.size()) {
    uint8_t c = cursor->bytes[cursor->position];
    if (c == '#') {
      while (cursor->position < cursor->bytes.size() && cursor->bytes[cursor->position] != '\n')
        ++cursor->position;
    } else if (std::isspace(c)) {
      ++cursor->position;
    } else {
      return;
    }
  }
}

// A decimal number after white space; false at the end of the file or on anything else.
bool read_number(PgmCursor* cursor, long long* value) {
  skip_space_and_comments(cursor);
  size_t start = cursor->position;
  long long number = 0;
  while (cursor->position < cursor->bytes.size() && std::isdigit(cursor->bytes[cursor->position]) &&
         number < (1LL << 40))
    number = number * 10 + (cursor->bytes[cursor->position++] - '0');
  *value = number;
  return cursor->position > start;
}

bool fail(const std::string& path, const std::string& reason, std::string* error) {
  *error = file_error(path, reason);
  return false;
}

bool read_plain_values(PgmCursor* cursor, long long count, long long max_value, const std::string& path,
                       Picture* picture, std::string* error) {
  for (long long i = 0; i < count; ++i) {
    long long value = 0;
    if (!read_number(cursor, &value)) {
      skip_space_and_comments(cursor);
      if (cursor->position < cursor->bytes.size()) return fail(path, "a pixel value is not a number", error);
      return fail(path, "truncated: " + std::to_string(i) + " of " + std::to_string(count) + " pixel values",
                  error);
    }
    if (value > max_value)
      return fail(path, "a pixel value is above the largest value " + std::to_string(max_value), error);
    picture->values[i] = static_cast<float>(value);
  }
  return true;
}

}  // namespace

bool read_pgm(FileBytes bytes, const std::string& path, Picture* picture, std::string* error) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '2' && bytes[1] != '5'))
    return fail(path, "not a PGM file", error);
  bool raw = bytes[1] == '5';
  PgmCursor cursor{bytes, 2};
  long long width = 0, height = 0, max_value = 0;
  if (!read_number(&cursor, &width) || !read_number(&cursor, &height) || !read_number(&cursor, &max_value))
    return fail(path, "truncated or damaged PGM header", error);
  if (width == 0 || height == 0)
    return fail(path,
                "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)",
                error);
  if (max_value < 1 || max_value > 65535) return fail(path, "the largest value must be 1 to 65535", error);
  if (width > MAX_PICTURE_PIXELS || height > MAX_PICTURE_PIXELS || width * height > MAX_PICTURE_PIXELS)
    return fail(path, "the image is too large", error);
  long long count = width * height;
  long long left = static_cast<long long>(bytes.size() - cursor.position);
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  if (!raw) {
    // Each value takes a digit and a separator, the last one no separator.
    if (2 * count - 1 > left)
      return fail(path, "truncated: the file holds fewer than the " + std::to_string(count) + " pixel values",
                  error);
    picture->values.assign(static_cast<size_t>(count), 0.0f);
    return read_plain_values(&cursor, count, max_value, path, picture, error);
  }
  int bytes_per_value = max_value > 255 ? 2 : 1;
  if (left - 1 < count * bytes_per_value)  // the single white-space byte before the data
    return fail(path, "truncated: the pixel data needs " + std::to_string(count * bytes_per_value) + " bytes",
                error);
  picture->values.clear();
  picture->stored = StoredSamples{};
  picture->stored.type = bytes_per_value == 2 ? SampleType::U16 : SampleType::U8;
  picture->stored.offset = cursor.position + 1;
  picture->file = std::move(bytes);
  return true;
}
