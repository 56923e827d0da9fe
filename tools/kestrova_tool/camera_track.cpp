#include "tools/kestrova_tool/camera_track.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "tools/kestrova_tool/difference_detection.h"
#include "tools/kestrova_tool/frame_resampling.h"
#include "tools/kestrova_tool/moving_stamp_fit.h"
#include "tools/kestrova_tool/packed_frames.h"
#include "tools/kestrova_tool/photometric_scale.h"
#include "tools/kestrova_tool/seeing_blur.h"
#include "tools/kestrova_tool/static_sky.h"

namespace {

constexpr int WORKERS = 2;                   // threads frames are shared among
constexpr double STAR_WIDTH_PART = 1.3;      // stars this much wider than the seeing are galaxies
constexpr double SEEING_SNR = 20;            // stars the seeing and the magnitude scale are measured on
constexpr int LEAST_PAIRS = 8;               // fewest stars a registration pairs
constexpr double LEAST_PAIRED_PART = 0.2;    // ... and at least this part of the fewer stars of the two
constexpr double MOST_RESIDUAL_PX = 0.5;     // largest residual of a registration, px
constexpr double MOST_RESIDUAL_FWHM = 0.25;  // ... or this part of the seeing when more
constexpr size_t MOST_SCALE_STARS = 200;    // brightest unsaturated stars the brightness scale is measured on
constexpr size_t MOST_MATCHING_STARS = 60;  // brightest stars the seeing is matched on
constexpr double SATURATED_REACH_FWHM = 3;  // detections this near a saturated pixel are not taken
constexpr double EDGE_REACH_FWHM = 2;       // nor this near a frame's edge
constexpr double LEAST_BLUR_PX = 0.2;       // blurs narrower than this are not made
constexpr double HALF_REACH_FWHM = 1.5;     // star stamps for matching the seeing reach this many FWHM
constexpr double MOST_BLUR_PART = 1.2;      // the matching blur is sought up to this many times the seeing
constexpr double SEARCH_FWHM = 0.5;         // a tracklet's peak is sought this many FWHM about its place
constexpr double MEASURED_SNR = 3;          // ... and counts as measured from this snr
constexpr double LEAST_MOTION_FWHM = 0.7;   // a tracklet moves at least this many FWHM over the sequence
constexpr double MOTION_SIGMAS = 3;         // ... and this many times its rate's error
constexpr double LEAST_DETECTED_PART = 0.5;  // a tracklet is detected in at least this part of its frames
constexpr double MOST_SCATTER = 4;           // samples scattering more than this many errors are no line
constexpr int SPREAD_STEP_PX = 3;  // the filtered difference's spread is sampled every this many pixels
constexpr int LIGHT_BINS = 6;      // bins of the static sky's light the spread is measured in
// Upper edges of the bins but the last, in the frames' pixel noise.
constexpr double LIGHT_EDGES[LIGHT_BINS - 1] = {2, 5, 15, 50, 200};
constexpr size_t LEAST_SPREAD_SAMPLES = 100;  // a bin with fewer samples takes the factor of the one below
constexpr double RATE_MARGIN = 1.2;           // motions this much faster than the fastest sought are linked
constexpr int SMOOTH_BOX_PX = 64;             // boxes of the difference's smooth part
constexpr int SMOOTH_STEP_PX = 3;             // ... each measured on every this many pixels
constexpr double OUTLIER_SIGMAS = 4;          // a sample this many errors off the fit is left out
constexpr int REFIT_ROUNDS = 2;               // rounds of measuring and fitting a tracklet again
constexpr double STAMP_MOTION_FWHM = 2;       // tracklets moving at most this many FWHM are fitted on stamps
constexpr double SAME_PLACE_FWHM = 0.5;       // stamp fits this near one another are one mover
constexpr double STAMP_LEAST_MOTION_FWHM = 0.4;  // a tracklet fitted on stamps moves at least this many FWHM
constexpr double STAMP_LEAST_DETECTOR_FWHM = 0.25;  // ... and on the detector this many
constexpr double CHECKED_MOTION_FWHM = 6;  // tracklets moving at most this many FWHM are checked on stamps
constexpr double STAMP_SLACK_FWHM = 0.2;   // a stamp fit moving this much further is left to the differences
constexpr double STAMP_MOST_RESIDUAL = 5;  // a fit leaving more than this many times the noise finds no mover
constexpr int NOISE_STEP_PX = 7;           // the registered frames' noise is sampled every this many pixels
constexpr double SEED_SLACK_FWHM = 1;      // ends of a slow mover this much further apart seed a fit
constexpr size_t MOST_SEEDS = 150;         // ... the strongest this many of them
constexpr double SEEN_FWHM = 0.75;         // a detection this near a stamp-fitted place sees it
constexpr int STAMP_LEAST_DETECTED = 2;    // a tracklet fitted on stamps is detected in this many frames
constexpr double STAMP_LEAST_SNR = 2.5;    // ... and its fitted flux is at least this many errors

// A frame on its way through the sequence.
struct Working {
  PreparedFrame measured;  // as measured; its image and masks let go once registered
  PackedFrame frame;       // on the earliest frame's pixels, then blurred and scaled (packed)
  std::vector<bool> bad;   // saturated (dilated), sharp and edge pixels on the earliest's pixels
  PackedFrame filtered;    // difference filtered for stars, as flux (packed)
  double noise_factor[LIGHT_BINS] = {};  // noise of `filtered` in each bin of the static sky's light
  double pixel_noise = 0;                // the frame's pixel noise the bins are counted in
  HeaderValues header;                   // as read
};

// Runs `job(i)` for i from 0 to count - 1 on the workers.
void share(int count, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> others;
  for (int k = 1; k < WORKERS; ++k) others.emplace_back(work);
  work();
  for (std::thread& t : others) t.join();
}

float sample_at(const PackedFrame& image, double x, double y) {
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  if (x0 < 0 || y0 < 0 || x0 + 1 >= image.width || y0 + 1 >= image.height) return std::nanf("");
  double fx = x - x0, fy = y - y0;
  const size_t i = static_cast<size_t>(y0) * image.width + x0, w = image.width;
  auto p = [&](size_t j) { return packed_value(image, j); };
  return static_cast<float>((1 - fy) * ((1 - fx) * p(i) + fx * p(i + 1)) +
                            fy * ((1 - fx) * p(i + w) + fx * p(i + w + 1)));
}

// The Source's saturated and sharp pixels on the earliest frame's pixels, with its edge.
std::vector<uint8_t> mapped_bad(const PreparedFrame& frame, const Similarity& mapping, int w, int h,
                                double fwhm) {
  std::vector<uint8_t> saturated(static_cast<size_t>(w) * h, 0), sharp(saturated.size(), 0),
      edge(saturated.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ix, iy;
      map_to_nearest_pixel(mapping, x, y, &ix, &iy);
      size_t i = static_cast<size_t>(y) * w + x;
      if (ix < 1 || iy < 1 || ix >= frame.image.width - 1 || iy >= frame.image.height - 1) {
        edge[i] = 1;
        continue;
      }
      size_t j = static_cast<size_t>(iy) * frame.image.width + ix;
      saturated[i] = frame.saturated[j];
      sharp[i] = frame.sharp[j];
    }
  dilate_mask(&saturated, w, h, static_cast<int>(std::ceil(SATURATED_REACH_FWHM * fwhm)));
  dilate_mask(&edge, w, h, static_cast<int>(std::ceil(EDGE_REACH_FWHM * fwhm)));
  dilate_mask(&sharp, w, h, 1);
  for (size_t i = 0; i < edge.size(); ++i) edge[i] = edge[i] || saturated[i] || sharp[i];
  return edge;
}

// Places of the earliest frame's compact bright unsaturated stars.
std::vector<std::pair<double, double>> bright_places(const PreparedFrame& first) {
  std::vector<std::pair<double, double>> places;
  for (const CameraStar& s : first.stars)
    if (!s.saturated && s.flux >= SEEING_SNR * s.flux_noise &&
        s.fwhm_px <= STAR_WIDTH_PART * first.report.seeing_fwhm_px)
      places.push_back({s.x, s.y});
  if (places.size() > MOST_MATCHING_STARS) places.resize(MOST_MATCHING_STARS);
  return places;
}

// Step 2, frame by frame: frame i registered onto the earliest frame `first` and resampled onto its
// pixels, its masks mapped there, and packed; a frame of another field left out.
void register_frame(int i, int first, std::vector<Working>* work, TrackRun* run) {
  TrackFrame& f = run->frames[i];
  Working& fw = (*work)[i];
  if (!f.used) return;
  const PreparedFrame& ref = (*work)[first].measured;
  const int w = ref.report.width, h = ref.report.height;
  auto let_go = [&] {
    fw.measured.image = CameraImage{};
    fw.measured.saturated = std::vector<uint8_t>();
    fw.measured.sharp = std::vector<uint8_t>();
  };
  if (i == first) {
    f.registration = Registration{};
    fw.bad = pack_mask(mapped_bad(fw.measured, Similarity{}, w, h, ref.report.seeing_fwhm_px));
    fw.frame = pack_frame(fw.measured.image);
    let_go();
    return;
  }
  RegistrationOptions options;
  options.match_radius_px = std::max(3.0, ref.report.seeing_fwhm_px);
  options.reference_most_fwhm_px = STAR_WIDTH_PART * ref.report.seeing_fwhm_px;
  options.source_most_fwhm_px = STAR_WIDTH_PART * f.report.seeing_fwhm_px;
  // A chance match of a few stars of another field is no registration: most stars pair, closely.
  const double least_pairs = std::max<double>(
      LEAST_PAIRS,
      LEAST_PAIRED_PART * static_cast<double>(std::min(ref.stars.size(), fw.measured.stars.size())));
  if (!register_frames(ref.stars, fw.measured.stars, options, &f.registration) ||
      static_cast<double>(f.registration.pairs.size()) < least_pairs ||
      f.registration.residual_px >
          std::max(MOST_RESIDUAL_PX, MOST_RESIDUAL_FWHM * ref.report.seeing_fwhm_px)) {
    f.used = false;
    f.skipped = "another field: no common stars with the earliest frame (" +
                registration_advice(ref.report.stars, f.report.stars,
                                    static_cast<int>(f.registration.pairs.size()), false) +
                ")";
    fw = Working{};
    return;
  }
  fw.bad = pack_mask(mapped_bad(fw.measured, f.registration.mapping, w, h, f.report.seeing_fwhm_px));
  fw.frame = pack_frame(resample_onto(fw.measured.image, f.registration.mapping, w, h));
  let_go();
}

// Steps 1 and 2: each frame read and measured, frames of another size left out, and registered
// (register_frame); two frames at a time, so beside the packed frames two are held whole. The
// earliest readable frame and the next are measured first, the others from the earliest's seeing
// (a night's seeing changes little, so its rounds settle sooner).
void prepare_frames(int count, const FrameLoader& load, std::vector<Working>* work, TrackRun* run) {
  int first = 0;
  CameraImage first_image;
  HeaderValues first_header;
  for (std::string error; first < count; ++first) {
    if (load(first, &first_image, &first_header, &error)) break;
    run->frames[first].skipped = error;
  }
  if (first == count) return;
  const int first_w = first_image.width, first_h = first_image.height;
  auto prepare_one = [&](int i, double seeing_guess_px) {
    CameraImage image;
    HeaderValues header;
    std::string error;
    TrackFrame& f = run->frames[i];
    if (i == first) {
      image = std::move(first_image);
      header = std::move(first_header);
    } else if (!load(i, &image, &header, &error)) {
      f.skipped = error;
      return;
    }
    if (image.width != first_w || image.height != first_h) {
      f.skipped = "another size (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
                  ", the sequence " + std::to_string(first_w) + " x " + std::to_string(first_h) + ")";
      return;
    }
    prepare_camera_frame(std::move(image), header, &(*work)[i].measured, seeing_guess_px);
    f.report = (*work)[i].measured.report;
    f.saturation = f.report.saturation;
    (*work)[i].header = std::move(header);
    f.used = true;
  };
  const int opening = std::min(count - first, WORKERS);
  share(opening, [&](int k) { prepare_one(first + k, 0); });
  share(opening, [&](int k) { register_frame(first + k, first, work, run); });
  const double guess = run->frames[first].report.seeing_fwhm_px;
  share(count - first - opening, [&](int k) {
    prepare_one(first + opening + k, guess);
    register_frame(first + opening + k, first, work, run);
  });
}

// Step 3: the seeing of each frame on the earliest's pixels, all blurred to the broadest, and scaled;
// each frame unpacked in turn, two at a time, beside the broadest frame and the blurred earliest.
void match_frames(std::vector<Working>* work, TrackRun* run) {
  const int first = run->used[0];
  std::vector<std::pair<double, double>> places = bright_places((*work)[first].measured);
  double guess = 0;
  for (int i : run->used) guess = std::max(guess, run->frames[i].report.seeing_fwhm_px);
  share(static_cast<int>(run->used.size()), [&](int k) {
    int i = run->used[k];
    double s = matched_stars_seeing(unpack_frame((*work)[i].frame), places, guess);
    run->frames[i].seeing_px = s > 0 ? s : run->frames[i].report.seeing_fwhm_px;
  });
  double broad = 0;
  for (int i : run->used) broad = std::max(broad, run->frames[i].seeing_px);
  run->fwhm_px = broad;
  // The blur that makes each frame's stars most like those of the broadest frame, fitted on the stars.
  int broadest = first;
  for (int i : run->used)
    if (run->frames[i].seeing_px >= run->frames[broadest].seeing_px) broadest = i;
  const CameraImage broad_image = unpack_frame((*work)[broadest].frame);
  auto blurred = [&](int i) {
    CameraImage image = i == broadest ? broad_image : unpack_frame((*work)[i].frame);
    if (i == broadest) return image;
    double misfit = 0;
    double blur = places.empty() ? matching_sigma(run->frames[i].seeing_px, broad)
                                 : fit_matching_sigma(image, broad_image, places, HALF_REACH_FWHM * broad,
                                                      MOST_BLUR_PART * broad / FWHM_PER_SIGMA, &misfit);
    if (blur >= LEAST_BLUR_PX) blur_separable(&image, gaussian_kernel(blur));
    return image;
  };
  const CameraImage ref = blurred(first);
  std::vector<std::pair<double, double>> all;
  for (const CameraStar& s : (*work)[first].measured.stars)
    if (!s.saturated && all.size() < MOST_SCALE_STARS) all.push_back({s.x, s.y});
  share(static_cast<int>(run->used.size()), [&](int k) {
    int i = run->used[k];
    if (i == first) return;
    CameraImage image = blurred(i);
    PhotometricScale scale;
    if (measure_photometric_scale(ref, image, all, broad, PhotometricOptions{}, &scale)) {
      run->frames[i].scale_factor = scale.factor;
      for (float& v : image.pixels) v = static_cast<float>(v * scale.factor);
    }
    (*work)[i].frame = pack_frame(image);
  });
  (*work)[first].frame = pack_frame(ref);
  // The median bright star is magnitude 0.
  std::vector<double> lights;
  PhotometricOptions p;
  for (auto [x, y] : places) {
    double light =
        aperture_light(ref, x, y, p.aperture_fwhm * broad, p.inner_fwhm * broad, p.outer_fwhm * broad);
    if (std::isfinite(light) && light > 0) lights.push_back(light);
  }
  if (!lights.empty()) {
    std::nth_element(lights.begin(), lights.begin() + static_cast<long>(lights.size() / 2), lights.end());
    run->star_flux = lights[lights.size() / 2];
  }
  for (const CameraStar& s : (*work)[first].measured.stars)
    run->star_lights.push_back(s.saturated ? std::nan("")
                                           : aperture_light(ref, s.x, s.y, p.aperture_fwhm * broad,
                                                            p.inner_fwhm * broad, p.outer_fwhm * broad));
}

// The filtered noise made true to the spread of the filtered difference, in bins of the static
// sky's light: a frame blurred to the broadest seeing has neighbouring pixels alike, which a
// difference's own sky noise does not see, and over stars what the frames leave of them counts.
int light_bin(float level, double pixel_noise) {
  int b = 0;
  while (b < LIGHT_BINS - 1 && level >= LIGHT_EDGES[b] * pixel_noise) ++b;
  return b;
}

double robust_spread(std::vector<float>* z) {
  auto middle = z->begin() + static_cast<long>(z->size() / 2);
  std::nth_element(z->begin(), middle, z->end());
  float m = *middle;
  for (float& v : *z) v = std::fabs(v - m);
  std::nth_element(z->begin(), middle, z->end());
  return 1.4826 * *middle;
}

void rescale_noise(const CameraImage& sky, double pixel_noise, DifferenceImage* d, double* factor) {
  std::vector<std::vector<float>> z(LIGHT_BINS);
  const int w = sky.width;
  for (int y = 0; y < sky.height; y += SPREAD_STEP_PX)
    for (int x = 0; x < w; x += SPREAD_STEP_PX) {
      size_t i = static_cast<size_t>(y) * w + x;
      float f = d->filtered.pixels[i], n = d->filtered_noise.pixels[i];
      if (std::isfinite(f) && n > 0 && std::isfinite(sky.pixels[i]))
        z[light_bin(sky.pixels[i], pixel_noise)].push_back(f / n);
    }
  double last = 1;
  for (int b = 0; b < LIGHT_BINS; ++b) {
    double spread = z[b].size() >= LEAST_SPREAD_SAMPLES ? robust_spread(&z[b]) : 0;
    factor[b] = spread > 0 ? spread : last;
    last = factor[b];
  }
  for (size_t i = 0; i < sky.pixels.size(); ++i)
    if (std::isfinite(sky.pixels[i]))
      d->filtered_noise.pixels[i] =
          static_cast<float>(d->filtered_noise.pixels[i] * factor[light_bin(sky.pixels[i], pixel_noise)]);
}

// The noise of frame `fw`'s filtered difference at (x, y); NaN off the frame or where the sky has no value.
double noise_at(const Working& fw, const CameraImage& sky, double x, double y) {
  int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
  if (ix < 0 || iy < 0 || ix >= sky.width || iy >= sky.height) return std::nan("");
  float level = sky.pixels[static_cast<size_t>(iy) * sky.width + ix];
  return std::isfinite(level) ? fw.noise_factor[light_bin(level, fw.pixel_noise)] : std::nan("");
}

// The place of a peak of the filtered difference within its pixel (x, y), by parabolas through
// it and its neighbours: the filtered light is smooth where its signal to noise need not be.
template <typename At>
void place_by_parabolas(int x, int y, int w, int h, At at, double* px, double* py) {
  *px = x;
  *py = y;
  if (x < 1 || y < 1 || x >= w - 1 || y >= h - 1) return;
  auto offset = [](double a, double b, double c) {
    double den = a - 2 * b + c;
    return std::isfinite(den) && den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
  };
  *px = x + offset(at(x - 1, y), at(x, y), at(x + 1, y));
  *py = y + offset(at(x, y - 1), at(x, y), at(x, y + 1));
}

void place_in_pixel(const CameraImage& filtered, int x, int y, double* px, double* py) {
  place_by_parabolas(
      x, y, filtered.width, filtered.height,
      [&](int ix, int iy) -> double {
        return filtered.pixels[static_cast<size_t>(iy) * filtered.width + ix];
      },
      px, py);
}

void place_in_pixel(const PackedFrame& filtered, int x, int y, double* px, double* py) {
  place_by_parabolas(
      x, y, filtered.width, filtered.height,
      [&](int ix, int iy) -> double {
        return packed_value(filtered, static_cast<size_t>(iy) * filtered.width + ix);
      },
      px, py);
}

// The median of every SMOOTH_STEP_PX-th pixel of each box of SMOOTH_BOX_PX, joined bilinearly
// between the box centres, taken off: what the sky changed between frames.
void take_off_smooth(CameraImage* image) {
  const int w = image->width, h = image->height;
  const int bx = std::max(1, w / SMOOTH_BOX_PX), by = std::max(1, h / SMOOTH_BOX_PX);
  std::vector<float> level(static_cast<size_t>(bx) * by, 0), values;
  for (int j = 0; j < by; ++j)
    for (int i = 0; i < bx; ++i) {
      values.clear();
      for (int y = j * h / by; y < (j + 1) * h / by; y += SMOOTH_STEP_PX)
        for (int x = i * w / bx; x < (i + 1) * w / bx; x += SMOOTH_STEP_PX) {
          float v = image->pixels[static_cast<size_t>(y) * w + x];
          if (std::isfinite(v)) values.push_back(v);
        }
      if (values.empty()) continue;
      auto middle = values.begin() + static_cast<long>(values.size() / 2);
      std::nth_element(values.begin(), middle, values.end());
      level[static_cast<size_t>(j) * bx + i] = *middle;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image->pixels[static_cast<size_t>(y) * w + x] -=
          static_cast<float>(grid_at_pixel(level, bx, by, w, h, x, y));
}

// The frame less the static sky and what stays smooth in that, filtered for stars of the seeing
// as their flux; the noise is set by rescale_noise.
DifferenceImage frame_difference(const CameraImage& sky, CameraImage frame, double fwhm_px) {
  DifferenceImage d;
  d.pixels = std::move(frame);
  for (size_t i = 0; i < d.pixels.pixels.size(); ++i) d.pixels.pixels[i] -= sky.pixels[i];
  take_off_smooth(&d.pixels);
  BlurKernel kernel = gaussian_kernel(fwhm_px / FWHM_PER_SIGMA);
  double sum1 = 0;
  for (float t : kernel.taps) sum1 += t * t;
  d.filter_sum_square = sum1 * sum1;
  d.filtered = d.pixels;
  blur_separable(&d.filtered, kernel);
  for (float& f : d.filtered.pixels) f = static_cast<float>(f / d.filter_sum_square);
  d.filtered_noise = d.filtered;
  for (float& n : d.filtered_noise.pixels) n = std::isfinite(n) ? 1.0f : n;
  return d;
}

// Steps 4 and 5: the static sky, and the detections on each frame's difference from it.
std::vector<TrackDetection> detect(std::vector<Working>* work, const TrackOptions& options, TrackRun* run) {
  std::vector<const PackedFrame*> frames;
  std::vector<double> noise;
  for (int i : run->used) {
    frames.push_back(&(*work)[i].frame);
    noise.push_back(run->frames[i].report.noise);
  }
  run->static_sky = make_static_sky(frames, noise, StaticSkyOptions{});
  const CameraImage& sky = run->static_sky;
  std::vector<std::vector<TrackDetection>> found(run->used.size());
  std::vector<double> sky_noise(run->used.size(), 0);
  share(static_cast<int>(run->used.size()), [&](int k) {
    Working& fw = (*work)[run->used[k]];
    DifferenceOptions d;
    d.fwhm_px = run->fwhm_px;
    d.detect_sigma = options.detect_snr;
    DifferenceImage difference = frame_difference(sky, unpack_frame(fw.frame), run->fwhm_px);
    fw.pixel_noise = run->frames[run->used[k]].report.noise;
    rescale_noise(sky, fw.pixel_noise, &difference, fw.noise_factor);
    int masked = 0;
    for (const DifferencePeak& p : find_difference_peaks(difference, unpack_mask(fw.bad), d, &masked)) {
      if (!(p.flux > 0)) continue;
      double x = p.x, y = p.y;
      place_in_pixel(difference.filtered, static_cast<int>(std::lround(p.x)),
                     static_cast<int>(std::lround(p.y)), &x, &y);
      found[k].push_back({k, x, y, p.flux / p.flux_noise});
    }
    sky_noise[k] = fw.noise_factor[0];
    fw.filtered = pack_frame(difference.filtered);
    fw.bad = std::vector<bool>();
  });
  std::vector<TrackDetection> all;
  for (size_t k = 0; k < found.size(); ++k) {
    run->frames[run->used[k]].detections = static_cast<int>(found[k].size());
    all.insert(all.end(), found[k].begin(), found[k].end());
  }
  std::nth_element(sky_noise.begin(), sky_noise.begin() + static_cast<long>(sky_noise.size() / 2),
                   sky_noise.end());
  run->sky_noise = sky_noise[sky_noise.size() / 2];
  return all;
}

// The top of frame k's filtered difference nearest (x, y) among pixels of at least MEASURED_SNR,
// placed within its pixel; false when none. The top is the flux's, not the signal to noise's: the
// noise steps between bins of the sky's light, which would pull the place down a galaxy's slope.
bool peak_near(const Working& fw, const CameraImage& sky, double x, double y, double reach, double* px,
               double* py, double* snr) {
  const PackedFrame& f = fw.filtered;
  int r = static_cast<int>(std::ceil(reach));
  int bx = -1, by = -1;
  double best = 0, best_z = 0;
  for (int iy = static_cast<int>(std::lround(y)) - r; iy <= static_cast<int>(std::lround(y)) + r; ++iy)
    for (int ix = static_cast<int>(std::lround(x)) - r; ix <= static_cast<int>(std::lround(x)) + r; ++ix) {
      if (ix < 0 || iy < 0 || ix >= f.width || iy >= f.height || std::hypot(ix - x, iy - y) > reach) continue;
      double v = packed_value(f, static_cast<size_t>(iy) * f.width + ix), n = noise_at(fw, sky, ix, iy);
      if (!(n > 0) || !(v >= MEASURED_SNR * n) || (bx >= 0 && v <= best)) continue;
      best = v;
      best_z = v / n;
      bx = ix;
      by = iy;
    }
  if (bx < 0) return false;
  place_in_pixel(f, bx, by, px, py);
  *snr = best_z;
  return true;
}

// The motion of the samples with those far off it (a hit on the mover, a star's residual) left out
// one by one, the farthest first, while more than three remain.
bool fit_motion_robust(std::vector<MotionSample>* samples, MotionFit* fit) {
  if (!fit_motion(*samples, fit)) return false;
  while (samples->size() > 3) {
    size_t worst = 0;
    double worst_z = 0;
    for (size_t i = 0; i < samples->size(); ++i) {
      const MotionSample& m = (*samples)[i];
      double x, y;
      motion_at(*fit, m.t_s, &x, &y);
      double z = std::hypot(m.x - x, m.y - y) / m.sigma_px;
      if (z > worst_z) {
        worst_z = z;
        worst = i;
      }
    }
    if (worst_z <= OUTLIER_SIGMAS) break;
    samples->erase(samples->begin() + static_cast<long>(worst));
    if (!fit_motion(*samples, fit)) return false;
  }
  return true;
}

// Step 7: a linked tracklet measured in every frame and fitted again.
Track measure_track(const LinkedTracklet& linked, const std::vector<TrackDetection>& detections,
                    const std::vector<Working>& work, const TrackRun& run) {
  Track t;
  t.fit = linked.fit;
  std::vector<uint8_t> detected(run.used.size(), 0);
  for (int i : linked.detections) detected[detections[i].frame] = 1;
  for (int round = 0; round < REFIT_ROUNDS; ++round) {
    std::vector<MotionSample> samples;
    for (size_t k = 0; k < run.used.size(); ++k) {
      double x, y, px, py, snr;
      motion_at(t.fit, run.times_s[k], &x, &y);
      if (peak_near(work[run.used[k]], run.static_sky, x, y, std::max(1.0, SEARCH_FWHM * run.fwhm_px), &px,
                    &py, &snr))
        samples.push_back({run.times_s[k], px, py, detection_sigma_px(run.fwhm_px, snr)});
    }
    MotionFit fit;
    if (samples.size() >= 3 && fit_motion_robust(&samples, &fit)) t.fit = fit;
  }
  double sum_w = 0, sum_wf = 0;
  for (size_t k = 0; k < run.used.size(); ++k) {
    const Working& fw = work[run.used[k]];
    double x, y, px, py, snr;
    motion_at(t.fit, run.times_s[k], &x, &y);
    double flux = sample_at(fw.filtered, x, y), noise = noise_at(fw, run.static_sky, x, y);
    if (!std::isfinite(flux) || !(noise > 0)) continue;
    bool measured =
        peak_near(fw, run.static_sky, x, y, std::max(1.0, SEARCH_FWHM * run.fwhm_px), &px, &py, &snr);
    t.points.push_back({static_cast<int>(k), x, y, flux, noise, detected[k] != 0, measured});
    sum_w += 1.0 / (noise * noise);
    sum_wf += flux / (noise * noise);
    if (detected[k]) {
      if (t.detected_frames == 0) t.first_seen = static_cast<int>(k);
      t.last_seen = static_cast<int>(k);
      ++t.detected_frames;
    }
  }
  t.snr = sum_w > 0 ? sum_wf / std::sqrt(sum_w) : 0;
  return t;
}

// Whether the tracklet stands still on the detector: its places mapped into each frame's own
// pixels fitted by a motion too slow to tell from none (a hot pixel drifting with the pointing).
bool fixed_on_detector(const Track& t, const TrackRun& run) {
  std::vector<MotionSample> samples;
  for (const TrackPoint& p : t.points) {
    if (!p.measured) continue;
    double dx, dy;
    map_similarity(run.frames[run.used[p.frame]].registration.mapping, p.x, p.y, &dx, &dy);
    // A stamp fit's places are as good as its fitted place, in each frame alike.
    double sigma = t.on_stamps ? t.fit.x_error * std::sqrt(static_cast<double>(t.points.size()))
                               : detection_sigma_px(run.fwhm_px, p.flux / p.flux_noise);
    samples.push_back({run.times_s[p.frame], dx, dy, sigma});
  }
  MotionFit fit;
  if (samples.size() < 3 || !fit_motion(samples, &fit)) return false;
  double span = run.times_s.back() - run.times_s.front();
  double rate = std::hypot(fit.vx, fit.vy), error = std::hypot(fit.vx_error, fit.vy_error);
  // A stamp fit's errors hold for any slow mover; one moving nearly with the pointing's drift keeps
  // a small motion on the detector.
  const double least = t.on_stamps ? STAMP_LEAST_DETECTOR_FWHM : LEAST_MOTION_FWHM;
  return rate * span < least * run.fwhm_px || rate < MOTION_SIGMAS * error;
}

// The summed signal to noise a steady light with the track's median signal to noise in each frame
// would have: a mover keeps it, a hit or a residual in one frame joined to specks of noise does not.
double steady_snr(const Track& t) {
  std::vector<double> snr;
  for (const TrackPoint& p : t.points) snr.push_back(p.flux / p.flux_noise);
  if (snr.empty()) return 0;
  std::sort(snr.begin(), snr.end());
  const size_t n = snr.size();
  const double middle = n % 2 ? snr[n / 2] : 0.5 * (snr[n / 2 - 1] + snr[n / 2]);
  return middle * std::sqrt(static_cast<double>(n));
}

// Sorts a track out: kept, or counted as what it is.
bool keep_track(const Track& t, const TrackOptions& options, TrackRun* run) {
  double span = run->times_s.back() - run->times_s.front();
  double rate = std::hypot(t.fit.vx, t.fit.vy), rate_error = std::hypot(t.fit.vx_error, t.fit.vy_error);
  double least = t.on_stamps ? STAMP_LEAST_MOTION_FWHM : LEAST_MOTION_FWHM;
  if (rate * span < least * run->fwhm_px || rate < MOTION_SIGMAS * rate_error) {
    ++run->still;
    return false;
  }
  if (fixed_on_detector(t, *run)) {
    ++run->fixed;
    return false;
  }
  int dof = 2 * t.fit.samples - 4;
  bool line = dof <= 0 || t.fit.chi2 <= MOST_SCATTER * MOST_SCATTER * dof;
  int shown = 0;
  for (const TrackPoint& p : t.points) shown += p.flux >= MEASURED_SNR * p.flux_noise;
  if (t.snr < (t.on_stamps ? STAMP_LEAST_SNR : options.min_snr) ||
      t.detected_frames < (t.on_stamps ? STAMP_LEAST_DETECTED : 3) || (!t.on_stamps && shown < 3) ||
      (!t.on_stamps && t.detected_frames < LEAST_DETECTED_PART * static_cast<double>(t.points.size())) ||
      (!t.on_stamps && steady_snr(t) < options.min_snr) || !line) {
    ++run->weak;
    return false;
  }
  return true;
}

// The value of a registered frame at pixel (x, y).
float registered_value(const Working& fw, int x, int y) {
  return packed_value(fw.frame, static_cast<size_t>(y) * fw.frame.width + x);
}

// The noise of a registered frame's pixel about the static sky where the sky is dark: the median
// over the frames of each one's robust spread, sampled on a grid.
double registered_noise(const std::vector<Working>& work, const TrackRun& run) {
  std::vector<double> spreads;
  std::vector<float> values;
  const CameraImage& sky = run.static_sky;
  for (int i : run.used) {
    values.clear();
    for (int y = 0; y < sky.height; y += NOISE_STEP_PX)
      for (int x = 0; x < sky.width; x += NOISE_STEP_PX) {
        size_t j = static_cast<size_t>(y) * sky.width + x;
        float level = sky.pixels[j];
        float v = registered_value(work[i], x, y);
        if (std::isfinite(level) && std::isfinite(v) && light_bin(level, work[i].pixel_noise) == 0)
          values.push_back(v - level);
      }
    if (values.size() >= LEAST_SPREAD_SAMPLES) spreads.push_back(robust_spread(&values));
  }
  if (spreads.empty()) return 0;
  std::nth_element(spreads.begin(), spreads.begin() + static_cast<long>(spreads.size() / 2), spreads.end());
  return spreads[spreads.size() / 2];
}

// Whether the motion moves by at most `fwhm` FWHM over the night.
bool within_motion(const MotionFit& fit, double fwhm, const TrackRun& run) {
  double span = run.times_s.back() - run.times_s.front();
  return std::hypot(fit.vx, fit.vy) * span <= fwhm * run.fwhm_px;
}

// What a fit on stamps made of a tracklet.
enum class StampOutcome {
  fitted,    // slow: measured on stamps
  too_fast,  // the fit moves too fast for the static sky to keep it: measured on the differences
  failed,    // the fit did not settle (or the path leaves the frames)
  refuted,   // no mover: the fit leaves far more than the noise (a star's or a galaxy's residual)
};

// A tracklet fitted on stamps of the registered frames together with the sky it moves over; when
// slow, its motion and places from that fit, the fitted flux in every frame.
StampOutcome fit_on_stamps(Track* t, const std::vector<Working>& work, const TrackRun& run, double noise) {
  StampFrames frames{static_cast<int>(run.used.size()), run.width, run.height,
                     [&](int k, int x, int y) { return registered_value(work[run.used[k]], x, y); }};
  StampFitOptions options;
  options.fwhm_px = run.fwhm_px;
  // Beyond these the fit's errors are not needed.
  options.most_residual = noise > 0 ? STAMP_MOST_RESIDUAL * noise : 0;
  options.most_motion_px = (STAMP_MOTION_FWHM + STAMP_SLACK_FWHM) * run.fwhm_px;
  StampFit fit;
  if (!fit_moving_stamp(frames, run.times_s, t->fit, options, &fit)) return StampOutcome::failed;
  if (noise > 0 && !(fit.residual <= STAMP_MOST_RESIDUAL * noise)) return StampOutcome::refuted;
  const double span = run.times_s.back() - run.times_s.front();
  if (std::hypot(fit.motion.vx, fit.motion.vy) * span > (STAMP_MOTION_FWHM + STAMP_SLACK_FWHM) * run.fwhm_px)
    return StampOutcome::too_fast;
  t->fit = fit.motion;
  t->on_stamps = true;
  // The fit sees only the part of the mover's light that changes from frame to frame: its snr is
  // that of the motion more than of the light, and the linking already asked for the light.
  t->snr = fit.flux_error > 0 ? fit.flux / fit.flux_error : 0;
  for (TrackPoint& p : t->points) {
    motion_at(t->fit, run.times_s[p.frame], &p.x, &p.y);
    p.flux = fit.flux;
    p.flux_noise = fit.flux_error * std::sqrt(static_cast<double>(frames.count));
  }
  return StampOutcome::fitted;
}

// Whether a stamp fit lies where an earlier kept one does (two parts of one slow mover linked apart).
bool same_mover(const Track& t, const std::vector<Track>& kept, const TrackRun& run) {
  for (const Track& k : kept) {
    if (!k.on_stamps) continue;
    bool near = true;
    for (double time : {run.times_s.front(), run.times_s.back()}) {
      double ax, ay, bx, by;
      motion_at(t.fit, time, &ax, &ay);
      motion_at(k.fit, time, &bx, &by);
      near = near && std::hypot(ax - bx, ay - by) <= SAME_PLACE_FWHM * run.fwhm_px;
    }
    if (near) return true;
  }
  return false;
}

// Pairs of free detections in the first and the last frames (or one frame in from either) no
// further apart than a slow mover goes: the static sky keeps the middle of such a mover, so its
// differences show mostly in the frames at the ends of the night, each pushed outwards.
std::vector<LinkedTracklet> slow_seeds(const std::vector<TrackDetection>& detections,
                                       const std::vector<uint8_t>& taken, const TrackRun& run) {
  const int n = static_cast<int>(run.used.size());
  const double reach = (STAMP_MOTION_FWHM + SEED_SLACK_FWHM) * run.fwhm_px;
  std::vector<std::vector<int>> by_frame(n);
  for (size_t i = 0; i < detections.size(); ++i)
    if (!taken[i]) by_frame[detections[i].frame].push_back(static_cast<int>(i));
  std::vector<LinkedTracklet> seeds;
  const int ends[3][2] = {{0, n - 1}, {1, n - 1}, {0, n - 2}};
  for (const auto& e : ends) {
    if (e[1] - e[0] < 2) continue;
    for (int a : by_frame[e[0]])
      for (int b : by_frame[e[1]]) {
        const TrackDetection &da = detections[a], &db = detections[b];
        // A star's residual stays where it is; a slow mover's ends are pushed apart.
        const double apart = std::hypot(db.x - da.x, db.y - da.y);
        if (apart > reach || apart < STAMP_LEAST_MOTION_FWHM * run.fwhm_px) continue;
        LinkedTracklet s;
        s.detections = {a, b};
        s.score = da.snr * da.snr + db.snr * db.snr;
        std::vector<MotionSample> samples = {{run.times_s[da.frame], da.x, da.y, 1.0},
                                             {run.times_s[db.frame], db.x, db.y, 1.0}};
        if (fit_motion(samples, &s.fit)) seeds.push_back(std::move(s));
      }
  }
  // The strongest only: a crowded or noisy night makes many pairs, each a fit.
  std::stable_sort(seeds.begin(), seeds.end(),
                   [](const LinkedTracklet& p, const LinkedTracklet& q) { return p.score > q.score; });
  if (seeds.size() > MOST_SEEDS) seeds.resize(MOST_SEEDS);
  return seeds;
}

// The frames where a detection lies within SEEN_FWHM of a stamp-fitted tracklet's place.
void mark_detected(Track* t, const std::vector<TrackDetection>& detections, const TrackRun& run) {
  t->detected_frames = 0;
  for (TrackPoint& p : t->points) p.detected = false;
  for (const TrackDetection& d : detections)
    for (TrackPoint& p : t->points)
      if (p.frame == d.frame && std::hypot(d.x - p.x, d.y - p.y) <= SEEN_FWHM * run.fwhm_px)
        p.detected = true;
  for (const TrackPoint& p : t->points) {
    if (!p.detected) continue;
    if (t->detected_frames == 0) t->first_seen = p.frame;
    t->last_seen = p.frame;
    ++t->detected_frames;
  }
}

std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool track_frames(int count, const std::vector<double>& times_s, const FrameLoader& load,
                  const TrackOptions& options, TrackRun* run, std::string* error) {
  run->frames.assign(count, TrackFrame{});
  for (int i = 0; i < count; ++i) run->frames[i].time_s = times_s[i];
  std::vector<Working> work(count);
  prepare_frames(count, load, &work, run);
  for (int i = 0; i < count; ++i)
    if (run->frames[i].used) run->used.push_back(i);
  auto too_few = [&] {
    *error = std::to_string(run->used.size()) + " of " + std::to_string(count) +
             " frames can be tracked; at least 3 are needed";
    return false;
  };
  if (run->used.size() < 3) return too_few();
  run->first_header = work[run->used[0]].header;
  run->first_stars = work[run->used[0]].measured.stars;
  run->width = work[run->used[0]].frame.width;
  run->height = work[run->used[0]].frame.height;
  match_frames(&work, run);
  for (int i : run->used) run->times_s.push_back(run->frames[i].time_s - run->frames[run->used[0]].time_s);
  std::vector<TrackDetection> detections = detect(&work, options, run);
  std::vector<double> steps;
  for (size_t k = 1; k < run->times_s.size(); ++k) steps.push_back(run->times_s[k] - run->times_s[k - 1]);
  std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
  LinkOptions link;
  link.fwhm_px = run->fwhm_px;
  link.tolerance_px = std::max(1.5, 0.5 * run->fwhm_px);
  link.most_rate_px_per_s =
      RATE_MARGIN * options.most_rate_px_per_frame / std::max(1e-3, steps[steps.size() / 2]);
  std::vector<LinkedTracklet> linked = link_tracklets(detections, run->times_s, link);
  run->candidates = static_cast<int>(linked.size());
  std::vector<uint8_t> taken(detections.size(), 0);
  const double noise = registered_noise(work, *run);
  for (const LinkedTracklet& l : linked) {
    Track t = measure_track(l, detections, work, *run);
    // Slow ones are measured on stamps (their differences are too weak and parted to go by); those
    // somewhat faster are checked there.
    const bool slow =
        within_motion(l.fit, STAMP_MOTION_FWHM, *run) || within_motion(t.fit, STAMP_MOTION_FWHM, *run);
    if (slow || within_motion(l.fit, CHECKED_MOTION_FWHM, *run) ||
        within_motion(t.fit, CHECKED_MOTION_FWHM, *run)) {
      StampOutcome outcome = fit_on_stamps(&t, work, *run, noise);
      if (outcome == StampOutcome::refuted || (slow && outcome == StampOutcome::failed)) {
        ++run->weak;
        continue;
      }
    }
    if (t.on_stamps && same_mover(t, run->tracks, *run)) continue;
    if (!keep_track(t, options, run)) continue;
    run->tracks.push_back(std::move(t));
    for (int i : l.detections) taken[i] = 1;
  }
  // Slow movers seen only at the ends of the night, fitted on stamps from pairs of detections there.
  const std::vector<LinkedTracklet> seeds = slow_seeds(detections, taken, *run);
  // The fits on the workers, the choices among them in order.
  std::vector<Track> fitted(seeds.size());
  std::vector<uint8_t> settled(seeds.size(), 0);
  share(static_cast<int>(seeds.size()), [&](int n) {
    Track t = measure_track(seeds[n], detections, work, *run);
    t.fit = seeds[n].fit;
    if (fit_on_stamps(&t, work, *run, noise) != StampOutcome::fitted) return;
    fitted[n] = std::move(t);
    settled[n] = 1;
  });
  for (size_t n = 0; n < seeds.size(); ++n) {
    Track& t = fitted[n];
    if (!settled[n] || same_mover(t, run->tracks, *run)) continue;
    mark_detected(&t, detections, *run);
    if (!keep_track(t, options, run)) continue;
    run->tracks.push_back(std::move(t));
  }
  if (!options.keep_frames)
    for (int i : run->used) work[i].frame = PackedFrame{};
  std::stable_sort(run->tracks.begin(), run->tracks.end(),
                   [](const Track& a, const Track& b) { return a.snr > b.snr; });
  if (options.keep_frames)
    for (int i : run->used) run->registered.push_back(std::move(work[i].frame));
  return true;
}

double track_magnitude(const TrackRun& run, double flux) {
  if (!(flux > 0) || !(run.star_flux > 0)) return std::nan("");
  return -2.5 * std::log10(flux / run.star_flux);
}

std::string track_summary(const TrackRun& run, const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < run.frames.size(); ++i) {
    const TrackFrame& f = run.frames[i];
    if (!f.used) {
      text += names[i] + ": skipped: " + f.skipped + "\n";
      continue;
    }
    const Registration& g = f.registration;
    std::string match = "matched " + std::to_string(g.pairs.size()) + " stars (turned " +
                        number("%.3f", similarity_angle_deg(g.mapping)) + " deg, residual " +
                        number("%.3f", g.residual_px) + " px), scaled by " + number("%.4f", f.scale_factor);
    if (!run.used.empty() && static_cast<int>(i) == run.used[0])
      match = "the earliest frame, the others registered onto it";
    text += names[i] + ": " + std::to_string(f.report.stars) + " stars, seeing " +
            number("%.2f", f.seeing_px) + " px, sky " + number("%.1f", f.report.sky) + ", noise " +
            number("%.2f", f.report.noise) + ", " + std::to_string(f.report.sharp_pixels) +
            " sharp pixels; " + match + "; " + std::to_string(f.detections) + " detections\n";
  }
  if (run.times_s.empty()) return text;
  text += std::to_string(run.used.size()) + " frames tracked, all blurred to " + number("%.2f", run.fwhm_px) +
          " px FWHM; " + std::to_string(run.candidates) +
          " tracklets linked, left out: " + std::to_string(run.still) +
          " not moving (variables, residuals of stars), " + std::to_string(run.fixed) +
          " fixed on the detector (hot pixels), " + std::to_string(run.weak) +
          " too faint or off a straight line\n";
  for (size_t n = 0; n < run.tracks.size(); ++n) {
    const Track& t = run.tracks[n];
    double rate_h = std::hypot(t.fit.vx, t.fit.vy) * 3600,
           error_h = std::hypot(t.fit.vx_error, t.fit.vy_error) * 3600;
    // Direction in FITS pixels: counter-clockwise from +x, y counting upwards.
    double direction = std::atan2(-t.fit.vy, t.fit.vx) * 180 / 3.14159265358979323846;
    if (direction < 0) direction += 360;
    text += "track " + std::to_string(n + 1) + ": " + std::to_string(t.detected_frames) + " of " +
            std::to_string(t.points.size()) + " frames detected, rate " + number("%.2f", rate_h) + " +- " +
            number("%.2f", error_h) + " px/hour towards " + number("%.1f", direction) +
            " deg (from +x towards +y), residual " + number("%.2f", t.fit.residual_px) + " px, snr " +
            number("%.1f", t.snr) + "\n";
  }
  if (run.tracks.empty())
    text += "no tracklet found: try frames of a longer span, or --min-snr lower than the default\n";
  return text;
}
