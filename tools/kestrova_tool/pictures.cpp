// Telling the picture formats apart by their first bytes, and reading any of them.
#include "tools/kestrova_tool/pictures.h"

#include <cctype>
#include <cstring>

PictureKind picture_kind(const Bytes& bytes) {
  static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 9 && std::memcmp(bytes.data(), "SIMPLE  =", 9) == 0) return PictureKind::Fits;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0) return PictureKind::Png;
  if (bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '5') && std::isspace(bytes[2]))
    return PictureKind::Pgm;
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
  Bytes bytes;
  if (!read_host_file(path, &bytes, error)) return false;
  switch (picture_kind(bytes)) {
    case PictureKind::Fits:
      return read_fits(bytes, path, hdu, picture, header, error);
    case PictureKind::Png:
      return read_png(bytes, path, picture, header, error);
    case PictureKind::Pgm:
      return read_pgm(bytes, path, picture, error);
    case PictureKind::Unknown:
      break;
  }
  *error =
      file_error(path, bytes.empty() ? unknown_reason(path) + " (the file is empty)" : unknown_reason(path));
  return false;
}
