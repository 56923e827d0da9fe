#include "tools/kestrova_tool/change_classes.h"

#include <algorithm>
#include <cmath>

#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/seeing_blur.h"
#include "tools/kestrova_tool/sky_background.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double SMOOTH_SCATTER_PART = 0.1;  // smooth light is known this much better than a star's
constexpr double STAR_REACH_FWHM = 0.5;    // a star this near a change (in the matched seeing) lies under it
constexpr double LEAST_REACH_PX = 2.0;     // ... or this near, pixels
constexpr int REFINE_ROUNDS = 5;           // rounds of refining a mover's places on the difference
constexpr double REFINE_LEAST_FWHM = 0.5;  // movers this far (in FWHM) or more are refined so
constexpr double UNCENTRED_LEAST_FWHM = 0.5;  // lobes no frame centres are a mover from this far apart
constexpr double WIDE_PART = 2.5;             // the wide blur a star stands out of, in seeings
constexpr double LEFT_PART = 0.7;             // light a mover leaves at a place it left, at most
constexpr double FIT_REACH_FWHM = 1.5;        // a point source's light is fitted this far about it
constexpr double CURVED_REACH_FWHM = 2.0;     // ... and this far over a curved surface
constexpr double CURVED_STAR_PART = 0.5;      // a star fitted over one carries this part of the change
constexpr double WING_REACH_FWHM = 6.0;       // ... and no star this near (FWHM) whose wing is under it:
constexpr double GALAXY_WIDTH_PART = 2.0;     // light under a change this many seeings wide is no star
constexpr double DISTINCT_LOBES_FWHM = 1.5;   // a mover's lobes this far apart (FWHM) keep their own width
constexpr double LEAST_LIGHT_INSIDE = 0.75;   // a point source is fitted with this part of its light inside
constexpr double BRIGHT_LIGHT_NOISES = 20.0;  // light this many times a change's noise is a bright core's
constexpr double POINT_WIDTH_PART = 1.0;      // a change no wider than this many seeings is a point source
constexpr double POINT_SMOOTH_PART = 0.5;     // ... and the light under it scatters into it this much less
constexpr double WING_LIGHT = 20.0;  // ... one brighter than it by this times the square of the distance

// A candidate being judged.
struct Candidate {
  DifferencePeak peak;  // as found
  bool used = false;    // taken into a mover
  double width = 0;     // FWHM fitted on the difference when strong enough to list (0: not fitted)
};

// A mover's two places refined on the difference itself, where a galaxy's light has cancelled: each
// lobe in turn, the other lobe's star taken off, is re-centred by its Gaussian-weighted centroid (a
// star weighed by a Gaussian as wide shows half its offset) and its flux fitted.
void refine_on_difference(const CameraImage& d, double sigma, double* x1, double* y1, double* x2,
                          double* y2) {
  const int half = static_cast<int>(std::ceil(3 * sigma));
  double f1 = 0, f2 = 0;
  auto star = [&](double cx, double cy, int x, int y) {
    double dx = x - cx, dy = y - cy;
    return std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma)) / (2 * PI * sigma * sigma);
  };
  for (int round = 0; round < REFINE_ROUNDS; ++round)
    for (int lobe = 0; lobe < 2; ++lobe) {
      double *x = lobe ? x2 : x1, *y = lobe ? y2 : y1, ox = lobe ? *x1 : *x2, oy = lobe ? *y1 : *y2;
      double other = lobe ? -f1 : f2, sign = lobe ? 1.0 : -1.0;
      double sum = 0, sx = 0, sy = 0, fit = 0, norm = 0;
      int x0 = static_cast<int>(std::lround(*x)), y0 = static_cast<int>(std::lround(*y));
      for (int py = y0 - half; py <= y0 + half; ++py)
        for (int px = x0 - half; px <= x0 + half; ++px) {
          if (px < 0 || py < 0 || px >= d.width || py >= d.height) continue;
          float v = d.pixels[static_cast<size_t>(py) * d.width + px];
          if (!std::isfinite(v)) continue;
          double r = sign * (v - other * star(ox, oy, px, py)), g = star(*x, *y, px, py);
          sum += g * r;
          sx += g * r * (px - *x);
          sy += g * r * (py - *y);
          fit += g * r;
          norm += g * g;
        }
      if (!(sum > 0)) return;
      double mx = std::clamp(2 * sx / sum, -sigma, sigma), my = std::clamp(2 * sy / sum, -sigma, sigma);
      *x += mx;
      *y += my;
      (lobe ? f2 : f1) = fit / norm;
    }
}

// The light of a star of the seeing at (x, y) that stands out of the frame blurred 2.5 times wider
// (the blur less the wider one, scaled to a star's light), and its noise for `sky_noise` a pixel.
double standing_light(const CameraImage& image, double x, double y, double fwhm_px, double sky_noise,
                      double* noise) {
  const double s1 = fwhm_px / FWHM_PER_SIGMA, s2 = WIDE_PART * s1;
  const int half = static_cast<int>(std::ceil(3 * s2));
  int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  double sum = 0, square = 0;
  for (int py = y0 - half; py <= y0 + half; ++py)
    for (int px = x0 - half; px <= x0 + half; ++px) {
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
      float v = image.pixels[static_cast<size_t>(py) * image.width + px];
      if (!std::isfinite(v)) return 0;
      double r2 = (px - x) * (px - x) + (py - y) * (py - y);
      double k = std::exp(-0.5 * r2 / (s1 * s1)) / (2 * PI * s1 * s1) -
                 std::exp(-0.5 * r2 / (s2 * s2)) / (2 * PI * s2 * s2);
      sum += k * v;
      square += k * k;
    }
  // A star of the seeing gives sum = F (1 / (4 pi s1^2) - 1 / (2 pi (s1^2 + s2^2))).
  double per_flux = 1 / (4 * PI * s1 * s1) - 1 / (2 * PI * (s1 * s1 + s2 * s2));
  *noise = sky_noise * std::sqrt(square) / per_flux;
  return sum / per_flux;
}

// The unsaturated star of `stars` nearest (x, y) within the reach, no wider than a star of that
// frame's seeing `fwhm_px` (else a galaxy); null when none.
const CameraStar* star_under(const std::vector<CameraStar>& stars, double x, double y, double fwhm_px,
                             const ClassifyOptions& options) {
  const CameraStar* best = nullptr;
  double reach = std::max(LEAST_REACH_PX, STAR_REACH_FWHM * options.fwhm_px), best_distance = reach;
  for (const CameraStar& s : stars) {
    double d = std::hypot(s.x - x, s.y - y);
    if (d > best_distance || s.saturated || s.fwhm_px > options.most_star_width * fwhm_px) continue;
    best = &s;
    best_distance = d;
  }
  return best;
}

// Each pixel's noise in the difference, from the noise model fitted on it: a faint change's width is
// fitted with its own light's noise weighed in, not as if the sky's were everywhere.
CameraImage difference_pixel_noise(const DifferenceImage& d, const CameraImage& reference,
                                   const CameraImage& source, double factor) {
  CameraImage noise = d.pixels;
  std::vector<float> row_noise(static_cast<size_t>(noise.width));
  for (int y = 0; y < noise.height; ++y) {
    background_row(d.sky, y, nullptr, row_noise.data());
    for (int x = 0; x < noise.width; ++x) {
      size_t i = static_cast<size_t>(y) * noise.width + x;
      if (!std::isfinite(noise.pixels[i])) continue;
      double light = difference_light(reference.pixels[i], static_cast<float>(factor * source.pixels[i]));
      noise.pixels[i] = static_cast<float>(std::sqrt(difference_variance(d.noise, row_noise[x], light)));
    }
  }
  return noise;
}

double magnitudes(double to, double from) {
  return to > 0 && from > 0 ? -2.5 * std::log10(to / from) : std::nan("");
}

}  // namespace

double point_light(const CameraImage& image, double x, double y, double fwhm_px, double sky_noise,
                   double* noise, PointBackground background) {
  // A star of the seeing at (x, y) on a plane or a curved surface, fitted by least squares: a galaxy's
  // light under a star is that surface, its knots and arms at most a little of the star.
  constexpr int MOST_TERMS = 7;
  const int terms = background == PointBackground::None ? 1 : background == PointBackground::Plane ? 4 : 7;
  const double sigma = fwhm_px / FWHM_PER_SIGMA,
               reach = (background == PointBackground::Curved ? CURVED_REACH_FWHM : FIT_REACH_FWHM) * fwhm_px;
  const int half = static_cast<int>(std::ceil(reach));
  double a[MOST_TERMS][MOST_TERMS] = {}, b[MOST_TERMS] = {};
  int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  // By the frame's edge the fit takes the pixels inside it, while they hold most of the star's light.
  double light_inside = 0;
  for (int py = y0 - half; py <= y0 + half; ++py)
    for (int px = x0 - half; px <= x0 + half; ++px) {
      double dx = px - x, dy = py - y;
      if (dx * dx + dy * dy > reach * reach) continue;
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      float v = image.pixels[static_cast<size_t>(py) * image.width + px];
      if (!std::isfinite(v)) continue;
      light_inside += std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma)) / (2 * PI * sigma * sigma);
      double u = dx / reach, t = dy / reach;
      double f[MOST_TERMS] = {
          std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma)) / (2 * PI * sigma * sigma),
          1,
          u,
          t,
          u * u,
          t * t,
          u * t};
      for (int i = 0; i < terms; ++i) {
        b[i] += f[i] * v;
        for (int j = 0; j < terms; ++j) a[i][j] += f[i] * f[j];
      }
    }
  if (light_inside < LEAST_LIGHT_INSIDE) return std::nan("");
  // Gauss-Jordan on the normal equations, with the inverse's first column for the noise.
  double inv[MOST_TERMS][MOST_TERMS] = {};
  for (int i = 0; i < terms; ++i) inv[i][i] = 1;
  for (int c = 0; c < terms; ++c) {
    int pivot = c;
    for (int r = c + 1; r < terms; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-300) return std::nan("");
    for (int k = 0; k < terms; ++k) {
      std::swap(a[c][k], a[pivot][k]);
      std::swap(inv[c][k], inv[pivot][k]);
    }
    std::swap(b[c], b[pivot]);
    double d = a[c][c];
    for (int k = 0; k < terms; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    b[c] /= d;
    for (int r = 0; r < terms; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      for (int k = 0; k < terms; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
      b[r] -= f * b[c];
    }
  }
  if (noise) *noise = sky_noise * std::sqrt(std::max(0.0, inv[0][0]));
  return b[0];
}

std::vector<Change> classify_changes(const std::vector<DifferencePeak>& peaks, const DifferenceImage& d,
                                     const CameraImage& reference, const CameraImage& source, double factor,
                                     const std::vector<CameraStar>& reference_stars,
                                     const std::vector<CameraStar>& source_stars,
                                     const ClassifyOptions& options, ClassifyCounts* counts) {
  const double sigma = options.fwhm_px / FWHM_PER_SIGMA;
  const CameraImage pixel_noise = difference_pixel_noise(d, reference, source, factor);
  std::vector<Candidate> all;
  for (const DifferencePeak& p : peaks) {
    Candidate c{p};
    if (std::fabs(p.flux) >= options.min_snr * p.flux_noise)
      c.width = fitted_width(d.pixels, p.x, p.y, p.flux > 0 ? 1 : -1, options.fwhm_px, false, &pixel_noise);
    all.push_back(c);
  }
  auto sharp = [&](const Candidate& c) { return c.width > 0 && c.width < options.least_width_px; };
  std::vector<Change> changes;
  // Peak-trough pairs, closest first, fitted as movers.
  struct Link {
    double apart;
    size_t trough, peak;
  };
  std::vector<Link> links;
  for (size_t t = 0; t < all.size(); ++t)
    for (size_t p = 0; p < all.size(); ++p) {
      if (!(all[t].peak.flux < 0) || !(all[p].peak.flux > 0)) continue;
      double apart = std::hypot(all[t].peak.x - all[p].peak.x, all[t].peak.y - all[p].peak.y);
      if (apart <= options.dipole_reach_fwhm * options.fwhm_px) links.push_back({apart, t, p});
    }
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.apart < b.apart; });
  for (const Link& link : links) {
    Candidate &gone = all[link.trough], &fresh = all[link.peak];
    if (gone.used || fresh.used) continue;
    // Lobes clear of each other are each as wide as a star: a hit beside a change is no end of it.
    if (link.apart >= DISTINCT_LOBES_FWHM * options.fwhm_px && (sharp(gone) || sharp(fresh))) continue;
    // The object as the Reference shows it near the trough, and as the Source shows it near the peak.
    // Each from its lobe; but from the middle of the pair a blend or a galaxy gives one centre in both.
    double x1 = gone.peak.x, y1 = gone.peak.y, x2 = fresh.peak.x, y2 = fresh.peak.y, f1 = 0, f2 = 0;
    double mx1 = (x1 + x2) / 2, my1 = (y1 + y2) / 2, mx2 = mx1, my2 = my1;
    // Where the frames' light is too structured for a centre (a galaxy's arms), the lobes' places stand
    // until the difference refines them.
    bool centred =
        star_moments(reference, sigma, &x1, &y1, &f1) && star_moments(source, sigma, &x2, &y2, &f2);
    // A centre far from its lobe is a neighbour's.
    if (centred && (std::hypot(x1 - gone.peak.x, y1 - gone.peak.y) > options.fwhm_px ||
                    std::hypot(x2 - fresh.peak.x, y2 - fresh.peak.y) > options.fwhm_px))
      continue;
    if (!centred) x1 = gone.peak.x, y1 = gone.peak.y, x2 = fresh.peak.x, y2 = fresh.peak.y;
    bool one_centre = centred && star_moments(reference, sigma, &mx1, &my1, &f1) &&
                      star_moments(source, sigma, &mx2, &my2, &f2) &&
                      std::hypot(mx2 - mx1, my2 - my1) < options.least_move_px;
    // Like light in both lobes: one object, not a star that changed beside another.
    double light1 = -gone.peak.flux, light2 = fresh.peak.flux;
    if (!(light2 / light1 >= options.least_flux_ratio && light1 / light2 >= options.least_flux_ratio))
      continue;
    double moved = one_centre ? 0.0 : std::hypot(x2 - x1, y2 - y1);
    if (moved >= REFINE_LEAST_FWHM * options.fwhm_px) {
      double rx1 = x1, ry1 = y1, rx2 = x2, ry2 = y2;
      refine_on_difference(d.pixels, sigma, &rx1, &ry1, &rx2, &ry2);
      if (std::hypot(rx1 - x1, ry1 - y1) < options.fwhm_px &&
          std::hypot(rx2 - x2, ry2 - y2) < options.fwhm_px) {
        x1 = rx1, y1 = ry1, x2 = rx2, y2 = ry2;
        moved = std::hypot(x2 - x1, y2 - y1);
      }
    }
    // An object that moved by a seeing width or more left its first place, and was not at its second.
    const CameraStar* stayed = star_under(source_stars, x1, y1, options.source_fwhm_px, options);
    const CameraStar* was_there = star_under(reference_stars, x2, y2, options.reference_fwhm_px, options);
    if ((moved >= options.fwhm_px || !centred) && ((stayed && factor * stayed->flux > LEFT_PART * light1) ||
                                                   (was_there && was_there->flux > LEFT_PART * light2)))
      continue;
    // Lobes the frames could not centre are a mover only when clearly apart.
    if (!centred && moved < UNCENTRED_LEAST_FWHM * options.fwhm_px) continue;
    gone.used = fresh.used = true;
    double snr = std::min(-gone.peak.flux / gone.peak.flux_noise, fresh.peak.flux / fresh.peak.flux_noise);
    if (moved < options.least_move_px) {
      ++counts->small_dipoles;
      continue;
    }
    if (snr >= options.min_snr)
      changes.push_back({ChangeKind::Moving, x1, y1, x2, y2, magnitudes(light2, light1), snr});
  }
  // The rest by the point light under them.
  struct Lone {
    Change change;        // as it would be listed
    DifferencePeak peak;  // as found
    bool appeared;        // new or gone rather than brighter or fainter
    bool weak_star;       // the star under it stands only out of a galaxy's structure
    bool found_star;      // the star under it is one the frame's star finder found
  };
  std::vector<Lone> troughs, crests;
  for (const Candidate& c : all) {
    if (c.used) continue;
    const DifferencePeak& p = c.peak;
    double snr = std::fabs(p.flux) / p.flux_noise;
    if (sharp(c)) {
      ++counts->sharp;
      continue;
    }
    const bool rise = p.flux > 0;
    bool weak_star = false;
    const CameraImage& before = rise ? reference : source;
    double scale = rise ? 1.0 : factor;
    // A star of the frame before the change, as that frame's own star finder saw it, lies under it.
    const CameraStar* below = rise ? star_under(reference_stars, p.x, p.y, options.reference_fwhm_px, options)
                                   : star_under(source_stars, p.x, p.y, options.source_fwhm_px, options);
    double under = below ? scale * below->flux : 0.0;
    bool star = below && under >= options.star_part * std::fabs(p.flux);
    const bool found_star = star;
    if (!star) {
      // A faint star beside a bright one is no peak of its own for the star finder: a star of the seeing
      // fitted there over a sloping plane, and no wider than a star, is one too.
      double fit_noise = 0, cx = p.x, cy = p.y, width = 0;
      double fitted = scale * point_light(before, p.x, p.y, options.fwhm_px, d.noise.sky_noise, &fit_noise);
      star = fitted >= options.star_part * std::fabs(p.flux) && fitted >= options.star_snr * fit_noise &&
             star_moments(before, sigma, &cx, &cy, &width) &&
             width <= options.most_star_width * options.fwhm_px;
      if (star) under = fitted;
    }
    if (!star) {
      // On a galaxy's structure neither holds: the light that stands out of the frame blurred wider.
      double dog_noise = 0,
             dog = scale * standing_light(before, p.x, p.y, options.fwhm_px, d.noise.sky_noise, &dog_noise);
      star = dog >= options.star_part * std::fabs(p.flux) && dog >= options.star_snr * dog_noise;
      weak_star = star;
      if (star) under = dog;
    }
    if (!star) {
      // A star on a galaxy's arm or beside its core, where the light curves under it.
      double curved_noise = 0,
             curved = scale * point_light(before, p.x, p.y, options.fwhm_px, d.noise.sky_noise, &curved_noise,
                                          PointBackground::Curved);
      // The wing of a brighter star beside it curves too: then this fit says nothing.
      const std::vector<CameraStar>& stars = rise ? reference_stars : source_stars;
      bool beside_brighter = false;
      for (const CameraStar& s : stars) {
        double apart_fwhm = std::hypot(s.x - p.x, s.y - p.y) / options.fwhm_px;
        beside_brighter = beside_brighter || (apart_fwhm > STAR_REACH_FWHM && apart_fwhm < WING_REACH_FWHM &&
                                              scale * s.flux > WING_LIGHT * curved * apart_fwhm * apart_fwhm);
      }
      star = !beside_brighter && curved >= CURVED_STAR_PART * std::fabs(p.flux) &&
             curved >= options.star_snr * curved_noise;
      weak_star = star;
      if (star) under = curved;
    }
    // Light under it far wider than a star (a Gaussian fitted over a sloping plane) is a galaxy's core or
    // arm, not a star its finder missed: a supernova there is new. Its light is still known only as well
    // as a star's, and it pairs as a star that stands only out of a galaxy's structure.
    const bool on_galaxy =
        star && !found_star &&
        fitted_width(before, p.x, p.y, 1, options.fwhm_px, true) > GALAXY_WIDTH_PART * options.fwhm_px;
    weak_star = weak_star || on_galaxy;
    Lone lone{
        {rise ? ChangeKind::New : ChangeKind::Gone, p.x, p.y, std::nan(""), std::nan(""), std::nan(""), snr},
        p,
        !star,
        weak_star,
        found_star};
    double was = rise ? under : under - p.flux, is = rise ? under + p.flux : under;
    // The light there is known only so well: a star's to the scatter of the stars' photometry, the
    // smooth light of a galaxy better.
    double star_light = std::max(0.0, std::max(was, is));
    double covered =
        scale * point_light(before, p.x, p.y, options.fwhm_px, 0, nullptr, PointBackground::None);
    double smooth = std::max(0.0, covered - star_light);
    // On a galaxy's bright core or arm a misjudged scale leaves a residual as wide as that light; a change
    // no wider than the seeing there is a point source of its own, and the smooth light scatters into it
    // less.
    if ((!star || on_galaxy) && covered >= BRIGHT_LIGHT_NOISES * p.flux_noise && c.width > 0 &&
        c.width <= POINT_WIDTH_PART * options.fwhm_px) {
      smooth *= POINT_SMOOTH_PART;
    }
    lone.change.snr = std::fabs(p.flux) /
                      std::sqrt(p.flux_noise * p.flux_noise + std::pow(options.flux_scatter * star_light, 2) +
                                std::pow(SMOOTH_SCATTER_PART * options.flux_scatter * smooth, 2));
    if (star && !on_galaxy) {
      lone.change.kind = rise ? ChangeKind::Brighter : ChangeKind::Fainter;
      lone.change.dmag = magnitudes(is, was);
    }
    (rise ? crests : troughs).push_back(lone);
  }
  // A trough and a crest of like flux within the largest move, one of them an object seen in one
  // frame only, are an object that moved: gone and new ones first, then the closest and likest first.
  struct Pair {
    bool mixed;   // one side is a star that changed
    double cost;  // how far apart over the largest move, plus how unlike their light (log of the ratio)
    size_t t, c;  // indices into troughs and crests
  };
  std::vector<Pair> pairs;
  for (size_t t = 0; t < troughs.size(); ++t)
    for (size_t c = 0; c < crests.size(); ++c) {
      const Lone &a = troughs[t], &b = crests[c];
      // A star fitted only over a galaxy's structure may be a knot of it: such a one and one the
      // star finder did not find either are one object that moved as well as a gone and a new one are.
      if (!a.appeared && !b.appeared && !(a.weak_star && !b.found_star) && !(b.weak_star && !a.found_star))
        continue;
      double ratio = b.peak.flux / -a.peak.flux;
      double apart = std::hypot(a.peak.x - b.peak.x, a.peak.y - b.peak.y);
      if (apart <= options.max_move_px && ratio >= options.least_flux_ratio &&
          ratio <= 1 / options.least_flux_ratio)
        pairs.push_back(
            {!(a.appeared && b.appeared), apart / options.max_move_px + std::fabs(std::log(ratio)), t, c});
    }
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.mixed != b.mixed ? b.mixed : a.cost < b.cost; });
  std::vector<char> trough_used(troughs.size(), 0), crest_used(crests.size(), 0);
  for (const Pair& pair : pairs) {
    if (trough_used[pair.t] || crest_used[pair.c]) continue;
    const DifferencePeak &a = troughs[pair.t].peak, &b = crests[pair.c].peak;
    double snr = std::min(-a.flux / a.flux_noise, b.flux / b.flux_noise);
    if (snr < options.min_snr) continue;
    trough_used[pair.t] = crest_used[pair.c] = 1;
    changes.push_back({ChangeKind::Moving, a.x, a.y, b.x, b.y, magnitudes(b.flux, -a.flux), snr});
  }
  for (size_t t = 0; t < troughs.size(); ++t)
    if (!trough_used[t] && troughs[t].change.snr >= options.min_snr) changes.push_back(troughs[t].change);
  for (size_t c = 0; c < crests.size(); ++c)
    if (!crest_used[c] && crests[c].change.snr >= options.min_snr) changes.push_back(crests[c].change);
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.snr > b.snr; });
  return changes;
}
