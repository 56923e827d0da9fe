// The solver runs as a child process from an argument vector (no shell, so
// nothing in a file name or a header can change what runs), in a process
// group of its own so that the kill at the time limit also ends the
// programs it starts; its output goes to a log in the private folder, whose
// last lines explain a failure. The star list is a FITS binary table written
// here (X, Y, FLUX), as the solver's own source extraction would write it.
#include "tools/kestrova_tool/plate_solve.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tools/kestrova_tool/fits_cards.h"

extern char** environ;

namespace {

// Debian's Tycho-2 index series: the quad sizes each file holds.
struct IndexScale {
  int series;                      // NN of index-tycho2-NN
  double low_arcmin, high_arcmin;  // quad diameters
};
const IndexScale INDEX_SCALES[] = {{7, 22, 30},     {8, 30, 44},    {9, 44, 60},     {10, 60, 85},
                                   {11, 85, 120},   {12, 120, 170}, {13, 170, 240},  {14, 240, 340},
                                   {15, 340, 480},  {16, 480, 680}, {17, 680, 1000}, {18, 1000, 1400},
                                   {19, 1400, 2000}};

constexpr const char* INSTALL_SOLVER =
    "the plate solver solve-field is not installed; install Debian's astrometry.net (sudo apt-get install "
    "astrometry.net) and an index package for the field's width (README lists them)";

std::string package_of(int series) {
  if (series >= 10) return "astrometry-data-tycho2-10-19";
  return "astrometry-data-tycho2-0" + std::to_string(series);
}

// The program's path: `name` itself when it holds a '/', else the first
// executable of that name in the PATH's absolute folders.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty() || folder[0] != '/') continue;  // a relative entry would run what the folder holds
    std::string candidate = folder + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// A private folder, removed when this goes.
struct TempFolder {
  std::string path;  // the folder, empty when none could be made
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-solve-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) != nullptr) path = text.data();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The stars with finite places on the frame and a finite flux.
std::vector<SolveStar> usable_stars(const SolveRequest& r) {
  std::vector<SolveStar> stars;
  for (const SolveStar& s : r.stars)
    if (std::isfinite(s.flux) && s.x_fits >= 0.5 && s.x_fits <= r.width + 0.5 && s.y_fits >= 0.5 &&
        s.y_fits <= r.height + 0.5)
      stars.push_back(s);
  return stars;
}

// A header card of 80 characters.
void add_card(std::string text, std::string* out) {
  text.resize(80, ' ');
  *out += text;
}

// Blanks (or zeros, for data) up to a whole FITS record of 2880 bytes.
void pad_record(std::string* out, char fill) {
  out->resize((out->size() + 2879) / 2880 * 2880, fill);
}

// A double as FITS stores it, most significant byte first.
void add_double(double value, std::string* out) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<char>((bits >> shift) & 0xff));
}

// The star list as a FITS binary table of X, Y (FITS pixels) and FLUX, brightest first.
bool write_star_list(const std::string& file, std::vector<SolveStar> stars, int width, int height,
                     std::string* error) {
  std::sort(stars.begin(), stars.end(),
            [](const SolveStar& a, const SolveStar& b) { return a.flux > b.flux; });
  if (stars.size() > MAX_SOLVE_STARS) stars.resize(MAX_SOLVE_STARS);
  std::string bytes;
  for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                           "NAXIS   =                    0", "EXTEND  =                    T", "END"})
    add_card(card, &bytes);
  pad_record(&bytes, ' ');
  char line[81];
  add_card("XTENSION= 'BINTABLE'", &bytes);
  for (const char* card :
       {"BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                   24"})
    add_card(card, &bytes);
  std::snprintf(line, sizeof line, "NAXIS2  = %20zu", stars.size());
  add_card(line, &bytes);
  for (const char* card :
       {"PCOUNT  =                    0", "GCOUNT  =                    1", "TFIELDS =                    3",
        "TTYPE1  = 'X       '", "TFORM1  = '1D      '", "TTYPE2  = 'Y       '", "TFORM2  = '1D      '",
        "TTYPE3  = 'FLUX    '", "TFORM3  = '1D      '", "EXTNAME = 'SOURCES '"})
    add_card(card, &bytes);
  std::snprintf(line, sizeof line, "IMAGEW  = %20d / frame width, pixels", width);
  add_card(line, &bytes);
  std::snprintf(line, sizeof line, "IMAGEH  = %20d / frame height, pixels", height);
  add_card(line, &bytes);
  add_card("END", &bytes);
  pad_record(&bytes, ' ');
  for (const SolveStar& s : stars) {
    add_double(s.x_fits, &bytes);
    add_double(s.y_fits, &bytes);
    add_double(s.flux, &bytes);
  }
  pad_record(&bytes, '\0');
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  *error = "cannot write the star list for the solver in " + file;
  return false;
}

std::vector<std::string> solver_arguments(const SolveRequest& r, const std::string& program,
                                          const std::string& folder) {
  std::vector<std::string> args = {program,
                                   "--dir",
                                   folder,
                                   "--temp-dir",
                                   folder,
                                   "--no-plots",
                                   "--overwrite",
                                   "--new-fits",
                                   "none",
                                   "--index-xyls",
                                   "none",
                                   "--rdls",
                                   "none",
                                   "--match",
                                   "none",
                                   "--corr",
                                   "none",
                                   "--solved",
                                   "none",
                                   "--wcs",
                                   folder + "/field.wcs",
                                   "--x-column",
                                   "X",
                                   "--y-column",
                                   "Y",
                                   "--sort-column",
                                   "FLUX",
                                   "--width",
                                   std::to_string(r.width),
                                   "--height",
                                   std::to_string(r.height),
                                   "--crpix-center",
                                   "--cpulimit",
                                   std::to_string(std::max(1, r.time_limit_s))};
  if (r.scale_arcsec > 0) {
    char low[32], high[32];
    std::snprintf(low, sizeof low, "%.4f", r.scale_arcsec / SCALE_HINT_MARGIN);
    std::snprintf(high, sizeof high, "%.4f", r.scale_arcsec * SCALE_HINT_MARGIN);
    args.insert(args.end(), {"--scale-units", "arcsecperpix", "--scale-low", low, "--scale-high", high});
  }
  if (std::isfinite(r.hint_ra_deg) && std::isfinite(r.hint_dec_deg) && r.hint_radius_deg > 0) {
    char ra[32], dec[32], radius[32];
    std::snprintf(ra, sizeof ra, "%.6f", r.hint_ra_deg);
    std::snprintf(dec, sizeof dec, "%.6f", r.hint_dec_deg);
    std::snprintf(radius, sizeof radius, "%.3f", r.hint_radius_deg);
    args.insert(args.end(), {"--ra", ra, "--dec", dec, "--radius", radius});
  }
  args.push_back(folder + "/stars.xyls");
  return args;
}

// Runs the argument vector with its output in `log`; false when it could not start, ran out of
// `limit_s` seconds (then it and its children are killed), or ended with a failure.
bool run_solver(const std::vector<std::string>& args, const std::string& log, int limit_s, std::string* why) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  int started = posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    *why = std::string("cannot start ") + argv[0] + ": " + std::strerror(started);
    return false;
  }
  // The solver is left unreaped until its group is killed, so its group id cannot go to another process
  // first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  bool in_time = true;
  for (;;) {
    siginfo_t info{};
    int waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((waited == 0 && info.si_pid == child) || (waited < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      in_time = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-child, SIGKILL);  // at the time limit, the solver and its children; else what it left running
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time) {
    *why = "the solver ran out of its " + std::to_string(limit_s) + " s and was stopped";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = "the solver failed (" +
         (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : std::string("killed")) +
         ")";
  return false;
}

// The log's last line that says something, for a message.
std::string last_words(const std::string& log) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  return last.size() > 200 ? last.substr(0, 200) : last;
}

bool read_solution(const std::string& file, SkyWcs* sky, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {}), cards;
  if (bytes.size() > 16 * 1024 * 1024 || !fits_primary_cards(bytes, &cards)) {
    *error = "the solver's solution " + file + " is no FITS header";
    return false;
  }
  return wcs_from_header(cards, "the solver's solution", sky, error);
}

std::string width_text(double arcmin) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f'", arcmin);
  return text;
}

}  // namespace

double scale_hint_arcsec(const std::string& header_cards) {
  double focal_mm = card_real(header_cards, "FOCALLEN").value_or(0);
  double pixel_um = card_real(header_cards, "XPIXSZ").value_or(0);
  if (!(focal_mm > 0) || !(pixel_um > 0)) return 0;
  return 206.264806 * pixel_um / focal_mm;
}

namespace {

// "hh mm ss.s" or "dd:mm:ss" -> the value in its first unit; false for anything else.
bool sexagesimal(const std::string& text, double* value) {
  double parts[3] = {0, 0, 0};
  std::string t = text;
  for (char& c : t)
    if (c == ':') c = ' ';
  bool negative = t.find('-') != std::string::npos;
  int used = 0;
  if (std::sscanf(t.c_str(), "%lf %lf %lf%n", &parts[0], &parts[1], &parts[2], &used) != 3 ||
      t.find_first_not_of(' ', static_cast<size_t>(used)) != std::string::npos || parts[1] < 0 ||
      parts[1] >= 60 || parts[2] < 0 || parts[2] >= 60)
    return false;
  *value = std::fabs(parts[0]) + parts[1] / 60 + parts[2] / 3600;
  if (negative) *value = -*value;
  return std::isfinite(*value);
}

}  // namespace

bool pointing_hint(const std::string& header_cards, double* ra_deg, double* dec_deg) {
  std::optional<double> ra = card_real(header_cards, "RA"), dec = card_real(header_cards, "DEC");
  if (!ra || !dec) {
    double hours = 0, degrees = 0;
    std::optional<std::string> ra_text = card_value(header_cards, "OBJCTRA");
    std::optional<std::string> dec_text = card_value(header_cards, "OBJCTDEC");
    if (!ra_text || !dec_text || !sexagesimal(*ra_text, &hours) || !sexagesimal(*dec_text, &degrees))
      return false;
    ra = hours * 15;
    dec = degrees;
  }
  if (!(*ra >= 0 && *ra < 360 && *dec >= -90 && *dec <= 90)) return false;
  *ra_deg = *ra;
  *dec_deg = *dec;
  return true;
}

std::vector<std::string> index_packages_for(double width_arcmin, const std::string& index_folder,
                                            std::vector<std::string>* missing) {
  std::vector<std::string> packages;
  missing->clear();
  // Best first: the series whose quads are nearest half the field's width.
  std::vector<IndexScale> scales(std::begin(INDEX_SCALES), std::end(INDEX_SCALES));
  auto off = [&](const IndexScale& s) {
    return std::fabs(std::log(std::sqrt(s.low_arcmin * s.high_arcmin) / (width_arcmin / 2)));
  };
  std::stable_sort(scales.begin(), scales.end(),
                   [&](const IndexScale& a, const IndexScale& b) { return off(a) < off(b); });
  for (const IndexScale& s : scales) {
    if (s.high_arcmin <= width_arcmin / 3 || s.low_arcmin >= width_arcmin) continue;
    std::string range =
        s.series >= 10 ? "60'-2000'" : width_text(s.low_arcmin) + "-" + width_text(s.high_arcmin);
    std::string package = package_of(s.series) + " (" + range + ")";
    if (std::find(packages.begin(), packages.end(), package) != packages.end()) continue;
    packages.push_back(package);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "index-tycho2-%02d", s.series);
    bool present = false;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(index_folder, code))
      present = present || entry.path().filename().string().rfind(prefix, 0) == 0;
    if (!present) missing->push_back(package);
  }
  return packages;
}

bool solve_plate(const SolveRequest& request, SkyWcs* sky, std::string* error) {
  std::string program = find_program(request.solver);
  if (program.empty()) {
    *error = INSTALL_SOLVER;
    return false;
  }
  std::vector<SolveStar> stars = usable_stars(request);
  if (stars.size() < 8 || request.width <= 0 || request.height <= 0) {
    *error = "too few stars to solve the plate (" + std::to_string(stars.size()) + ", at least 8 are needed)";
    return false;
  }
  double width_arcmin = request.scale_arcsec > 0 ? request.scale_arcsec * request.width / 60 : 0;
  std::vector<std::string> missing, packages;
  if (width_arcmin > 0) packages = index_packages_for(width_arcmin, request.index_folder, &missing);
  if (!packages.empty() && missing.size() == packages.size()) {
    *error = "no index covers a field " + width_text(width_arcmin) + " wide; install Debian's " +
             missing.front() + (missing.size() > 1 ? " (or " + missing.back() + ")" : "");
    return false;
  }
  TempFolder folder;
  if (folder.path.empty()) {
    *error = std::string("cannot make a temporary folder for the solver: ") + std::strerror(errno);
    return false;
  }
  std::string why, log = folder.path + "/solver.log";
  if (!write_star_list(folder.path + "/stars.xyls", stars, request.width, request.height, error))
    return false;
  bool ran = run_solver(solver_arguments(request, program, folder.path), log,
                        2 * std::max(1, request.time_limit_s), &why);
  std::string solution = folder.path + "/field.wcs";
  if (ran && std::filesystem::exists(solution)) return read_solution(solution, sky, error);
  std::string advice =
      missing.empty() ? "" : "; for a field this wide also install Debian's " + missing.front();
  std::string said = last_words(log);
  *error = "no plate solution for the field (" + std::to_string(std::min(stars.size(), MAX_SOLVE_STARS)) +
           " stars given" +
           (width_arcmin > 0 ? ", " + width_text(width_arcmin) + " wide" : ", no scale hint") +
           "): " + (ran ? "the solver found no match" : why) +
           (said.empty() ? "" : " (it said: " + said + ")") + advice;
  return false;
}
