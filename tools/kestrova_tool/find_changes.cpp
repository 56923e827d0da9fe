// The noise of a change is measured on the difference of the two frames
// above their skies: the robust spread of its sum over apertures laid on a
// grid of empty sky (so that the noise the alignment's resampling spreads
// over neighbouring pixels counts in full), and a FLUX_SCATTER part of the
// star's flux for what empty sky does not show (the photon noise of the
// star itself, resampling of its peak).
#include "tools/kestrova_tool/find_changes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/state.h"
#include "tools/kestrova_tool/fill_area.h"
#include "tools/kestrova_tool/star_match.h"
#include "tools/kestrova_tool/stars.h"

namespace {

// A star seen in one frame with its photometry in both.
struct Sighting {
  const Star* star;  // as found in its own frame
  double flux[2];    // above the sky of the Reference and the Source, at the star's place
  double change;     // Source flux minus Reference flux
  double noise;      // of the change
  bool paired;       // a star of the other frame lies at its place
  double apart;      // how far the nearest such star lies, pixels
  bool clipped;      // a pixel of the aperture is black in either frame: the flux is not all there
};

// Everything find measures on the pair.
struct PairFrames {
  const Bytes* frames[2];    // Reference, Source
  Sky skies[2];              // of each
  double aperture_noise;     // of the aperture sum of Source minus Reference above their skies
  std::vector<char> masked;  // the fill off the Source, left out
};

constexpr double MAD_TO_SIGMA = 1.4826;
constexpr double PI = 3.14159265358979323846;
// A star counts as still there when its forced flux is this many times its noise.
constexpr double STILL_THERE_SNR = 3.0;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
  return values[half];
}

// Source minus Reference above their skies at pixel i.
double difference_at(const PairFrames& pair, int i) {
  return ((*pair.frames[1])[i] - pair.skies[1].level[i]) - ((*pair.frames[0])[i] - pair.skies[0].level[i]);
}

bool near_any(const std::vector<Star>& stars, double x, double y, double distance) {
  for (const Star& s : stars)
    if (std::hypot(s.x - x, s.y - y) < distance) return true;
  return false;
}

// The robust spread of the difference summed over apertures of empty sky.
double empty_aperture_noise(const PairFrames& pair, const std::vector<Star> stars[2]) {
  constexpr int GRID = 5;        // pixels between aperture centres
  constexpr double CLEAR = 7.0;  // least distance from a star, pixels
  int reach = static_cast<int>(std::ceil(STAR_APERTURE));
  std::vector<double> sums;
  for (int y = reach; y < FRAME_ROWS - reach; y += GRID)
    for (int x = reach; x < FRAME_COLUMNS - reach; x += GRID) {
      if (near_any(stars[0], x, y, CLEAR) || near_any(stars[1], x, y, CLEAR)) continue;
      double sum = 0;
      bool clean = true;
      for (int dy = -reach; dy <= reach && clean; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          if (dx * dx + dy * dy > STAR_APERTURE * STAR_APERTURE) continue;
          int i = (y + dy) * FRAME_COLUMNS + x + dx;
          clean = clean && !pair.masked[i];
          sum += difference_at(pair, i);
        }
      if (clean) sums.push_back(sum);
    }
  double middle = median(sums);
  for (double& s : sums) s = std::fabs(s - middle);
  double spread = MAD_TO_SIGMA * median(sums);
  // Too little empty sky to tell: the spread of independent pixels of both skies.
  double pixels = PI * STAR_APERTURE * STAR_APERTURE;
  double independent = std::sqrt(
      pixels * (pair.skies[0].noise * pair.skies[0].noise + pair.skies[1].noise * pair.skies[1].noise));
  return sums.size() >= 20 ? std::max(spread, 1.0) : independent;
}

PairFrames measure_pair(const Bytes& reference, const Bytes& source) {
  std::vector<char> masked = fill_mask(source);
  return {{&reference, &source}, {measure_sky(reference, &masked), measure_sky(source, &masked)}, 0, masked};
}

// True when the aperture around (x, y) touches a masked pixel or leaves the frame.
bool aperture_masked(const PairFrames& pair, double x, double y) {
  int reach = static_cast<int>(std::ceil(STAR_APERTURE));
  int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  for (int py = cy - reach; py <= cy + reach; ++py)
    for (int px = cx - reach; px <= cx + reach; ++px) {
      if (px < 0 || py < 0 || px >= FRAME_COLUMNS || py >= FRAME_ROWS) return true;
      if (pair.masked[py * FRAME_COLUMNS + px]) return true;
    }
  return false;
}

// True when a pixel within STAR_APERTURE of (x, y) is 0 in either frame.
bool black_in_aperture(const PairFrames& pair, double x, double y) {
  int reach = static_cast<int>(std::ceil(STAR_APERTURE));
  int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  for (int py = std::max(0, cy - reach); py <= std::min(FRAME_ROWS - 1, cy + reach); ++py)
    for (int px = std::max(0, cx - reach); px <= std::min(FRAME_COLUMNS - 1, cx + reach); ++px) {
      if ((px - x) * (px - x) + (py - y) * (py - y) > STAR_APERTURE * STAR_APERTURE) continue;
      int i = py * FRAME_COLUMNS + px;
      if ((*pair.frames[0])[i] == 0 || (*pair.frames[1])[i] == 0) return true;
    }
  return false;
}

Sighting sight(const PairFrames& pair, const Star& star) {
  Sighting s{&star, {0, 0}, 0, 0, false, 0, black_in_aperture(pair, star.x, star.y)};
  for (int f = 0; f < 2; ++f) s.flux[f] = aperture_flux(*pair.frames[f], pair.skies[f], star.x, star.y);
  double scatter = FLUX_SCATTER * std::max({s.flux[0], s.flux[1], 0.0});
  s.change = s.flux[1] - s.flux[0];
  s.noise = std::sqrt(pair.aperture_noise * pair.aperture_noise + scatter * scatter);
  return s;
}

// The stars of one frame worth judging: not single pixels, not in masked areas.
std::vector<Sighting> sightings(const PairFrames& pair, const std::vector<Star>& stars) {
  std::vector<Sighting> out;
  for (const Star& star : stars)
    if (!star.sharp && !aperture_masked(pair, star.x, star.y)) out.push_back(sight(pair, star));
  return out;
}

// Marks the sightings of both frames that lie within MATCH_RADIUS of one of the other frame.
void pair_sightings(std::vector<Sighting>* reference, std::vector<Sighting>* source) {
  for (Sighting& r : *reference)
    for (Sighting& s : *source) {
      double apart = std::hypot(r.star->x - s.star->x, r.star->y - s.star->y);
      if (apart > MATCH_RADIUS) continue;
      r.apart = r.paired ? std::min(r.apart, apart) : apart;
      s.apart = s.paired ? std::min(s.apart, apart) : apart;
      r.paired = s.paired = true;
    }
}

double magnitude_change(double reference_flux, double source_flux) {
  if (!(reference_flux > 0) || !(source_flux > 0)) return std::nan("");
  return -2.5 * std::log10(source_flux / reference_flux);
}

// A star in both frames whose flux changed by more than its noise allows.
// A star saturated, or with sky clipped to black around it, has lost light
// the frame does not show and is not judged; nor is one whose centre moved
// by more than CENTRE_AGREEMENT: a change of brightness leaves a star
// where it is, so it is cut by the edge of the Source or blended.
void judge_star(const Sighting& s, const FindOptions& options, std::vector<Change>* changes) {
  constexpr double CENTRE_AGREEMENT = 0.75;  // pixels
  double snr = std::fabs(s.change) / s.noise;
  if (snr < options.min_snr || s.star->saturated || s.clipped || (s.paired && s.apart > CENTRE_AGREEMENT))
    return;
  changes->push_back({s.change > 0 ? ChangeKind::Brighter : ChangeKind::Fainter, s.star->x, s.star->y,
                      std::nan(""), std::nan(""), magnitude_change(s.flux[0], s.flux[1]), snr});
}

// An object of frame `frame` only, when the difference shows it; false when it is a star of both.
bool lone_object(const Sighting& s, int frame, const FindOptions& options) {
  double signed_change = frame == 1 ? s.change : -s.change;
  double other = s.flux[1 - frame];
  double other_noise = s.noise;
  return signed_change / s.noise >= options.min_snr && other < STILL_THERE_SNR * other_noise;
}

// Pairs the lone objects of the Reference with those of the Source nearest
// them, nearest pairs first; what is left is gone or new.
void moving_and_lone(const std::vector<const Sighting*>& gone, const std::vector<const Sighting*>& fresh,
                     const FindOptions& options, std::vector<Change>* changes) {
  struct Link {
    double distance;  // apart, pixels
    size_t g, f;      // indices into gone and fresh
  };
  std::vector<Link> links;
  for (size_t g = 0; g < gone.size(); ++g)
    for (size_t f = 0; f < fresh.size(); ++f) {
      double d = std::hypot(gone[g]->star->x - fresh[f]->star->x, gone[g]->star->y - fresh[f]->star->y);
      if (d <= options.max_move) links.push_back({d, g, f});
    }
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.distance < b.distance; });
  std::vector<char> gone_used(gone.size(), 0), fresh_used(fresh.size(), 0);
  for (const Link& link : links) {
    if (gone_used[link.g] || fresh_used[link.f]) continue;
    gone_used[link.g] = fresh_used[link.f] = 1;
    const Sighting &a = *gone[link.g], &b = *fresh[link.f];
    double snr = std::min(-a.change / a.noise, b.change / b.noise);
    changes->push_back({ChangeKind::Moving, a.star->x, a.star->y, b.star->x, b.star->y,
                        magnitude_change(a.flux[0], b.flux[1]), snr});
  }
  for (size_t g = 0; g < gone.size(); ++g)
    if (!gone_used[g])
      changes->push_back({ChangeKind::Gone, gone[g]->star->x, gone[g]->star->y, std::nan(""), std::nan(""),
                          std::nan(""), -gone[g]->change / gone[g]->noise});
  for (size_t f = 0; f < fresh.size(); ++f)
    if (!fresh_used[f])
      changes->push_back({ChangeKind::New, fresh[f]->star->x, fresh[f]->star->y, std::nan(""), std::nan(""),
                          std::nan(""), fresh[f]->change / fresh[f]->noise});
}

void add_field(std::string* row, double value, const char* format) {
  char text[40];
  if (std::isnan(value))
    std::snprintf(text, sizeof text, "\t-");
  else
    std::snprintf(text, sizeof text, format, value);
  *row += text;
}

}  // namespace

const char* change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Moving:
      return "moving";
    case ChangeKind::Brighter:
      return "brighter";
    case ChangeKind::Fainter:
      return "fainter";
    case ChangeKind::New:
      return "new";
    case ChangeKind::Gone:
      return "gone";
  }
  return "?";
}

std::vector<Change> find_changes(const Bytes& reference, const Bytes& source, const FindOptions& options) {
  PairFrames pair = measure_pair(reference, source);
  std::vector<Star> stars[2] = {find_stars(reference, pair.skies[0]), find_stars(source, pair.skies[1])};
  pair.aperture_noise = empty_aperture_noise(pair, stars);
  std::vector<Sighting> seen[2] = {sightings(pair, stars[0]), sightings(pair, stars[1])};
  pair_sightings(&seen[0], &seen[1]);
  std::vector<Change> changes;
  std::vector<const Sighting*> lone[2];
  for (int frame = 0; frame < 2; ++frame)
    for (const Sighting& s : seen[frame]) {
      if (!s.paired && lone_object(s, frame, options))
        lone[frame].push_back(&s);
      else if (frame == 0 || !s.paired)
        judge_star(s, options, &changes);
    }
  moving_and_lone(lone[0], lone[1], options, &changes);
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.snr > b.snr; });
  return changes;
}

std::string change_table(const std::vector<Change>& changes) {
  std::string table = "kind\tx\ty\tx2\ty2\tdmag\tsnr\n";
  for (const Change& c : changes) {
    std::string row = change_kind_name(c.kind);
    add_field(&row, c.x + 1, "\t%.1f");
    add_field(&row, c.y + 1, "\t%.1f");
    add_field(&row, c.x2 + 1, "\t%.1f");
    add_field(&row, c.y2 + 1, "\t%.1f");
    add_field(&row, c.dmag, "\t%.2f");
    add_field(&row, c.snr, "\t%.1f");
    table += row + "\n";
  }
  return table;
}
