#include "tools/kestrova_tool/camera_find.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/difference_detection.h"
#include "tools/kestrova_tool/frame_resampling.h"
#include "tools/kestrova_tool/photometric_scale.h"
#include "tools/kestrova_tool/registration_refinement.h"
#include "tools/kestrova_tool/seeing_blur.h"
#include "tools/kestrova_tool/sharp_pixels.h"
#include "tools/kestrova_tool/sky_background.h"

namespace {

constexpr double FIRST_FWHM_PX = 8.0;  // seeing guessed before any is measured
constexpr double SEEING_REACH = 2.0;  // widths measured with a weight of a seeing count up to this many of it
constexpr double FIRST_DETECT_SIGMA = 10;  // stars the seeing is first measured on
constexpr int REFINE_ROUNDS = 3;           // rounds of refining the registration on the frames' light
constexpr double MOST_REFINE_FWHM = 0.15;  // a refinement moves a corner this many matched seeings at most
constexpr size_t MOST_BLUR_STARS = 60;     // stars the matching blur is fitted on
constexpr int MOST_STARS = 2000;           // stars of each frame kept, brightest first
constexpr int SEEING_ROUNDS = 5;           // rounds of measuring the seeing at most
constexpr double SEEING_SETTLED =
    0.1;                             // the seeing has settled when a round changes it by less than this part
constexpr double MOST_FWHM_PX = 60;  // widest seeing taken
constexpr double SHARPEST_FWHM_PX = 1.5;  // no star is sharper: what is, is a hit, before the seeing is known
constexpr double SATURATED_PART = 0.02;   // a pixel within this part of the range below the top is saturated
constexpr int LEAST_TOP_PIXELS = 3;       // pixels at the top that show a frame saturates there
constexpr double SATURATED_REACH_FWHM = 3;  // candidates this near a saturated pixel are not judged
constexpr double EDGE_REACH_FWHM = 1;       // nor this near the Source's or the frame's edge
constexpr double LEAST_MAX_MOVE_PX = 60;    // the default largest move is at least this
constexpr double MAX_MOVE_PART = 1.0 / 40;  // ... and this part of width plus height
constexpr double STAR_WIDTH_PART = 1.3;     // matched sources this much wider than the seeing are galaxies
constexpr double HALF_REACH_FWHM = 1.5;     // a star's half-maximum area is counted this many FWHM about it
constexpr double SEEING_SNR = 20;           // stars the seeing of the matched frames is measured on
constexpr double LEAST_WIDTH_PART = 0.6;    // changes narrower than this part of the seeing are hits
constexpr double BLUR_WIDTH_PART = 1.15;    // ... and so are those no wider than this many blur widths
constexpr double MOST_WIDTH_PART = 0.85;    // ... up to this part of the seeing
constexpr double LEAST_BLUR_PX = 0.2;       // blurs narrower than this are not made
constexpr double MOST_BLUR_PART = 1.2;      // the matching blur is sought up to this many times the seeing

using Prepared = PreparedFrame;

void prepare(CameraImage image, const HeaderValues& header, double seeing_guess_px, Prepared* out) {
  FrameReport& r = out->report;
  r.width = image.width;
  r.height = image.height;
  r.saturation = saturation_level(image, header, &r.saturation_given);
  out->saturated.assign(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) out->saturated[i] = image.pixels[i] >= r.saturation;
  out->sky = measure_background(image, BackgroundOptions{}, &out->saturated);
  subtract_background(out->sky, &image);
  r.sky = out->sky.global_level;
  r.noise = out->sky.global_noise;
  CameraStarOptions first;
  first.detect_sigma = FIRST_DETECT_SIGMA;
  first.fwhm_px = FIRST_FWHM_PX;
  first.most_stars = 300;
  // Hits sharper than the sharpest star are first taken out to measure on, and put back after: a
  // streak of a few pixels is as wide as a star and, where there are many, would pass for the seeing.
  std::vector<uint8_t> hits;
  std::vector<std::pair<size_t, float>> replaced;
  remove_sharp_pixels(&image, out->sky, SHARPEST_FWHM_PX, out->saturated, SharpPixelOptions{}, &hits,
                      &replaced);
  // The seeing by rounds: the filter and the moments' weight made for the width last measured.
  double seeing = seeing_guess_px > 0 ? std::min(seeing_guess_px, MOST_FWHM_PX) : FIRST_FWHM_PX;
  std::vector<CameraStar> bright;
  for (int round = 0; round < SEEING_ROUNDS; ++round) {
    first.fwhm_px = seeing;
    bright = find_camera_stars(image, out->sky, out->saturated, first);
    double measured = measure_seeing(bright, 20.0, SEEING_REACH * seeing);
    double next = measured > 0.5 ? measured : 2 * seeing;
    bool settled = std::fabs(next - seeing) < SEEING_SETTLED * seeing;
    seeing = std::min(next, MOST_FWHM_PX);
    if (settled) break;
  }
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) image.pixels[it->first] = it->second;
  hits = {};
  replaced = {};
  // The frame's own stars show how sharp a star can be.
  std::vector<std::pair<double, double>> places;
  for (const CameraStar& s : bright)
    if (!s.saturated && s.fwhm_px > 0.7 * seeing && s.fwhm_px < 1.5 * seeing) places.push_back({s.x, s.y});
  SharpPixelOptions sharp;
  measure_neighbour_ratios(image, places, &sharp.measured_ratio, &sharp.measured_pair);
  r.sharp_pixels = remove_sharp_pixels(&image, out->sky, seeing, out->saturated, sharp, &out->sharp);
  CameraStarOptions final_options;
  final_options.fwhm_px = seeing;
  final_options.most_stars = MOST_STARS;
  out->stars = find_camera_stars(image, out->sky, out->saturated, final_options);
  r.seeing_fwhm_px = seeing;
  r.stars = static_cast<int>(out->stars.size());
  for (const CameraStar& s : out->stars) r.saturated_stars += s.saturated;
  // The difference takes off its own smooth part: each frame's sky map would take a galaxy's light
  // differently in each, so only its median is taken off the frames.
  restore_background_variations(out->sky, &image);
  out->image = std::move(image);
}

// Sets every pixel within `reach` of a set pixel (a square about it): along the rows, then down the
// columns, the columns taken a row at a time (each column's nearest set pixel above and below).
void dilate(std::vector<uint8_t>* mask, int w, int h, int reach) {
  std::vector<uint8_t> line(w);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = mask->data() + static_cast<size_t>(y) * w;
    int last = -1000000;
    for (int x = 0; x < w; ++x) {
      if (row[x]) last = x;
      line[x] = x - last <= reach;
    }
    last = 1000000;
    for (int x = w - 1; x >= 0; --x) {
      if (row[x]) last = x;
      line[x] = line[x] || last - x <= reach;
    }
    std::copy(line.begin(), line.end(), row);
  }
  std::vector<uint8_t> out(mask->size());
  std::vector<int> above(w, -1000000), below(w, 1000000);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask->data() + static_cast<size_t>(y) * w;
    uint8_t* into = out.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (row[x]) above[x] = y;
      into[x] = y - above[x] <= reach;
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = mask->data() + static_cast<size_t>(y) * w;
    uint8_t* into = out.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (row[x]) below[x] = y;
      into[x] = into[x] || below[x] - y <= reach;
    }
  }
  mask->swap(out);
}

// Median width of the matched stars in one frame on the Reference's pixels.
double seeing_at(const CameraImage& image, const std::vector<std::pair<double, double>>& places,
                 double fwhm) {
  std::vector<double> widths;
  for (auto [x, y] : places) {
    double f = half_light_width(image, x, y, HALF_REACH_FWHM * fwhm + 2);
    if (f > 0) widths.push_back(f);
  }
  if (widths.empty()) return 0;
  std::nth_element(widths.begin(), widths.begin() + static_cast<long>(widths.size() / 2), widths.end());
  return widths[widths.size() / 2];
}

std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

CameraImage camera_image_of(const Picture& picture) {
  CameraImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    picture_row(picture, y, 0, picture.width, &image.pixels[static_cast<size_t>(y) * picture.width]);
  return image;
}

double saturation_level(const CameraImage& image, const HeaderValues& header, bool* given) {
  *given = false;
  auto keyword = header.find("SATURATE");
  if (keyword != header.end()) {
    char* end = nullptr;
    double value = std::strtod(keyword->second.c_str(), &end);
    if (end != keyword->second.c_str() && std::isfinite(value)) {
      *given = true;
      return value * (1 - SATURATED_PART);
    }
  }
  float top = -std::numeric_limits<float>::infinity(), bottom = std::numeric_limits<float>::infinity();
  for (float v : image.pixels)
    if (std::isfinite(v)) {
      top = std::max(top, v);
      bottom = std::min(bottom, v);
    }
  if (!std::isfinite(top)) return std::numeric_limits<double>::infinity();
  int at_top = 0;
  for (float v : image.pixels) at_top += v == top;
  if (at_top < LEAST_TOP_PIXELS) return std::numeric_limits<double>::infinity();
  return top - SATURATED_PART * (top - bottom);
}

bool find_camera_changes(CameraImage reference_in, const HeaderValues& reference_header,
                         CameraImage source_in, const HeaderValues& source_header,
                         const CameraFindOptions& options, CameraFind* found, std::string* error) {
  const int w = reference_in.width, h = reference_in.height;
  if (options.keep_frames) found->reference = reference_in;
  Prepared ref, src;
  {
    std::thread other([&] { prepare(std::move(source_in), source_header, 0, &src); });
    prepare(std::move(reference_in), reference_header, 0, &ref);
    other.join();
  }
  found->frames[0] = ref.report;
  found->frames[1] = src.report;
  found->reference_stars = ref.stars;
  remove_common_hot_pixels(
      &ref.image, ref.sky, &ref.sharp, &src.image, src.sky, &src.sharp,
      SharpPixelOptions{}.star_part *
          star_neighbour_ratio(std::max(ref.report.seeing_fwhm_px, src.report.seeing_fwhm_px)));
  RegistrationOptions registration_options;
  registration_options.match_radius_px = std::max(3.0, ref.report.seeing_fwhm_px);
  registration_options.reference_most_fwhm_px = STAR_WIDTH_PART * ref.report.seeing_fwhm_px;
  registration_options.source_most_fwhm_px = STAR_WIDTH_PART * src.report.seeing_fwhm_px;
  if (!register_frames(ref.stars, src.stars, registration_options, &found->registration)) {
    *error = "no match: " + registration_advice(ref.report.stars, src.report.stars,
                                                static_cast<int>(found->registration.pairs.size()), false);
    return false;
  }
  found->registered = true;
  const Similarity& mapping = found->registration.mapping;
  CameraImage source = resample_onto(src.image, mapping, w, h);
  // The Source's saturated and hot pixels, and its edge, on the Reference's pixels.
  std::vector<uint8_t> saturated = std::move(ref.saturated), hot(static_cast<size_t>(w) * h, 0);
  const bool same_size = src.image.width == w && src.image.height == h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ix, iy;
      map_to_nearest_pixel(mapping, x, y, &ix, &iy);
      size_t i = static_cast<size_t>(y) * w + x;
      if (ix >= 0 && iy >= 0 && ix < src.image.width && iy < src.image.height) {
        size_t j = static_cast<size_t>(iy) * src.image.width + ix;
        if (src.saturated[j]) saturated[i] = 1;
        if (same_size && src.sharp[j] && ref.sharp[j]) hot[i] = 1;
      }
      if (same_size && ref.sharp[i] && src.sharp[i]) hot[i] = 1;
    }
  if (same_size)
    for (size_t i = 0; i < ref.sharp.size(); ++i) found->hot_pixels += ref.sharp[i] && src.sharp[i];
  // The frames' own masks have been taken onto the Reference's pixels.
  ref.sharp = {};
  src.sharp = {};
  src.saturated = {};
  // The Source's stars on the Reference's pixels.
  std::vector<CameraStar> source_stars = src.stars;
  for (CameraStar& star : source_stars) {
    double dx = star.x - mapping.shift_x, dy = star.y - mapping.shift_y,
           n = mapping.a * mapping.a + mapping.b * mapping.b;
    star.x = (mapping.a * dx + mapping.b * dy) / n;
    star.y = (-mapping.b * dx + mapping.a * dy) / n;
    star.fwhm_px /= similarity_scale(mapping);
  }
  // Matched unsaturated stars: the seeing of both on the Reference's pixels, and the photometric scale.
  std::vector<std::pair<double, double>> places, bright;
  for (auto [i, j] : found->registration.pairs) {
    const CameraStar& s = ref.stars[i];
    if (s.saturated) continue;
    places.push_back({s.x, s.y});
    if (s.flux >= SEEING_SNR * s.flux_noise && s.fwhm_px <= STAR_WIDTH_PART * found->frames[0].seeing_fwhm_px)
      bright.push_back({s.x, s.y});
  }
  if (bright.size() < 5) bright = places;
  // The blur is fitted on stars taken evenly through them.
  if (bright.size() > MOST_BLUR_STARS) {
    std::vector<std::pair<double, double>> even;
    for (size_t k = 0; k < MOST_BLUR_STARS; ++k) even.push_back(bright[k * bright.size() / MOST_BLUR_STARS]);
    bright = even;
  }
  double guess = std::max(found->frames[0].seeing_fwhm_px, found->frames[1].seeing_fwhm_px);
  double ref_fwhm = seeing_at(ref.image, bright, guess), src_fwhm = seeing_at(source, bright, guess);
  if (!(ref_fwhm > 0)) ref_fwhm = found->frames[0].seeing_fwhm_px;
  if (!(src_fwhm > 0)) src_fwhm = found->frames[1].seeing_fwhm_px / similarity_scale(mapping);
  // The blur that matches the seeing, fitted on the stars themselves (the widths only guide it), to
  // whichever frame it fits better.
  double misfit_ref = 1, misfit_src = 1, reach = HALF_REACH_FWHM * std::max(ref_fwhm, src_fwhm);
  double most = std::max(LEAST_BLUR_PX, MOST_BLUR_PART * std::max(ref_fwhm, src_fwhm) / FWHM_PER_SIGMA);
  double blur_ref = fit_matching_sigma(ref.image, source, bright, reach, most, &misfit_ref);
  double blur_src = fit_matching_sigma(source, ref.image, bright, reach, most, &misfit_src);
  bool blur_reference = misfit_ref <= misfit_src;
  double blur = blur_reference ? blur_ref : blur_src;
  if (bright.empty()) {
    blur_reference = ref_fwhm < src_fwhm;
    blur = matching_sigma(std::min(ref_fwhm, src_fwhm), std::max(ref_fwhm, src_fwhm));
  }
  if (blur >= LEAST_BLUR_PX) blur_separable(blur_reference ? &ref.image : &source, gaussian_kernel(blur));
  double sharp_fwhm = blur_reference ? ref_fwhm : src_fwhm, broad_fwhm = blur_reference ? src_fwhm : ref_fwhm;
  double broad =
      bright.empty() ? std::max(broad_fwhm, sharp_fwhm) : std::hypot(sharp_fwhm, blur * FWHM_PER_SIGMA);
  found->matched_fwhm_px = broad;
  PhotometricScale scale;
  if (measure_photometric_scale(ref.image, source, places, broad, PhotometricOptions{}, &scale)) {
    found->scale_factor = scale.factor;
    found->sky_offset = scale.offset;
    found->scale_stars = scale.stars;
  }
  // The registration refined on the frames' light, the Source resampled and blurred anew. A refinement
  // is kept only when the difference it leaves, the frames' brightness, sky and seeing fitted, is smaller.
  const double noise = std::hypot(found->frames[0].noise, found->scale_factor * found->frames[1].noise);
  Similarity refined = found->registration.mapping;
  double misfit = 0;
  // The step is linear in the error while it is well under the seeing's width.
  RefinementOptions refinement;
  refinement.most_shift_px = std::max(refinement.most_shift_px, MOST_REFINE_FWHM * broad);
  bool proposed = refine_registration(ref.image, source, found->scale_factor, noise, saturated, refinement,
                                      &refined, &misfit);
  for (int round = 0; proposed && round < REFINE_ROUNDS; ++round) {
    CameraImage moved = resample_onto(src.image, refined, w, h);
    if (!blur_reference && blur >= LEAST_BLUR_PX) blur_separable(&moved, gaussian_kernel(blur));
    Similarity next = refined;
    double moved_misfit = std::numeric_limits<double>::infinity();
    proposed = refine_registration(ref.image, moved, found->scale_factor, noise, saturated, refinement, &next,
                                   &moved_misfit);
    if (!(moved_misfit < misfit)) break;
    misfit = moved_misfit;
    found->registration.mapping = refined;
    source = std::move(moved);
    refined = next;
  }
  src = Prepared{};
  DifferenceOptions difference_options;
  difference_options.fwhm_px = broad;
  difference_options.place_at_flux_top = true;
  DifferenceImage difference = make_difference(ref.image, source, found->scale_factor, difference_options);
  // Where candidates are not judged: saturated stars, the Source's edge, hot pixels.
  std::vector<uint8_t> edge(static_cast<size_t>(w) * h, 0);
  for (size_t i = 0; i < edge.size(); ++i) edge[i] = !std::isfinite(difference.pixels.pixels[i]);
  // ... and within a seeing width of the frame's own edge, where too little of a star is inside it.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) edge[static_cast<size_t>(y) * w + x] = 1;
  dilate(&saturated, w, h, static_cast<int>(std::ceil(SATURATED_REACH_FWHM * broad)));
  dilate(&edge, w, h, static_cast<int>(std::ceil(EDGE_REACH_FWHM * broad)));
  dilate(&hot, w, h, 1);
  std::vector<uint8_t> mask(edge.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = saturated[i] || edge[i] || hot[i];
  int masked = 0;
  std::vector<DifferencePeak> peaks = find_difference_peaks(difference, mask, difference_options, &masked);
  found->masked_saturated = masked;
  ClassifyOptions classify;
  classify.fwhm_px = broad;
  classify.min_snr = options.min_snr;
  // A hit left in the blurred frame is as wide as the blur; a star is wider.
  classify.least_width_px = std::min(
      MOST_WIDTH_PART * broad, std::max(LEAST_WIDTH_PART * broad, BLUR_WIDTH_PART * blur * FWHM_PER_SIGMA));
  classify.flux_scatter = std::max(classify.flux_scatter, scale.scatter);
  classify.max_move_px =
      options.max_move_px > 0 ? options.max_move_px : std::max(LEAST_MAX_MOVE_PX, MAX_MOVE_PART * (w + h));
  classify.least_move_px = std::max(0.25 * broad, 2 * found->registration.residual_px);
  found->max_move_px = classify.max_move_px;
  classify.reference_fwhm_px = found->frames[0].seeing_fwhm_px;
  classify.source_fwhm_px = found->frames[1].seeing_fwhm_px / similarity_scale(mapping);
  found->changes = classify_changes(peaks, difference, ref.image, source, found->scale_factor, ref.stars,
                                    source_stars, classify, &found->counts);
  // The faintest change at snr 5 on the sky.
  std::vector<float> noises;
  for (size_t i = 0; i < difference.filtered_noise.pixels.size(); i += 97)
    if (std::isfinite(difference.filtered_noise.pixels[i]) && !mask[i])
      noises.push_back(difference.filtered_noise.pixels[i]);
  if (!noises.empty()) {
    std::nth_element(noises.begin(), noises.begin() + static_cast<long>(noises.size() / 2), noises.end());
    found->faintest_change = 5 * noises[noises.size() / 2];
    std::vector<double> lights;
    for (auto [x, y] : places) {
      double light = point_light(ref.image, x, y, broad, 0, nullptr);
      if (light > 0) lights.push_back(light);
    }
    if (!lights.empty()) {
      std::nth_element(lights.begin(), lights.begin() + static_cast<long>(lights.size() / 2), lights.end());
      found->faintest_mag = -2.5 * std::log10(found->faintest_change / lights[lights.size() / 2]);
    }
  }
  if (options.keep_frames) {
    found->matched_source = std::move(source);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float& v = found->matched_source.pixels[static_cast<size_t>(y) * w + x];
        v = static_cast<float>(found->scale_factor * v + ref.sky.global_level);
      }
    }
  }
  return true;
}

std::string camera_find_summary(const CameraFind& f) {
  std::string text;
  const char* names[2] = {"Reference", "Source"};
  for (int i = 0; i < 2; ++i) {
    const FrameReport& r = f.frames[i];
    text += std::string(names[i]) + ": " + std::to_string(r.width) + " x " + std::to_string(r.height) + ", " +
            std::to_string(r.stars) + " stars (" + std::to_string(r.saturated_stars) +
            " saturated, not judged), seeing " + number("%.2f", r.seeing_fwhm_px) + " px FWHM, sky " +
            number("%.1f", r.sky) + ", noise " + number("%.2f", r.noise) + ", saturation " +
            (std::isfinite(r.saturation)
                 ? number("%.0f", r.saturation) + (r.saturation_given ? " (SATURATE)" : " (top of the data)")
                 : std::string("none seen")) +
            ", " + std::to_string(r.sharp_pixels) + " sharp pixels taken out\n";
  }
  if (!f.registered) return text;
  const Registration& g = f.registration;
  text += "matched " + std::to_string(g.pairs.size()) + " stars: Source = Reference turned " +
          number("%.3f", similarity_angle_deg(g.mapping)) + " deg, scaled " +
          number("%.5f", similarity_scale(g.mapping)) + ", shifted " + number("%.2f", g.mapping.shift_x) +
          " " + number("%.2f", g.mapping.shift_y) + " px; residual " + number("%.3f", g.residual_px) +
          " px\n";
  text += "seeing matched to " + number("%.2f", f.matched_fwhm_px) + " px FWHM; Source scaled by " +
          number("%.4f", f.scale_factor) + " from " + std::to_string(f.scale_stars) + " stars; " +
          std::to_string(f.hot_pixels) + " hot pixels in both frames\n";
  text += (f.faintest_change > 0 && std::isfinite(f.faintest_mag)
               ? "a change of " + number("%.0f", f.faintest_change) + " (" + number("%.1f", f.faintest_mag) +
                     " mag below the median matched star) reaches snr 5; "
               : std::string("the difference has no noise (the same frame twice?); ")) +
          std::to_string(f.masked_saturated) +
          " candidates on saturated stars or the edge not judged; movers paired up to " +
          number("%.0f", f.max_move_px) + " px\n";
  if (f.counts.small_dipoles)
    text +=
        std::to_string(f.counts.small_dipoles) + " stars shifted by less than a mover moves were left out\n";
  if (f.counts.sharp)
    text += std::to_string(f.counts.sharp) + " changes sharper than a star (cosmic-ray hits) were left out\n";
  text += std::to_string(f.changes.size()) + " changes listed\n";
  if (f.changes.empty())
    text +=
        "nothing found: try --min-snr 4 for fainter changes, a longer exposure or frames of better seeing; "
        "check the match above\n";
  return text;
}

void prepare_camera_frame(CameraImage image, const HeaderValues& header, PreparedFrame* out,
                          double seeing_guess_px) {
  prepare(std::move(image), header, seeing_guess_px, out);
}

void dilate_mask(std::vector<uint8_t>* mask, int width, int height, int reach_px) {
  dilate(mask, width, height, reach_px);
}

double matched_stars_seeing(const CameraImage& image, const std::vector<std::pair<double, double>>& places,
                            double fwhm_px) {
  return seeing_at(image, places, fwhm_px);
}
