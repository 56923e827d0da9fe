// track: movers over a sequence of camera frames. The frames are ordered by
// their mid-exposure times, tracked (camera_track), and listed one row per
// frame of each tracklet; with --cutouts a pair of image files about each
// tracklet (its first and last frame), with --gif the whole registered
// sequence with each tracklet circled. When the earliest frame's FITS header
// holds a world coordinate system (or with --solve its plate is solved from
// its stars), each row gets ra dec, with --orbits each
// tracklet the known body its places fit, and --report writes the tracklets
// as astrometry to send.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

#include "tools/kestrova_tool/camera_track.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/cutouts.h"
#include "tools/kestrova_tool/fits_cards.h"
#include "tools/kestrova_tool/frame_sky.h"
#include "tools/kestrova_tool/frame_times.h"
#include "tools/kestrova_tool/known_objects.h"
#include "tools/kestrova_tool/orbit_files.h"
#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/reports.h"
#include "tools/kestrova_tool/zero_point.h"
#include "tools/kestrova_tool/zscale.h"

namespace {

constexpr int MOST_FRAMES = 64;          // frames one run takes at most
constexpr double MOST_INTERVAL_S = 1e7;  // longest --interval
constexpr double SAME_TIME_S = 1e-3;     // frames closer in time than this have one time
constexpr int GIF_MOST_WIDTH = 800;      // the GIF is binned down to at most this width
constexpr int GIF_MOST_HEIGHT = 600;     // ... and this height
constexpr int GIF_DELAY_CS = 50;         // each GIF frame shown this long
constexpr double GIF_WHITE_PART =
    0.995;                           // the GIF's white leaves this part of the first frame's values below it
constexpr uint8_t MARK_INDEX = 255;  // palette entry of the marks
constexpr int GREY_LEVELS = 255;     // palette entries of the picture's greys
constexpr double UNIX_EPOCH_MJD = 40587.0;                   // 1970-01-01 as a Modified Julian Date
constexpr double SECONDS_PER_DAY = 86400.0;                  // seconds of a day
constexpr const char* NO_TIME_BASE = "2000-01-01T00:00:00";  // first time of a sequence without one
constexpr double ZERO_POINT_MATCH_PX = 2.0;  // a star and a catalogue star this near are paired, or one FWHM
// The digits 0-9, 3 x 5 cells, each row three bits from the left.
constexpr uint8_t DIGITS[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                   {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                   {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// A frame of the command line.
struct InputFrame {
  std::string path;  // as given
  int position;      // on the command line, from 1
  double time_s;     // mid-exposure, seconds from 1970
  bool fits;         // a FITS file (rows counted from the bottom)
};

std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The times of the frames: from their headers, or from --interval; false with a message.
bool frame_times(const ParsedCommand& command, std::vector<InputFrame>* frames, std::string* error) {
  double interval = 0;
  if (has_option(command, "--interval") &&
      !option_real(command, "--interval", 0, 1e-3, MOST_INTERVAL_S, &interval, error))
    return false;
  std::vector<std::string> untimed;
  for (size_t i = 0; i < command.arguments.size(); ++i) {
    const std::string& path = command.arguments[i];
    Picture picture;
    HeaderValues header;
    if (!read_picture(path, 0, &picture, &header, error)) return false;
    InputFrame f{path, static_cast<int>(i + 1), 0, picture_kind(picture.file) == PictureKind::Fits};
    if (picture.file.empty()) f.fits = false;
    std::string source;
    if (!frame_mid_time(header, &f.time_s, &source)) {
      untimed.push_back(path);
      f.time_s = std::nan("");
    }
    frames->push_back(f);
  }
  if (interval > 0) {
    double base = std::isfinite((*frames)[0].time_s) ? (*frames)[0].time_s : 0;
    if (!std::isfinite((*frames)[0].time_s)) parse_iso_time(NO_TIME_BASE, &base);
    for (size_t i = 0; i < frames->size(); ++i)
      (*frames)[i].time_s = base + interval * static_cast<double>(i);
    return true;
  }
  if (!untimed.empty()) {
    *error = "no time in the header (DATE-AVG, MJD-AVG, DATE-OBS or MJD-OBS) of";
    for (const std::string& p : untimed) *error += " " + p;
    *error += "; give --interval SECONDS to take the frames in command-line order that far apart";
    return false;
  }
  std::stable_sort(frames->begin(), frames->end(),
                   [](const InputFrame& a, const InputFrame& b) { return a.time_s < b.time_s; });
  for (size_t i = 1; i < frames->size(); ++i)
    if ((*frames)[i].time_s - (*frames)[i - 1].time_s < SAME_TIME_S) {
      *error = (*frames)[i - 1].path + " and " + (*frames)[i].path + " have the same time " +
               format_iso_time((*frames)[i].time_s) + "; give --interval SECONDS to time them by their order";
      return false;
    }
  return true;
}

// The earliest frame's file position of an upright place from 0.
void file_position(const TrackRun& run, bool fits, double x, double y, double* fx, double* fy) {
  *fx = x + 1;
  *fy = fits ? run.height - y : y + 1;
}

// What the sky adds to the table: the earliest frame's system and each tracklet's known body.
struct TrackSky {
  const SkyWcs* sky = nullptr;     // null without a system
  std::vector<std::string> known;  // each tracklet's designation or "-"; empty without --orbits
};

std::string track_table(const TrackRun& run, const std::vector<InputFrame>& frames, bool fits,
                        const TrackSky& sky) {
  std::string text = "track\tframe\ttime\tx\ty\tmag\tsnr";
  text += sky.sky ? "\tra\tdec" : "";
  text += sky.known.empty() ? "\n" : "\tknown\n";
  for (size_t n = 0; n < run.tracks.size(); ++n)
    for (const TrackPoint& p : run.tracks[n].points) {
      const InputFrame& f = frames[run.used[p.frame]];
      double x, y, mag = track_magnitude(run, p.flux);
      file_position(run, fits, p.x, p.y, &x, &y);
      text += std::to_string(n + 1) + "\t" + std::to_string(f.position) + "\t" + format_iso_time(f.time_s) +
              "\t" + number("%.2f", x) + "\t" + number("%.2f", y) + "\t" +
              (std::isfinite(mag) ? number("%.2f", mag) : std::string("-")) + "\t" +
              number("%.1f", p.flux / p.flux_noise);
      if (sky.sky) text += "\t" + sky_columns(sky.sky, x, y);
      if (!sky.known.empty()) text += "\t" + sky.known[n];
      text += "\n";
    }
  return text;
}

double frame_mjd(const InputFrame& f) {
  return UNIX_EPOCH_MJD + f.time_s / SECONDS_PER_DAY;
}

// Each tracklet's places on the sky at its frames' times.
std::vector<SkyTracklet> sky_tracklets(const TrackRun& run, const std::vector<InputFrame>& frames,
                                       const SkyWcs& sky) {
  std::vector<SkyTracklet> tracklets;
  for (const Track& t : run.tracks) {
    SkyTracklet tracklet;
    for (const TrackPoint& p : t.points) {
      double x, y;
      file_position(run, true, p.x, p.y, &x, &y);
      SkyDetection d{0, 0, frame_mjd(frames[run.used[p.frame]])};
      if (pixel_to_sky(sky, x, y, &d.ra_deg, &d.dec_deg)) tracklet.push_back(d);
    }
    tracklets.push_back(tracklet);
  }
  return tracklets;
}

// The known body of each tracklet (--orbits, --site), the field's bodies on standard error; false with a
// message.
bool known_tracklets(const ParsedCommand& command, const TrackRun& run, const std::vector<InputFrame>& frames,
                     const SkyWcs& sky, std::vector<std::string>* names, ToolOutput* output,
                     std::string* error) {
  std::optional<Site> site;
  if (!site_option(command, &site, error)) return false;
  OrbitList list;
  const std::string& path = command.options.at("--orbits")[0];
  if (!read_orbits_file(path, &list, error)) return false;
  output->err += orbits_summary(path, list) + "\n";
  std::vector<PreparedOrbit> orbits = prepare_orbits(list.bodies);
  SkyCircle field;
  double first_mjd = frame_mjd(frames[run.used[0]]);
  if (frame_circle(sky, run.width, run.height, &field))
    output->err +=
        field_bodies_text(list.bodies, bodies_in_field(orbits, field, first_mjd, site, 0), first_mjd);
  for (const KnownObject& k : identify_known(orbits, sky_tracklets(run, frames, sky), site, 0))
    names->push_back(k.body >= 0 ? list.bodies[static_cast<size_t>(k.body)].designation : "-");
  return true;
}

// The report's observations: each tracklet not known (all with --report-known), one a frame; false with a
// message.
bool report_observations(const ParsedCommand& command, const TrackRun& run,
                         const std::vector<InputFrame>& frames, const SkyWcs& sky, const TrackSky& track_sky,
                         std::vector<ReportObservation>* observations, std::string* error) {
  std::vector<SkyTracklet> tracklets = sky_tracklets(run, frames, sky);
  for (size_t n = 0; n < run.tracks.size(); ++n) {
    const std::string known = track_sky.known.empty() ? "-" : track_sky.known[n];
    if (known != "-" && !has_option(command, "--report-known")) continue;
    if (tracklets[n].size() < static_cast<size_t>(MIN_REPORT_OBSERVATIONS)) {
      *error = "tracklet " + std::to_string(n + 1) + " has " + std::to_string(tracklets[n].size()) +
               " places on the sky; a report needs at least " + std::to_string(MIN_REPORT_OBSERVATIONS) +
               " observations of each object";
      return false;
    }
    ReportObservation o;
    if (known == "-" || !identity_from_designation(known, &o)) o.temporary = "K" + number("%06.0f", n + 1.0);
    size_t k = 0;
    for (const TrackPoint& p : run.tracks[n].points) {
      double x, y;
      file_position(run, true, p.x, p.y, &x, &y);
      SkyDetection d;
      if (!pixel_to_sky(sky, x, y, &d.ra_deg, &d.dec_deg)) continue;
      o.mjd_utc = tracklets[n][k].mjd_utc;
      o.ra_deg = tracklets[n][k].ra_deg;
      o.dec_deg = tracklets[n][k].dec_deg;
      o.mag = p.flux > 0 ? -2.5 * std::log10(p.flux) : std::nan("");
      observations->push_back(o);
      ++k;
    }
  }
  if (observations->empty()) {
    *error = "no tracklet to report (known objects are left out unless --report-known is given)";
    return false;
  }
  return true;
}

// The band a report's magnitudes are given in: the earliest frame's FILTER
// when the catalogue's magnitudes (Tycho VT, near Johnson V) calibrate it,
// V or clear; empty with the reason otherwise.
std::string report_band(const std::string& cards, std::string* why) {
  std::optional<std::string> filter = card_value(cards, "FILTER");
  if (!filter) {
    *why = "the earliest frame's header has no FILTER to give their band";
    return "";
  }
  std::string band = band_of_filter(*filter);
  if (band == "V" || band == "C") return band;
  *why = "the filter " + *filter + (band.empty() ? " is no band a report knows" : " gives the band " + band) +
         ", and the catalogue's Tycho VT magnitudes calibrate only V or clear frames";
  return "";
}

// The observations' magnitudes (instrumental when they come) calibrated
// against the catalogue stars of the earliest frame, with the band of its
// FILTER; left out, with the reason in `notes`, when they cannot be.
void calibrate_magnitudes(const TrackRun& run, const SkyWcs& sky, const std::string& cards,
                          std::vector<ReportObservation>* observations, std::string* notes) {
  std::string why;
  std::string band = report_band(cards, &why);
  ZeroPoint zero_point;
  if (!band.empty()) {
    std::vector<MeasuredStar> measured;
    for (size_t i = 0; i < run.first_stars.size() && i < run.star_lights.size(); ++i) {
      double x, y;
      file_position(run, true, run.first_stars[i].x, run.first_stars[i].y, &x, &y);
      measured.push_back({x, y, run.star_lights[i]});
    }
    if (!frame_zero_point(sky, run.width, run.height, measured, std::max(ZERO_POINT_MATCH_PX, run.fwhm_px),
                          SkyFrame{}.index_folder, &zero_point, notes, &why))
      band.clear();
  }
  for (ReportObservation& o : *observations) {
    o.mag = band.empty() ? std::nan("") : o.mag + zero_point.mag;
    o.band = band;
  }
  if (band.empty()) {
    *notes += "the report has no magnitudes: " + why + "\n";
    return;
  }
  *notes += "magnitudes in " + band + ": zero point " + number("%.3f", zero_point.mag) + " +- " +
            number("%.3f", zero_point.standard_error) + " from " + std::to_string(zero_point.stars) +
            " catalogue stars (Tycho VT; scatter " + number("%.3f", zero_point.scatter_mag) + ", " +
            std::to_string(zero_point.clipped) + " clipped)\n";
}

// --report ades|mpc80 OUT; false with a message.
bool write_track_report(const ParsedCommand& command, const TrackRun& run,
                        const std::vector<InputFrame>& frames, const SkyWcs* sky, const TrackSky& track_sky,
                        const std::string& first_cards, ToolOutput* output, std::string* error) {
  const std::vector<std::string>& args = command.options.at("--report");
  const std::string &form = args[0], &path = args[1];
  if (form != "ades" && form != "mpc80") {
    *error = "--report takes ades or mpc80, not " + form;
    return false;
  }
  if (!sky) {
    *error =
        "a report needs the frames' places on the sky: the earliest frame's FITS header has no world "
        "coordinate system (--solve finds it from the stars)";
    return false;
  }
  ReportHeader header;
  const char* fields[][2] = {{"--station", "observatory code"},
                             {"--observer", "observers"},
                             {"--measurer", "measurer"},
                             {"--telescope", "telescope"}};
  std::string* values[] = {&header.station, &header.observer, &header.measurer, &header.telescope};
  for (int i = 0; i < 4; ++i) {
    if (!has_option(command, fields[i][0])) {
      *error = std::string("a report needs ") + fields[i][0] + " (the " + fields[i][1] + ")";
      return false;
    }
    *values[i] = command.options.at(fields[i][0])[0];
  }
  std::vector<ReportObservation> observations;
  if (!report_observations(command, run, frames, *sky, track_sky, &observations, error)) return false;
  calibrate_magnitudes(run, *sky, first_cards, &observations, &output->err);
  std::string text;
  if (!(form == "ades" ? write_ades_psv(header, observations, &text, error)
                       : write_mpc80(header, observations, &text, error))) {
    *error = "no report written: " + *error;
    return false;
  }
  return write_replacing(path, Bytes(text.begin(), text.end()), error);
}

const TrackPoint& point_in(const Track& t, int frame) {
  for (const TrackPoint& p : t.points)
    if (p.frame == frame) return p;
  return t.points.front();
}

bool write_track_cutouts(const TrackRun& run, const std::vector<InputFrame>& frames, bool fits,
                         const std::string& dir, ToolOutput* output, std::string* error) {
  std::string index = "track\tfirst\tlast\tx\ty\tx2\ty2\treference\tsource\n";
  std::vector<std::string> warnings;
  const TrackFrame& first = run.frames[run.used[0]];
  for (size_t n = 0; n < run.tracks.size(); ++n) {
    const Track& t = run.tracks[n];
    const TrackPoint &a = point_in(t, t.first_seen), &b = point_in(t, t.last_seen);
    const CameraImage first_frame = unpack_frame(run.registered[t.first_seen]),
                      last_frame = unpack_frame(run.registered[t.last_seen]);
    CutoutFrames cut{&first_frame,
                     &last_frame,
                     &run.first_header,
                     run.fwhm_px,
                     first.saturation - first.report.sky,
                     n == 0 ? &warnings : nullptr,
                     fits};
    CutoutSpot spot{static_cast<int>(n + 1), "moving", a.x, a.y, b.x, b.y};
    if (!write_cutouts(cut, {spot}, dir, error)) return false;
    double x, y, x2, y2;
    file_position(run, fits, a.x, a.y, &x, &y);
    file_position(run, fits, b.x, b.y, &x2, &y2);
    char names[64];
    int digits = n + 1 >= 1000 ? static_cast<int>(std::to_string(n + 1).size()) : 3;
    std::snprintf(names, sizeof names, "C%0*zuR.IMG\tC%0*zuS.IMG", digits, n + 1, digits, n + 1);
    index += std::to_string(n + 1) + "\t" + std::to_string(frames[run.used[t.first_seen]].position) + "\t" +
             std::to_string(frames[run.used[t.last_seen]].position) + "\t" + number("%.2f", x) + "\t" +
             number("%.2f", y) + "\t" + number("%.2f", x2) + "\t" + number("%.2f", y2) + "\t" + names + "\n";
  }
  for (const std::string& w : warnings) report_warning(output, w);
  return write_replacing(dir + "/index.tsv", Bytes(index.begin(), index.end()), error);
}

// A frame of the GIF being marked.
struct GifCanvas {
  Bytes* pixels;      // palette indices, rows from the top
  int width, height;  // pixels
};

void put(const GifCanvas& c, int x, int y) {
  if (x >= 0 && y >= 0 && x < c.width && y < c.height)
    (*c.pixels)[static_cast<size_t>(y) * c.width + x] = MARK_INDEX;
}

void mark(const GifCanvas& c, double cx, double cy, double radius, int label) {
  int steps = static_cast<int>(radius * 8) + 8;
  for (int i = 0; i < steps; ++i) {
    double a = 2 * 3.14159265358979323846 * i / steps;
    put(c, static_cast<int>(std::lround(cx + radius * std::cos(a))),
        static_cast<int>(std::lround(cy + radius * std::sin(a))));
  }
  int x = static_cast<int>(cx + radius) + 2, y = static_cast<int>(cy - radius) - 5;
  for (char digit : std::to_string(label)) {
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (DIGITS[digit - '0'][row] & (4 >> col)) put(c, x + col, y + row);
    x += 4;
  }
}

bool write_track_gif(const TrackRun& run, const std::string& path, std::string* error) {
  const int bin = std::max({1, (run.width + GIF_MOST_WIDTH - 1) / GIF_MOST_WIDTH,
                            (run.height + GIF_MOST_HEIGHT - 1) / GIF_MOST_HEIGHT});
  const int w = run.width / bin, h = run.height / bin;
  std::vector<double> sample;
  const CameraImage first = unpack_frame(run.registered[0]);
  for (size_t i = 0; i < first.pixels.size(); i += 97)
    if (std::isfinite(first.pixels[i])) sample.push_back(first.pixels[i]);
  StretchLevels levels = zscale_levels(sample);
  if (!sample.empty()) {
    // White high enough that stars keep a shape: a part of the values above it.
    auto at = sample.begin() + static_cast<long>(GIF_WHITE_PART * static_cast<double>(sample.size() - 1));
    std::nth_element(sample.begin(), at, sample.end());
    levels.white = std::max(levels.white, *at);
  }
  double range = levels.white > levels.black ? levels.white - levels.black : 1;
  std::vector<Bytes> frames;
  for (size_t k = 0; k < run.registered.size(); ++k) {
    const CameraImage image = unpack_frame(run.registered[k]);
    Bytes pixels(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        int count = 0;
        for (int dy = 0; dy < bin; ++dy)
          for (int dx = 0; dx < bin; ++dx) {
            float v = image.pixels[static_cast<size_t>(y * bin + dy) * image.width + x * bin + dx];
            if (std::isfinite(v)) {
              sum += v;
              ++count;
            }
          }
        double level = count ? (sum / count - levels.black) / range * (GREY_LEVELS - 1) : 0;
        pixels[static_cast<size_t>(y) * w + x] =
            static_cast<uint8_t>(std::clamp(level, 0.0, GREY_LEVELS - 1.0));
      }
    GifCanvas canvas{&pixels, w, h};
    for (size_t n = 0; n < run.tracks.size(); ++n)
      for (const TrackPoint& p : run.tracks[n].points)
        if (p.frame == static_cast<int>(k))
          mark(canvas, p.x / bin, p.y / bin, std::max(6.0, 2 * run.fwhm_px / bin), static_cast<int>(n + 1));
    frames.push_back(std::move(pixels));
  }
  uint8_t palette[256][3];
  for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(i);
  palette[MARK_INDEX][0] = 80;
  palette[MARK_INDEX][1] = 255;
  palette[MARK_INDEX][2] = 80;
  Bytes encoded;
  if (!encode_gif(w, h, frames, palette, GIF_DELAY_CS, &encoded, error)) {
    *error = file_error(path, *error);
    return false;
  }
  return write_replacing(path, encoded, error);
}

}  // namespace

int run_track(const ParsedCommand& command, ToolOutput* output) {
  std::string error;
  TrackOptions options;
  if ((has_option(command, "--min-snr") &&
       !option_real(command, "--min-snr", 0, 0.1, 1e6, &options.min_snr, &error)) ||
      (has_option(command, "--max-rate") &&
       !option_real(command, "--max-rate", 0, 0.01, 1e5, &options.most_rate_px_per_frame, &error)))
    return report_usage(output, "track", error);
  if (has_option(command, "--interval")) {
    double unused = 0;
    if (!option_real(command, "--interval", 0, 1e-3, MOST_INTERVAL_S, &unused, &error))
      return report_usage(output, "track", error);
  }
  if (has_option(command, "--report")) {
    const std::string& form = command.options.at("--report")[0];
    if (form != "ades" && form != "mpc80")
      return report_usage(output, "track", "--report takes ades or mpc80, not " + form);
  }
  int solve_time_s = 0;
  if (!solve_time_option(command, &solve_time_s, &error)) return report_usage(output, "track", error);
  if (command.arguments.size() > static_cast<size_t>(MOST_FRAMES))
    return report_usage(output, "track", "track takes 3 to 64 frames");
  std::vector<InputFrame> frames;
  if (!frame_times(command, &frames, &error)) return report_failure(output, error);
  if (has_option(command, "--solve"))
    for (const InputFrame& f : frames)
      if (!f.fits)
        return report_failure(output, f.path +
                                          ": --solve needs FITS frames (the header gives the scale, and "
                                          "ra dec its pixels)");
  options.keep_frames = has_option(command, "--cutouts") || has_option(command, "--gif");
  std::vector<double> times;
  std::vector<std::string> names;
  for (const InputFrame& f : frames) {
    times.push_back(f.time_s);
    names.push_back(f.path);
  }
  std::vector<std::string> cards(frames.size());
  FrameLoader load = [&](int i, CameraImage* image, HeaderValues* header, std::string* message) {
    Picture picture;
    if (!read_picture(frames[i].path, 0, &picture, header, message)) return false;
    cards[static_cast<size_t>(i)] = picture.header_cards;
    *image = camera_image_of(picture);
    return true;
  };
  TrackRun run;
  bool tracked = track_frames(static_cast<int>(frames.size()), times, load, options, &run, &error);
  output->err += track_summary(run, names);
  if (!tracked) return report_failure(output, error);
  const bool fits = frames[run.used[0]].fits;
  if (has_option(command, "--cutouts") &&
      !write_track_cutouts(run, frames, fits, command.options.at("--cutouts")[0], output, &error))
    return report_failure(output, error);
  if (has_option(command, "--gif") && !write_track_gif(run, command.options.at("--gif")[0], &error))
    return report_failure(output, error);
  SkyWcs sky;
  TrackSky track_sky;
  std::string why;
  if (fits) {
    SkyFrame first{cards[static_cast<size_t>(run.used[0])], frames[run.used[0]].path, run.width, run.height,
                   run.first_stars};
    SkySource source = SkySource::None;
    std::string notes;
    bool found = frame_sky(command, first, &sky, &source, &why, &notes, &error);
    output->err += notes;
    if (!found) return report_failure(output, error);
    if (source != SkySource::None)
      track_sky.sky = &sky;
    else if (why.find("no world coordinate system") == std::string::npos)
      report_warning(output, why);
  }
  if (has_option(command, "--orbits")) {
    if (!track_sky.sky)
      return report_failure(output,
                            fits ? why +
                                       "; --orbits needs the frames' place on the sky (--solve finds "
                                       "it from the stars)"
                                 : "the frames are not FITS; --orbits needs the frames' place on the sky");
    if (!known_tracklets(command, run, frames, sky, &track_sky.known, output, &error))
      return report_failure(output, error);
  }
  if (has_option(command, "--report") &&
      !write_track_report(command, run, frames, track_sky.sky, track_sky,
                          cards[static_cast<size_t>(run.used[0])], output, &error))
    return report_failure(output, error);
  output->out += track_table(run, frames, fits, track_sky);
  return EXIT_OK;
}
