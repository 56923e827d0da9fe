// MPCORB lines are read by their columns (a line shorter than the elements'
// columns, or a column that is no number, is a damaged line; the header
// above the line of dashes, and blank lines, are not lines of bodies). The
// JSON list is read by a small parser that keeps only what it needs: the
// names of the fields, then each row of the data as short strings; strings,
// rows and nesting are bounded. gzip'ed files are inflated with zlib up to
// MAX_ORBITS_BYTES; a file on the host is read a piece at a time, so a
// whole MPCORB file is never held in memory beside its bodies.
#include "tools/kestrova_tool/orbit_files.h"

#include <erfa.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

constexpr size_t MAX_LINE = 1024;   // longest MPCORB line read as a body
constexpr size_t MAX_TEXT = 256;    // longest JSON string kept
constexpr size_t MAX_FIELDS = 256;  // most JSON fields (columns)
constexpr int MAX_DEPTH = 16;       // deepest JSON nesting skipped over
constexpr double DEFAULT_G = 0.15;  // slope parameter where a file gives none

bool fail(const std::string& path, const std::string& reason, std::string* error) {
  *error = file_error(path, reason);
  return false;
}

// A finite real from text with blanks around it; false for anything else.
bool real_of(std::string_view text, double* value) {
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string_view::npos) return false;
  text = text.substr(b, e - b + 1);
  if (text[0] == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [stop, code] = std::from_chars(text.data(), end, *value);
  return code == std::errc() && stop == end && std::isfinite(*value);
}

std::string trimmed(std::string_view text) {
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  return b == std::string_view::npos ? "" : std::string(text.substr(b, e - b + 1));
}

// Elements a body can have: e >= 0, a and e agreeing, angles finite, q > 0.
bool sound(OrbitElements* body) {
  if (body->designation.empty() || body->eccentricity < 0 || body->eccentricity > 100) return false;
  if (body->eccentricity == 1) return false;  // a parabola has no mean anomaly
  if (body->inclination_deg < 0 || body->inclination_deg > 180) return false;
  if (body->perihelion_au <= 0 && body->eccentricity != 1)
    body->perihelion_au = body->semi_major_au * (1 - body->eccentricity);
  if (!(body->perihelion_au > 0) || body->perihelion_au > 1e6) return false;
  if (body->eccentricity != 1) {
    double a = body->perihelion_au / (1 - body->eccentricity);
    if (body->semi_major_au == 0) body->semi_major_au = a;
    if (std::fabs(body->semi_major_au - a) > 1e-3 * std::fabs(a)) return false;
  }
  return std::isfinite(body->mean_anomaly_deg) && std::isfinite(body->epoch_mjd_tt);
}

void count_damaged(OrbitList* list, size_t number) {
  if (list->damaged++ == 0) list->first_damaged = number;
}

int base62_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

// The readable form of a packed designation of columns 1-7: "00433" is
// "433", "A0345" "100345", "~0000" "620000", "K21A12B" "2021 AB12";
// anything else as it is.
std::string unpacked_designation(const std::string& packed) {
  bool digits = packed.size() == 5;
  for (size_t i = 1; i < packed.size() && digits; ++i) digits = packed[i] >= '0' && packed[i] <= '9';
  if (digits && base62_digit(packed[0]) >= 0)
    return std::to_string(base62_digit(packed[0]) * 10000 + std::stoi(packed.substr(1)));
  if (packed.size() == 5 && packed[0] == '~') {
    long long n = 0;
    for (size_t i = 1; i < 5; ++i) {
      if (base62_digit(packed[i]) < 0) return packed;
      n = n * 62 + base62_digit(packed[i]);
    }
    return std::to_string(620000 + n);
  }
  if (packed.size() == 7 && packed[0] >= 'I' && packed[0] <= 'L' &&
      std::isdigit(static_cast<unsigned char>(packed[1])) &&
      std::isdigit(static_cast<unsigned char>(packed[2])) &&
      std::isupper(static_cast<unsigned char>(packed[3])) && base62_digit(packed[4]) >= 0 &&
      std::isdigit(static_cast<unsigned char>(packed[5])) &&
      std::isupper(static_cast<unsigned char>(packed[6]))) {
    int cycle = base62_digit(packed[4]) * 10 + (packed[5] - '0');
    return std::to_string((packed[0] - 'A' + 10) * 100 + std::stoi(packed.substr(1, 2))) + " " + packed[3] +
           packed[6] + (cycle > 0 ? std::to_string(cycle) : "");
  }
  return packed;
}

// One MPCORB line (columns counted from 1 as the format gives them).
bool mpcorb_body(std::string_view line, OrbitElements* body) {
  if (line.size() < 103 || line.size() > MAX_LINE) return false;
  auto column = [&](size_t from, size_t to) { return line.substr(from - 1, to - from + 1); };
  double e = 0;
  if (!unpack_epoch(std::string(column(21, 25)), &body->epoch_mjd_tt) ||
      !real_of(column(27, 35), &body->mean_anomaly_deg) ||
      !real_of(column(38, 46), &body->perihelion_arg_deg) || !real_of(column(49, 57), &body->node_deg) ||
      !real_of(column(60, 68), &body->inclination_deg) || !real_of(column(71, 79), &e) ||
      !real_of(column(93, 103), &body->semi_major_au))
    return false;
  body->eccentricity = e;
  body->perihelion_au = 0;
  if (!real_of(column(9, 13), &body->h_mag)) body->h_mag = 99;
  if (!real_of(column(15, 19), &body->g_slope)) body->g_slope = DEFAULT_G;
  body->designation = line.size() >= 167 ? trimmed(line.substr(166, 28)) : "";
  if (body->designation.empty()) body->designation = unpacked_designation(trimmed(column(1, 7)));
  return sound(body);
}

// MPCORB text read a piece at a time, with the line a piece's end cuts.
struct MpcorbLines {
  std::string partial;   // the start of a line the last piece cut (at most MAX_LINE + 1 bytes kept)
  size_t number = 0;     // lines so far
  bool header = false;   // inside the header above the line of dashes
  bool started = false;  // the first piece was seen (it tells whether there is a header)
};

// One line: a body, a damaged line, or a line of the header or a blank one, passed over.
bool mpcorb_line(MpcorbLines* lines, std::string_view line, const std::string& path, OrbitList* list,
                 std::string* error) {
  ++lines->number;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (lines->header) {
    lines->header = line.rfind("-----", 0) != 0;
    return true;
  }
  if (line.find_first_not_of(' ') == std::string_view::npos) return true;
  OrbitElements body;
  if (!mpcorb_body(line, &body)) {
    count_damaged(list, lines->number);
    return true;
  }
  if (list->bodies.size() >= MAX_ORBIT_BODIES)
    return fail(path, "more than " + std::to_string(MAX_ORBIT_BODIES) + " bodies", error);
  list->bodies.push_back(std::move(body));
  return true;
}

// The lines of the next piece of an MPCORB file (`last` for the final one);
// a header closed by a line of dashes in the first 100 000 bytes is passed over.
bool mpcorb_piece(MpcorbLines* lines, std::string_view piece, bool last, const std::string& path,
                  OrbitList* list, std::string* error) {
  if (!lines->started) {
    size_t dashes = piece.find("\n-----");
    lines->header = dashes != std::string_view::npos && dashes < 100000;
    lines->started = true;
  }
  size_t start = 0;
  while (start < piece.size()) {
    size_t end = piece.find('\n', start);
    if (end == std::string_view::npos) break;
    std::string_view line = piece.substr(start, end - start);
    start = end + 1;
    if (!lines->partial.empty()) {
      lines->partial.append(line.substr(0, MAX_LINE + 1 - std::min(MAX_LINE + 1, lines->partial.size())));
      line = lines->partial;
    }
    bool ok = mpcorb_line(lines, line, path, list, error);
    lines->partial.clear();
    if (!ok) return false;
  }
  std::string_view rest = piece.substr(std::min(start, piece.size()));
  lines->partial.append(rest.substr(0, MAX_LINE + 1 - std::min(MAX_LINE + 1, lines->partial.size())));
  if (!last || lines->partial.empty()) return true;
  std::string line = std::move(lines->partial);
  lines->partial.clear();
  return mpcorb_line(lines, line, path, list, error);
}

bool parse_mpcorb(std::string_view text, const std::string& path, OrbitList* list, std::string* error) {
  MpcorbLines lines;
  return mpcorb_piece(&lines, text, true, path, list, error);
}

// A small JSON reader over the text, keeping its place.
struct Json {
  std::string_view text;  // the whole file
  size_t at = 0;          // next byte
  std::string problem;    // what went wrong, empty while all is well
};

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_blanks(Json* j) {
  while (j->at < j->text.size() && blank(j->text[j->at])) ++j->at;
}

bool json_fail(Json* j, const std::string& what) {
  if (j->problem.empty()) j->problem = what + " at byte " + std::to_string(j->at + 1);
  return false;
}

bool expect(Json* j, char c) {
  skip_blanks(j);
  if (j->at >= j->text.size() || j->text[j->at] != c)
    return json_fail(j, std::string("expected '") + c + "'");
  ++j->at;
  return true;
}

bool peek(Json* j, char c) {
  skip_blanks(j);
  return j->at < j->text.size() && j->text[j->at] == c;
}

// A string; escapes are kept as their letter (names and numbers need none); `out` keeps MAX_TEXT bytes.
bool json_string(Json* j, std::string* out) {
  if (!expect(j, '"')) return false;
  out->clear();
  while (j->at < j->text.size() && j->text[j->at] != '"') {
    char c = j->text[j->at++];
    if (c == '\\' && j->at < j->text.size()) c = j->text[j->at++];
    if (out->size() < MAX_TEXT) out->push_back(c);
  }
  return j->at < j->text.size() ? (++j->at, true) : json_fail(j, "unterminated string");
}

// A string, number, literal (null: an empty value) or, skipped over, an array or object.
bool json_value(Json* j, std::optional<std::string>* out, int depth);

bool json_container(Json* j, char open, char close, int depth) {
  if (depth > MAX_DEPTH) return json_fail(j, "nesting too deep");
  if (!expect(j, open)) return false;
  if (peek(j, close)) return expect(j, close);
  for (;;) {
    std::optional<std::string> skipped;
    if (open == '{') {
      std::string key;
      if (!json_string(j, &key) || !expect(j, ':')) return false;
    }
    if (!json_value(j, &skipped, depth + 1)) return false;
    if (peek(j, close)) return expect(j, close);
    if (!expect(j, ',')) return false;
  }
}

bool json_value(Json* j, std::optional<std::string>* out, int depth) {
  skip_blanks(j);
  out->reset();
  if (j->at >= j->text.size()) return json_fail(j, "the text ends where a value should be");
  char c = j->text[j->at];
  if (c == '"') return json_string(j, &out->emplace());
  if (c == '[') return json_container(j, '[', ']', depth);
  if (c == '{') return json_container(j, '{', '}', depth);
  size_t from = j->at;
  while (j->at < j->text.size() && !blank(j->text[j->at]) && std::strchr(",]}", j->text[j->at]) == nullptr &&
         j->text[j->at] != '\0')
    ++j->at;
  std::string_view word = j->text.substr(from, j->at - from);
  if (word == "null" || word == "true" || word == "false") return true;
  double number = 0;
  if (word.empty() || word.size() > MAX_TEXT || !real_of(word, &number)) {
    j->at = from;
    return json_fail(j, "not a JSON value");
  }
  *out = std::string(word);
  return true;
}

// The columns of the list a body needs, by their names in "fields".
struct JsonColumns {
  int name = -1, epoch = -1, e = -1, a = -1, q = -1, i = -1, node = -1, peri = -1, ma = -1, h = -1, g = -1;
};

JsonColumns columns_of(const std::vector<std::string>& fields) {
  JsonColumns c;
  const std::pair<const char*, int*> names[] = {
      {"full_name", &c.name}, {"epoch_mjd", &c.epoch}, {"e", &c.e},   {"a", &c.a}, {"q", &c.q}, {"i", &c.i},
      {"om", &c.node},        {"w", &c.peri},          {"ma", &c.ma}, {"H", &c.h}, {"G", &c.g}};
  for (size_t n = 0; n < fields.size(); ++n)
    for (const auto& [name, index] : names)
      if (fields[n] == name) *index = static_cast<int>(n);
  return c;
}

using JsonRow = std::vector<std::optional<std::string>>;

// A number of the row: absent (no such column, or null) leaves `value` and
// is no fault; text that is no number makes `*damaged` true.
bool cell(const JsonRow& row, int index, double* value, bool* damaged) {
  if (index < 0 || static_cast<size_t>(index) >= row.size() || !row[static_cast<size_t>(index)]) return false;
  if (real_of(*row[static_cast<size_t>(index)], value)) return true;
  *damaged = true;
  return false;
}

bool json_body(const JsonRow& row, const JsonColumns& c, OrbitElements* body) {
  if (c.name < 0 || static_cast<size_t>(c.name) >= row.size() || !row[static_cast<size_t>(c.name)])
    return false;
  body->designation = trimmed(*row[static_cast<size_t>(c.name)]);
  bool damaged = false;
  if (!cell(row, c.epoch, &body->epoch_mjd_tt, &damaged) || !cell(row, c.e, &body->eccentricity, &damaged) ||
      !cell(row, c.i, &body->inclination_deg, &damaged) || !cell(row, c.node, &body->node_deg, &damaged) ||
      !cell(row, c.peri, &body->perihelion_arg_deg, &damaged) ||
      !cell(row, c.ma, &body->mean_anomaly_deg, &damaged))
    return false;
  bool has_a = cell(row, c.a, &body->semi_major_au, &damaged);
  bool has_q = cell(row, c.q, &body->perihelion_au, &damaged);
  if (!cell(row, c.h, &body->h_mag, &damaged)) body->h_mag = 99;
  if (!cell(row, c.g, &body->g_slope, &damaged)) body->g_slope = DEFAULT_G;
  return !damaged && (has_a || has_q) && sound(body);
}

// One row of "data": an array of scalars.
bool json_row(Json* j, JsonRow* row) {
  row->clear();
  if (!expect(j, '[')) return false;
  if (peek(j, ']')) return expect(j, ']');
  for (;;) {
    std::optional<std::string> value;
    if (!json_value(j, &value, MAX_DEPTH)) return false;
    if (row->size() < MAX_FIELDS) row->push_back(std::move(value));
    if (peek(j, ']')) return expect(j, ']');
    if (!expect(j, ',')) return false;
  }
}

bool json_fields(Json* j, std::vector<std::string>* fields) {
  JsonRow row;
  if (!json_row(j, &row)) return false;
  for (const auto& name : row) fields->push_back(name.value_or(""));
  return true;
}

bool json_data(Json* j, const std::vector<std::string>& fields, OrbitList* list) {
  if (fields.empty()) return json_fail(j, "the list's \"data\" comes before its \"fields\"");
  JsonColumns columns = columns_of(fields);
  if (!expect(j, '[')) return false;
  if (peek(j, ']')) return expect(j, ']');
  JsonRow row;
  for (size_t number = 1;; ++number) {
    if (!json_row(j, &row)) return false;
    OrbitElements body;
    if (!json_body(row, columns, &body))
      count_damaged(list, number);
    else if (list->bodies.size() < MAX_ORBIT_BODIES)
      list->bodies.push_back(std::move(body));
    else
      return json_fail(j, "more than " + std::to_string(MAX_ORBIT_BODIES) + " bodies");
    if (peek(j, ']')) return expect(j, ']');
    if (!expect(j, ',')) return false;
  }
}

bool parse_json(std::string_view text, const std::string& path, OrbitList* list, std::string* error) {
  Json j;
  j.text = text;
  std::vector<std::string> fields;
  list->json = true;
  bool ok = expect(&j, '{');
  while (ok && !peek(&j, '}')) {
    std::string key;
    std::optional<std::string> skipped;
    ok = json_string(&j, &key) && expect(&j, ':');
    if (ok && key == "fields")
      ok = json_fields(&j, &fields);
    else if (ok && key == "data")
      ok = json_data(&j, fields, list);
    else if (ok)
      ok = json_value(&j, &skipped, 1);
    if (ok && !peek(&j, '}')) ok = expect(&j, ',');
  }
  if (!ok) return fail(path, "damaged JSON list: " + j.problem, error);
  if (fields.empty()) return fail(path, "a JSON list without \"fields\"", error);
  return true;
}

// Inflates a gzip'ed file (members one after another) into `out`, at most
// MAX_ORBITS_BYTES; bytes after the last whole member that start no member are ignored.
bool gunzip(const Bytes& in, const std::string& path, std::string* out, std::string* error) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return fail(path, "cannot start zlib", error);
  size_t fed = 0, member_bytes = 0;
  bool whole_member = false;
  char block[1 << 16];
  int status = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && fed < in.size()) {
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(std::min<size_t>(in.size() - fed, 1u << 30));
      fed += z.avail_in;
    }
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    size_t made = sizeof block - z.avail_out;
    out->append(block, made);
    member_bytes += made;
    if (out->size() > MAX_ORBITS_BYTES) {
      inflateEnd(&z);
      return fail(path, "more than " + std::to_string(MAX_ORBITS_BYTES >> 20) + " MB once uncompressed",
                  error);
    }
    if (status == Z_STREAM_END) {
      whole_member = true;
      member_bytes = 0;
      if (z.avail_in == 0 && fed == in.size()) break;
      inflateReset(&z);
    }
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END && !(whole_member && member_bytes == 0))
    return fail(path, "damaged or cut-short gzip data", error);
  return true;
}

// Reads a whole file through zlib (which passes uncompressed files through
// as they are) a piece at a time: MPCORB lines as they come, a JSON list
// (small) gathered first; at most MAX_ORBITS_BYTES in all.
bool read_orbits_stream(gzFile file, const std::string& path, OrbitList* list, std::string* error) {
  constexpr size_t PIECE = 1 << 20;
  std::string piece(PIECE, '\0'), json;
  MpcorbLines lines;
  size_t total = 0;
  bool is_json = false, decided = false;
  gzbuffer(file, 1 << 18);
  for (;;) {
    int got = gzread(file, piece.data(), static_cast<unsigned>(PIECE));
    if (got < 0) break;
    total += static_cast<size_t>(got);
    if (total > MAX_ORBITS_BYTES)
      return fail(path,
                  "more than " + std::to_string(MAX_ORBITS_BYTES >> 20) + " MB" +
                      (gzdirect(file) ? "" : " once uncompressed"),
                  error);
    std::string_view text(piece.data(), static_cast<size_t>(got));
    if (!decided && text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      decided = true;
      is_json = text[text.find_first_not_of(" \t\r\n")] == '{';
    }
    bool end = got == 0;
    if (is_json)
      json.append(text);
    else if (!mpcorb_piece(&lines, text, end, path, list, error))
      return false;
    if (end) break;
  }
  int code = Z_OK;
  gzerror(file, &code);
  if (code != Z_OK && code != Z_STREAM_END)
    return fail(path,
                code == Z_ERRNO ? std::string("cannot read: ") + std::strerror(errno)
                                : "damaged or cut-short gzip data",
                error);
  if (is_json && !parse_json(json, path, list, error)) return false;
  if (list->bodies.empty())
    return fail(path, is_json ? "no orbital elements in the JSON list" : "no orbital elements in MPCORB form",
                error);
  return true;
}

}  // namespace

bool unpack_epoch(const std::string& packed, double* mjd) {
  if (packed.size() != 5 || packed[0] < 'I' || packed[0] > 'L') return false;
  auto digit = [](char c) {
    return c >= '1' && c <= '9' ? c - '0' : c >= 'A' && c <= 'V' ? c - 'A' + 10 : -1;
  };
  if (packed[1] < '0' || packed[1] > '9' || packed[2] < '0' || packed[2] > '9') return false;
  int year = (packed[0] - 'A' + 10) * 100 + (packed[1] - '0') * 10 + (packed[2] - '0');
  int month = digit(packed[3]), day = digit(packed[4]);
  double zero = 0, date = 0;
  if (month < 1 || month > 12 || day < 1 || eraCal2jd(year, month, day, &zero, &date) != 0) return false;
  *mjd = date;
  return true;
}

bool parse_orbits(const Bytes& bytes, const std::string& path, OrbitList* list, std::string* error) {
  *list = OrbitList{};
  std::string inflated;
  bool gzipped = bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
  if (gzipped && !gunzip(bytes, path, &inflated, error)) return false;
  if (!gzipped && bytes.size() > MAX_ORBITS_BYTES)
    return fail(path, "more than " + std::to_string(MAX_ORBITS_BYTES >> 20) + " MB", error);
  std::string_view text = gzipped
                              ? std::string_view(inflated)
                              : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t first = text.find_first_not_of(" \t\r\n");
  bool json = first != std::string_view::npos && text[first] == '{';
  if (!(json ? parse_json(text, path, list, error) : parse_mpcorb(text, path, list, error))) return false;
  if (list->bodies.empty())
    return fail(path, json ? "no orbital elements in the JSON list" : "no orbital elements in MPCORB form",
                error);
  return true;
}

bool read_orbits_file(const std::string& path, OrbitList* list, std::string* error) {
  *list = OrbitList{};
  // Opened without waiting, so that a FIFO or a device never blocks the tool.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(path, std::string("cannot open: ") + std::strerror(errno), error);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    bool folder = S_ISDIR(status.st_mode);
    close(fd);
    return fail(path, folder ? "cannot read: it is a folder" : "cannot read: not a regular file", error);
  }
  gzFile file = gzdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return fail(path, "cannot read: out of memory", error);
  }
  bool ok = read_orbits_stream(file, path, list, error);
  gzclose(file);
  return ok;
}

std::string orbits_summary(const std::string& path, const OrbitList& list) {
  std::string text = path + ": " + std::to_string(list.bodies.size()) + " bodies";
  if (list.damaged == 0) return text;
  std::string unit = list.json ? "row" : "line";
  return text + "; " + std::to_string(list.damaged) + " damaged " + unit + (list.damaged == 1 ? "" : "s") +
         " skipped (the first is " + unit + " " + std::to_string(list.first_damaged) + ")";
}
