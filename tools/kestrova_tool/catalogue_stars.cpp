// An index file is walked header by header (each header up to its END
// card, each unit's data skipped by the size its header gives, checked
// against the file's size); only the three star tables are read, a piece
// at a time, and only the stars within the field are kept.
#include "tools/kestrova_tool/catalogue_stars.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/kestrova_tool/fits_cards.h"

namespace {

constexpr size_t BLOCK = 2880;                     // a FITS record
constexpr size_t CARD = 80;                        // a header card
constexpr int MOST_HEADER_BLOCKS = 100;            // records of one header at most
constexpr size_t ROWS_A_PIECE = 65536;             // star rows read at once
constexpr double SAME_STAR_ARCSEC = 1.0;           // stars of two files this near are one
constexpr double DEGREES = 57.295779513082320877;  // degrees in a radian

// One header-and-data unit of a FITS file.
struct Unit {
  std::string cards;         // its header
  uint64_t data_offset = 0;  // where its data begin
  uint64_t data_bytes = 0;   // their size, without padding
};

// A star table of the index: where its rows are, and their size.
struct Table {
  uint64_t offset = 0;  // the first row
  uint64_t rows = 0;    // NAXIS2
  uint64_t width = 0;   // NAXIS1, bytes a row
  bool found = false;   // the file has it
};

bool read_unit(const IndexBytes& file, uint64_t offset, Unit* unit) {
  unit->cards.clear();
  for (int b = 0; b < MOST_HEADER_BLOCKS; ++b) {
    std::string block;
    if (offset > file.size || file.size - offset < BLOCK || !file.read(offset, BLOCK, &block) ||
        block.size() != BLOCK)
      return false;
    offset += BLOCK;
    for (size_t c = 0; c < BLOCK; c += CARD) {
      unit->cards.append(block, c, CARD);
      if (block.compare(c, 8, "END     ") != 0) continue;
      unit->data_offset = offset;
      // The data's size: |BITPIX| / 8 bytes for each element of the axes, and the heap.
      double bytes = std::fabs(card_real(unit->cards, "BITPIX").value_or(0)) / 8;
      double axes = card_real(unit->cards, "NAXIS").value_or(0);
      if (!(axes >= 0 && axes <= 999)) return false;
      for (int a = 1; a <= static_cast<int>(axes); ++a) {
        double n = card_real(unit->cards, "NAXIS" + std::to_string(a)).value_or(-1);
        if (!(n >= 0) || n != std::floor(n)) return false;
        bytes *= n;
      }
      if (axes == 0) bytes = 0;
      double heap = card_real(unit->cards, "PCOUNT").value_or(0);
      if (!(heap >= 0)) return false;
      bytes += heap;
      if (!(bytes <= static_cast<double>(file.size - offset))) return false;
      unit->data_bytes = static_cast<uint64_t>(bytes);
      return true;
    }
  }
  return false;
}

// An unsigned 32-bit integer or a double of the file, in the byte order it says.
uint32_t u32_at(const char* p, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(p[little ? i : 3 - i])) << (8 * i);
  return v;
}

double f64_at(const char* p, bool little) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(p[little ? i : 7 - i])) << (8 * i);
  double d = 0;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// A FITS real (TFORM E): most significant byte first.
float fits_float_at(const char* p) {
  uint32_t v = u32_at(p, false);
  float f = 0;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// A count of the header: a whole number from 0 to MOST_COUNT, else 0.
uint64_t whole_count(const std::string& cards, const char* key) {
  constexpr double MOST_COUNT = 1e15;
  double n = card_real(cards, key).value_or(0);
  return n >= 0 && n <= MOST_COUNT && n == std::floor(n) ? static_cast<uint64_t>(n) : 0;
}

// The three star tables of the file, by their column names.
bool find_tables(const IndexBytes& file, uint64_t offset, Table* range, Table* data, Table* mags,
                 std::string* error) {
  for (int n = 0; n < MOST_INDEX_UNITS && offset < file.size; ++n) {
    Unit unit;
    if (!read_unit(file, offset, &unit)) {
      *error = "a damaged FITS header at byte " + std::to_string(offset);
      return false;
    }
    std::string name = card_value(unit.cards, "TTYPE1").value_or("");
    Table* table = name == "kdtree_range_stars"  ? range
                   : name == "kdtree_data_stars" ? data
                   : name == "MAG_VT"            ? mags
                                                 : nullptr;
    if (table && !table->found) {
      table->found = true;
      table->offset = unit.data_offset;
      table->width = whole_count(unit.cards, "NAXIS1");
      table->rows = whole_count(unit.cards, "NAXIS2");
      if (table == mags && card_value(unit.cards, "TFORM1").value_or("") != "1E" &&
          card_value(unit.cards, "TFORM1").value_or("") != "E")
        table->width = 0;
    }
    offset = unit.data_offset + (unit.data_bytes + BLOCK - 1) / BLOCK * BLOCK;
  }
  if (!range->found || !data->found || !mags->found) {
    *error = "no star table with Tycho VT magnitudes (kdtree_data_stars, kdtree_range_stars, MAG_VT)";
    return false;
  }
  if (range->width != 8 || range->rows != 7 || data->width != 12 || mags->width != 4 ||
      data->rows != mags->rows || data->rows > static_cast<uint64_t>(MOST_INDEX_STARS)) {
    *error = "star tables of unexpected sizes";
    return false;
  }
  return true;
}

void unit_vector(double ra_deg, double dec_deg, double v[3]) {
  double ra = ra_deg / DEGREES, dec = dec_deg / DEGREES;
  v[0] = std::cos(dec) * std::cos(ra);
  v[1] = std::cos(dec) * std::sin(ra);
  v[2] = std::sin(dec);
}

// The stars of one file, each once, within one arc-second of another only when they are one.
void add_unique(std::vector<CatalogueStar> found, std::vector<CatalogueStar>* stars) {
  stars->insert(stars->end(), found.begin(), found.end());
  std::sort(stars->begin(), stars->end(),
            [](const CatalogueStar& a, const CatalogueStar& b) { return a.dec_deg < b.dec_deg; });
  std::vector<CatalogueStar> kept;
  for (const CatalogueStar& s : *stars) {
    bool again = false;
    for (size_t j = kept.size(); j-- > 0 && s.dec_deg - kept[j].dec_deg < SAME_STAR_ARCSEC / 3600;)
      again =
          again || separation_arcsec(s.ra_deg, s.dec_deg, kept[j].ra_deg, kept[j].dec_deg) < SAME_STAR_ARCSEC;
    if (!again) kept.push_back(s);
  }
  *stars = kept;
}

}  // namespace

bool index_file_stars(const IndexBytes& file, const SkyCircle& field, std::vector<CatalogueStar>* stars,
                      std::string* error) {
  Unit primary;
  if (!read_unit(file, 0, &primary)) {
    *error = "no FITS header";
    return false;
  }
  std::string order = card_value(primary.cards, "ENDIAN").value_or("");
  if (order != "04:03:02:01" && order != "01:02:03:04") {
    *error = "no byte order of its tables (ENDIAN)";
    return false;
  }
  const bool little = order == "04:03:02:01";
  Table range, data, mags;
  uint64_t after = primary.data_offset + (primary.data_bytes + BLOCK - 1) / BLOCK * BLOCK;
  if (!find_tables(file, after, &range, &data, &mags, error)) return false;
  std::string bytes;
  if (!file.read(range.offset, 56, &bytes) || bytes.size() != 56) {
    *error = "cannot read kdtree_range_stars";
    return false;
  }
  double low[3], high[3], scale = f64_at(bytes.data() + 48, little);
  for (int i = 0; i < 3; ++i) {
    low[i] = f64_at(bytes.data() + 8 * i, little);
    high[i] = f64_at(bytes.data() + 24 + 8 * i, little);
    if (!std::isfinite(low[i]) || !std::isfinite(high[i]) || !(low[i] < high[i])) scale = 0;
  }
  if (!(scale > 0) || !std::isfinite(scale)) {
    *error = "a damaged kdtree_range_stars";
    return false;
  }
  double centre[3];
  unit_vector(field.ra_deg, field.dec_deg, centre);
  const double least_cos = std::cos(std::min(180.0, field.radius_deg) / DEGREES);
  std::vector<CatalogueStar> found;
  std::string places, magnitudes;
  for (uint64_t first = 0; first < data.rows; first += ROWS_A_PIECE) {
    size_t rows = static_cast<size_t>(std::min<uint64_t>(ROWS_A_PIECE, data.rows - first));
    if (!file.read(data.offset + first * 12, rows * 12, &places) || places.size() != rows * 12 ||
        !file.read(mags.offset + first * 4, rows * 4, &magnitudes) || magnitudes.size() != rows * 4) {
      *error = "cannot read the star tables";
      return false;
    }
    for (size_t r = 0; r < rows; ++r) {
      double v[3], norm = 0, dot = 0;
      for (int i = 0; i < 3; ++i) {
        v[i] = low[i] + u32_at(places.data() + 12 * r + 4 * i, little) / scale;
        norm += v[i] * v[i];
      }
      norm = std::sqrt(norm);
      if (!(norm > 0) || !std::isfinite(norm)) continue;
      for (int i = 0; i < 3; ++i) dot += centre[i] * v[i] / norm;
      double mag = fits_float_at(magnitudes.data() + 4 * r);
      if (!(dot >= least_cos) || !std::isfinite(mag)) continue;
      double ra = std::atan2(v[1], v[0]) * DEGREES;
      found.push_back(
          {std::fmod(ra + 360, 360), std::asin(std::clamp(v[2] / norm, -1.0, 1.0)) * DEGREES, mag});
    }
  }
  add_unique(std::move(found), stars);
  return true;
}

bool catalogue_stars_in(const std::string& index_folder, const SkyCircle& field,
                        std::vector<CatalogueStar>* stars, std::string* notes, std::string* error) {
  std::vector<std::filesystem::path> files;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(index_folder, code)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("index-tycho2-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".fits" &&
        entry.is_regular_file(code))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > static_cast<size_t>(MOST_INDEX_FILES)) files.resize(MOST_INDEX_FILES);
  if (files.empty()) {
    *error = "no Tycho-2 index files in " + index_folder +
             " for the stars' magnitudes; install Debian's astrometry-data-tycho2-10-19";
    return false;
  }
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    IndexBytes file;
    file.size = static_cast<uint64_t>(std::filesystem::file_size(path, code));
    if (code) file.size = 0;
    file.read = [&in](uint64_t offset, size_t count, std::string* out) {
      out->resize(count);
      in.clear();
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(out->data(), static_cast<std::streamsize>(count));
      return static_cast<size_t>(in.gcount()) == count;
    };
    std::string why;
    if (!in || !index_file_stars(file, field, stars, &why))
      *notes += "warning: " + path.string() + ": " + (in ? why : std::string("cannot be read")) + "\n";
  }
  return true;
}
