// Tests of kestrova-tool: pictures made here with cfitsio, libpng and by
// hand go through the commands, and what comes out is read back with the
// same libraries and compared with the program's own functions.
#include <fitsio.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "images/alignment.h"
#include "images/image_files.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/import.h"
#include "tools/sample_images.h"

namespace fs = std::filesystem;

namespace {

// What one run of the tool gave.
struct RunResult {
  int status;       // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

RunResult run(const std::vector<std::string>& args) {
  ToolOutput output;
  int status = run_tool(args, &output);
  return {status, output.out, output.err};
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

ImageInfo trailer_of(const Bytes& frame) {
  ImageInfo info{};
  parse_trailer(frame.data() + FRAME_PIXELS, &info);
  return info;
}

// An image file of the program with the pixels of `pixel` and the trailer values of `info`.
template <typename PixelOf>
Bytes image_file(PixelOf pixel, const ImageInfo& info) {
  Bytes frame(FRAME_BYTES, 0);
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) frame[y * FRAME_COLUMNS + x] = static_cast<uint8_t>(pixel(x, y));
  format_trailer(frame.data() + FRAME_PIXELS, &info);
  return frame;
}

ImageInfo sample_info(const char* note) {
  ImageInfo info{};
  std::snprintf(info.note, sizeof info.note, "%s", note);
  info.exposure = 4550;
  info.focal_length = 80.0f;
  info.zero_point_factor1 = 100.0f;
  info.zero_point_factor2 = 20000.0f;
  return info;
}

// A keyword written into a test FITS header.
struct FitsKey {
  const char* key;   // keyword
  bool is_number;    // real rather than string
  const char* text;  // string value
  double number;     // real value
};

// Adds an image HDU to a FITS file, creating the file for the first. The
// values are given upright (top row first) and stored bottom row first.
void add_fits_image(const std::string& path, int bitpix, std::vector<long> axes,
                    const std::vector<double>& upright, const std::vector<FitsKey>& keys = {}) {
  fitsfile* fits = nullptr;
  int status = 0;
  if (fs::exists(path))
    fits_open_file(&fits, path.c_str(), READWRITE, &status);
  else
    fits_create_file(&fits, path.c_str(), &status);
  fits_create_img(fits, bitpix, static_cast<int>(axes.size()), axes.data(), &status);
  for (const FitsKey& key : keys) {
    if (key.is_number)
      fits_write_key_dbl(fits, key.key, key.number, -15, nullptr, &status);
    else
      fits_write_key_str(fits, key.key, key.text, nullptr, &status);
  }
  if (!upright.empty()) {
    long width = axes[0], height = axes[1];
    std::vector<double> stored(upright.size());
    for (long row = 0; row < height; ++row)
      std::memcpy(&stored[row * width], &upright[(height - 1 - row) * width], width * sizeof(double));
    fits_write_img(fits, TDOUBLE, 1, static_cast<LONGLONG>(stored.size()), stored.data(), &status);
  }
  fits_close_file(fits, &status);
  ASSERT_EQ(status, 0) << path;
}

// A PNG of grey (1 channel) or RGB (3) samples of 8 or 16 bits, rows from the top.
void write_png(const std::string& path, int width, int height, int channels, int bit_depth,
               const std::vector<uint16_t>& samples,
               const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels * (bit_depth / 8));
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bit_depth,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      chunks[i] = png_text{};
      chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
      chunks[i].key = const_cast<char*>(texts[i].first.c_str());
      chunks[i].text = const_cast<char*>(texts[i].second.c_str());
    }
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int i = 0; i < width * channels; ++i) {
        uint16_t sample = samples[static_cast<size_t>(y) * width * channels + i];
        if (bit_depth == 16) {
          row[2 * i] = static_cast<uint8_t>(sample >> 8);
          row[2 * i + 1] = static_cast<uint8_t>(sample);
        } else {
          row[i] = static_cast<uint8_t>(sample);
        }
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A PNG read back: size, kind, samples and text chunks.
struct PngRead {
  int width = 0, height = 0, color_type = -1, bit_depth = 0;  // from the header
  std::vector<uint8_t> samples;                               // 8-bit samples, rows from the top
  std::vector<std::pair<std::string, std::string>> texts;     // tEXt chunks
};

PngRead read_png_file(const std::string& path) {
  PngRead result;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    result.width = static_cast<int>(png_get_image_width(png, info));
    result.height = static_cast<int>(png_get_image_height(png, info));
    result.color_type = png_get_color_type(png, info);
    result.bit_depth = png_get_bit_depth(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    result.samples.resize(row_bytes * result.height);
    for (int y = 0; y < result.height; ++y) png_read_row(png, result.samples.data() + y * row_bytes, nullptr);
    png_read_end(png, info);
    png_textp texts = nullptr;
    int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) result.texts.push_back({texts[i].key, texts[i].text});
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

std::string text_chunk(const PngRead& png, const std::string& key) {
  for (const auto& [k, v] : png.texts)
    if (k == key) return v;
  return "(none)";
}

// The grey on screen of display level `level` in the 256-colour mode: the
// 6-bit DAC ramp level x 63 div 256, widened to 8 bits.
int screen_grey(int level) {
  return (level * 63 / 256 * 255 + 31) / 63;
}

// A fresh folder for each test.
class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-tool-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  fs::path folder;
};

// Picture values of the format tests: the same 8-bit pattern everywhere.
int pattern(int x, int y) {
  return (x * 3 + y * 5) % 256;
}

}  // namespace

// Every FITS data type: a 384 x 330 picture whose 2 x 2 blocks hold b, b+2,
// b+4, b+6 imports binned by 2 to the block means b+3, upright, with the
// trailer taken from OBJECT, DATE-OBS, EXPTIME and FOCALLEN.
TEST_F(ToolFiles, FitsOfEveryDataTypeImportsBinnedUprightWithItsTrailer) {
  const int types[] = {BYTE_IMG, SHORT_IMG, USHORT_IMG, LONG_IMG, FLOAT_IMG, DOUBLE_IMG};
  const int width = 384, height = 330;
  std::vector<double> upright(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      upright[y * width + x] = ((x / 2) * 7 + (y / 2) * 11) % 240 + 2 * ((x % 2) + 2 * (y % 2));
  const std::vector<FitsKey> keys = {{"OBJECT", false, "M 67", 0},
                                     {"DATE-OBS", false, "2024-03-07T02:41:00", 0},
                                     {"EXPTIME", true, "", 45.5},
                                     {"FOCALLEN", true, "", 2032.0}};
  for (int type : types) {
    SCOPED_TRACE(type);
    std::string in = path("in" + std::to_string(type) + ".fits"), out = path("out" + std::to_string(type));
    add_fits_image(in, type, {width, height}, upright, keys);
    RunResult result = run({"import", in, out, "--black", "0", "--white", "255", "--pixel-shape", "square"});
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes frame = read_file(out);
    ASSERT_EQ(frame.size(), static_cast<size_t>(FRAME_BYTES));
    int wrong = 0;
    for (int y = 0; y < FRAME_ROWS; ++y)
      for (int x = 0; x < FRAME_COLUMNS; ++x)
        wrong += frame[y * FRAME_COLUMNS + x] != (x * 7 + y * 11) % 240 + 3;
    EXPECT_EQ(wrong, 0);
    ImageInfo info = trailer_of(frame);
    EXPECT_STREQ(info.note, "M 67, 2024-03-07T02:41:00");
    EXPECT_EQ(info.exposure, 4550);
    EXPECT_FLOAT_EQ(info.focal_length, 80.0f);
    EXPECT_FLOAT_EQ(info.zero_point_factor1, 75.0f);
    EXPECT_FLOAT_EQ(info.zero_point_factor2, 12000.0f);
    EXPECT_EQ(frame[FRAME_PIXELS], TRAILER_TAG);
  }
}

// The first HDU with an image is taken unless --hdu names another.
TEST_F(ToolFiles, FitsHduIsTheFirstImageOrTheOneAskedFor) {
  std::string in = path("hdus.fits");
  add_fits_image(in, BYTE_IMG, {}, {});
  add_fits_image(in, BYTE_IMG, {FRAME_COLUMNS, FRAME_ROWS}, std::vector<double>(FRAME_PIXELS, 40));
  add_fits_image(in, BYTE_IMG, {FRAME_COLUMNS, FRAME_ROWS}, std::vector<double>(FRAME_PIXELS, 90));
  struct Case {
    std::vector<std::string> options;  // HDU choice
    int status;                        // exit status
    int pixel;                         // every pixel of the result, or the text of the error
    const char* error;
  };
  const Case cases[] = {
      {{}, 0, 40, ""},
      {{"--hdu", "3"}, 0, 90, ""},
      {{"--hdu", "1"}, 1, 0, "the HDU holds no image"},
      {{"--hdu", "4"}, 1, 0, "there is no HDU 4, the file has 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[1]);
    std::vector<std::string> args = {"import",  in,    path("out"),     "--black", "0",
                                     "--white", "255", "--pixel-shape", "square"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult result = run(args);
    ASSERT_EQ(result.status, c.status) << result.err;
    if (c.status != 0) {
      EXPECT_NE(result.err.find(in + ": " + c.error), std::string::npos) << result.err;
      continue;
    }
    Bytes frame = read_file(path("out"));
    EXPECT_EQ(frame[0], c.pixel);
    EXPECT_EQ(frame[FRAME_PIXELS - 1], c.pixel);
  }
}

// PNG of every kind and PGM plain and raw give the same pixels; a colour
// picture gives its luminance; the note comes from a Title text.
TEST_F(ToolFiles, PngAndPgmImportToTheSamePixels) {
  std::vector<uint16_t> grey8, grey16, rgb8;
  std::string plain = "P2\n# made by the test\n192 165\n255\n", raw8 = "P5 192 165 255\n",
              raw16 = "P5\n192 165\n65535\n";
  for (int y = 0; y < FRAME_ROWS; ++y) {
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      int v = pattern(x, y);
      grey8.push_back(v);
      grey16.push_back(static_cast<uint16_t>(v * 257));
      rgb8.insert(rgb8.end(), {static_cast<uint16_t>(v), static_cast<uint16_t>(v), static_cast<uint16_t>(v)});
      plain += std::to_string(v) + (x == FRAME_COLUMNS - 1 ? "\n" : " ");
      raw8 += static_cast<char>(v);
      raw16 += static_cast<char>((v * 257) >> 8);
      raw16 += static_cast<char>((v * 257) & 0xFF);
    }
  }
  write_png(path("g8.png"), FRAME_COLUMNS, FRAME_ROWS, 1, 8, grey8, {{"Title", "Comet, first night"}});
  write_png(path("g16.png"), FRAME_COLUMNS, FRAME_ROWS, 1, 16, grey16);
  write_png(path("rgb.png"), FRAME_COLUMNS, FRAME_ROWS, 3, 8, rgb8);
  write_text(path("plain.pgm"), plain);
  write_text(path("raw8.pgm"), raw8);
  write_text(path("raw16.pgm"), raw16);
  struct Case {
    const char* name;   // input file
    const char* white;  // its largest value
    const char* note;   // note expected
  };
  const Case cases[] = {{"g8.png", "255", "Comet, first night"},
                        {"g16.png", "65535", ""},
                        {"rgb.png", "255", ""},
                        {"plain.pgm", "255", ""},
                        {"raw8.pgm", "255", ""},
                        {"raw16.pgm", "65535", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = run(
        {"import", path(c.name), path("out"), "--black", "0", "--white", c.white, "--pixel-shape", "square"});
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes frame = read_file(path("out"));
    int wrong = 0;
    for (int y = 0; y < FRAME_ROWS; ++y)
      for (int x = 0; x < FRAME_COLUMNS; ++x) wrong += frame[y * FRAME_COLUMNS + x] != pattern(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_STREQ(trailer_of(frame).note, c.note);
  }
}

// A 16-bit PNG of sky, one star and one hot pixel: the full stretch is
// linear from black at the 1st percentile to white at the star's peak, so
// the star is not clipped; only the lone hot pixel saturates.
TEST_F(ToolFiles, SixteenBitPngImportsWithTheRobustStretch) {
  std::vector<uint16_t> samples(FRAME_PIXELS);
  uint32_t noise = 12345;
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    noise = noise * 1103515245u + 12345u;
    int x = i % FRAME_COLUMNS, y = i / FRAME_COLUMNS;
    double r2 = (x - 100) * (x - 100) + (y - 80) * (y - 80);
    samples[i] = static_cast<uint16_t>(1000 + static_cast<int>((noise >> 16) % 41) - 20 +
                                       std::lround(3000 * std::exp(-r2 / (2 * 1.5 * 1.5))));
  }
  const int hot = 20 * FRAME_COLUMNS + 20, star = 80 * FRAME_COLUMNS + 100;
  samples[hot] = 65535;
  write_png(path("stars.png"), FRAME_COLUMNS, FRAME_ROWS, 1, 16, samples);
  RunResult result =
      run({"import", path("stars.png"), path("out"), "--stretch", "full", "--pixel-shape", "square"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("(full); 2 pixels saturated"), std::string::npos) << result.out;
  Bytes frame = read_file(path("out"));
  std::vector<uint16_t> sorted(samples);
  std::sort(sorted.begin(), sorted.end());
  double black = sorted[(FRAME_PIXELS - 1) / 100], white = samples[star];
  int wrong = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    double level = std::round((samples[i] - black) * (255.0 / (white - black)));
    wrong += frame[i] != std::clamp(level, 0.0, 255.0);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(frame[star], 255);
  EXPECT_LT(frame[star + 1], 255);
  EXPECT_EQ(frame[hot], 255);
  EXPECT_GT(std::count(frame.begin(), frame.begin() + FRAME_PIXELS, 0), FRAME_PIXELS / 100);
}

// The window of the picture behind the frame: the binning that covers
// 192 x 165 frame pixels of the asked shape, the centred crop or padding, a
// region and a given binning. A frame pixel is the mean of its bin, a
// picture row cut by the bin's edge weighted by its part inside.
TEST(ImportFit, BinningAndWindowCoverTheFrame) {
  const PixelShape square = PixelShape::Square, program = PixelShape::Program;
  struct Case {
    int width, height;             // picture
    PixelShape shape;              // of a frame pixel
    std::optional<Region> region;  // 0-based
    std::optional<int> bin;        // given binning
    int expected_bin, left, top;   // window
  };
  const Case cases[] = {
      {192, 165, square, std::nullopt, std::nullopt, 1, 0, 0},
      {1000, 700, square, std::nullopt, std::nullopt, 4, 116, 20},
      {1000, 700, square, std::nullopt, 3, 3, 212, 102},
      {100, 50, square, std::nullopt, std::nullopt, 1, -46, -57},
      {1000, 700, square, Region{200, 100, 384, 330}, std::nullopt, 2, 200, 100},
      {192, 165, program, std::nullopt, std::nullopt, 1, 0, -13},
      {1000, 800, program, std::nullopt, std::nullopt, 4, 116, 16},
      {1000, 700, program, std::nullopt, std::nullopt, 3, 212, 62},
      {1000, 700, program, std::nullopt, 5, 5, 20, -130},
      {1000, 700, program, Region{200, 100, 384, 384}, std::nullopt, 2, 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                 (c.shape == square ? " square" : " program") + (c.bin ? " bin" : ""));
    Picture picture;
    picture.width = c.width;
    picture.height = c.height;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) picture.values.push_back(static_cast<float>(x + 10000 * y));
    ImportOptions options;
    options.region = c.region;
    options.bin = c.bin;
    options.shape = c.shape;
    FitGeometry geometry{};
    std::string error;
    ASSERT_TRUE(fit_geometry(picture, options, &geometry, &error)) << error;
    EXPECT_EQ(geometry.bin, c.expected_bin);
    EXPECT_EQ(geometry.left, c.left);
    EXPECT_EQ(geometry.top, c.top);
    double rows_high = c.expected_bin * (c.shape == square ? 1.0 : 192.0 / 165.0);
    EXPECT_DOUBLE_EQ(geometry.bin_rows, rows_high);
    std::vector<double> values = frame_values(picture, geometry);
    Region used = c.region.value_or(Region{0, 0, c.width, c.height});
    for (int fy : {0, 1, 82, 163, 164}) {
      // The rows of the bin within the region, each by its part inside.
      double top = c.top + fy * rows_high, bottom = top + rows_high, weight = 0, row_sum = 0;
      for (int y = used.y; y < used.y + used.height; ++y) {
        double part = std::min(y + 1.0, bottom) - std::max(static_cast<double>(y), top);
        if (part <= 0) continue;
        weight += part;
        row_sum += part * y;
      }
      for (int fx : {0, 96, 191}) {
        int x0 = c.left + fx * c.expected_bin;
        double value = values[fy * FRAME_COLUMNS + fx];
        if (x0 < 0 || x0 >= c.width || weight == 0) {
          EXPECT_TRUE(std::isnan(value)) << fx << "," << fy;
          continue;
        }
        double half = (c.expected_bin - 1) / 2.0;
        EXPECT_NEAR(value, (x0 + half) + 10000 * (row_sum / weight), 1e-6) << fx << "," << fy;
      }
    }
  }
  Picture small;
  small.width = 300;
  small.height = 300;
  small.values.assign(300 * 300, 0.0f);
  ImportOptions outside;
  outside.region = Region{200, 0, 101, 10};
  FitGeometry geometry{};
  std::string error;
  EXPECT_FALSE(fit_geometry(small, outside, &geometry, &error));
  EXPECT_EQ(error, "the region lies outside the 300 x 300 picture");
}

// Bins of the program's shape share the rows they cut: the frame holds the
// light of its window, no more and no less, for every binning.
TEST(ImportFit, ProgramShapeBinsKeepTheWindowsLight) {
  for (int bin : {1, 2, 3, 5}) {
    SCOPED_TRACE(bin);
    Picture picture;
    picture.width = FRAME_COLUMNS * bin;
    picture.height = FRAME_COLUMNS * bin;
    uint32_t noise = 7;
    double total = 0;
    for (int i = 0; i < picture.width * picture.height; ++i) {
      noise = noise * 1103515245u + 12345u;
      picture.values.push_back(static_cast<float>((noise >> 16) % 1000));
      total += picture.values.back();
    }
    ImportOptions options;
    FitGeometry geometry{};
    std::string error;
    ASSERT_TRUE(fit_geometry(picture, options, &geometry, &error)) << error;
    ASSERT_EQ(geometry.bin, bin);
    ASSERT_EQ(geometry.top, 0);
    std::vector<double> values = bin_picture(picture, geometry).values;
    double light = 0;
    for (double v : values) light += v * bin * geometry.bin_rows;
    EXPECT_NEAR(light, total, total * 1e-12);
  }
}

// Export and import again give back the very image file, a 77-character
// note included; the header holds the trailer values in the units of FITS,
// the PNG is 8-bit grey with the values in text chunks.
TEST_F(ToolFiles, ExportAndImportAgainGiveTheSameImageFile) {
  const std::string note(77, 'n');
  Bytes original = image_file([](int x, int y) { return pattern(x, y); }, sample_info(note.c_str()));
  write_file(path("IMAGE"), original);
  for (const char* name : {"out.fits", "out.png"}) {
    SCOPED_TRACE(name);
    RunResult exported = run({"export", path("IMAGE"), path(name)});
    ASSERT_EQ(exported.status, 0) << exported.err;
    RunResult imported = run(
        {"import", path(name), path("BACK"), "--black", "0", "--white", "255", "--pixel-shape", "square"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(read_file(path("BACK")), original);
  }

  fitsfile* fits = nullptr;
  int status = 0;
  fits_open_file(&fits, path("out.fits").c_str(), READONLY, &status);
  char object[FLEN_VALUE] = "";
  double exptime = 0, focallen = 0, factor1 = 0, factor2 = 0;
  int bitpix = 0;
  fits_read_key(fits, TSTRING, "OBJECT", object, nullptr, &status);
  fits_read_key(fits, TDOUBLE, "EXPTIME", &exptime, nullptr, &status);
  fits_read_key(fits, TDOUBLE, "FOCALLEN", &focallen, nullptr, &status);
  fits_read_key(fits, TDOUBLE, "ZPFACT1", &factor1, nullptr, &status);
  fits_read_key(fits, TDOUBLE, "ZPFACT2", &factor2, nullptr, &status);
  fits_get_img_type(fits, &bitpix, &status);
  std::vector<uint8_t> first_row(FRAME_COLUMNS);
  fits_read_img(fits, TBYTE, 1, FRAME_COLUMNS, nullptr, first_row.data(), nullptr, &status);
  fits_close_file(fits, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::string(object), note.substr(0, 68));
  EXPECT_DOUBLE_EQ(exptime, 45.5);
  EXPECT_DOUBLE_EQ(focallen, 2032.0);
  EXPECT_DOUBLE_EQ(factor1, 100.0);
  EXPECT_DOUBLE_EQ(factor2, 20000.0);
  EXPECT_EQ(bitpix, BYTE_IMG);
  EXPECT_EQ(first_row[5], pattern(5, FRAME_ROWS - 1));  // FITS starts with the bottom row

  PngRead png = read_png_file(path("out.png"));
  EXPECT_EQ(png.width, FRAME_COLUMNS);
  EXPECT_EQ(png.height, FRAME_ROWS);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_TRUE(std::equal(png.samples.begin(), png.samples.end(), original.begin()));
  EXPECT_EQ(text_chunk(png, "Title"), note);
  EXPECT_EQ(text_chunk(png, "EXPTIME"), "45.500");
  EXPECT_EQ(text_chunk(png, "FOCALLEN"), "2032.000");
  EXPECT_EQ(text_chunk(png, "ZPFACT1"), "100.000");
  EXPECT_EQ(text_chunk(png, "ZPFACT2"), "20000.000");
}

// Factors given on the command line win over the defaults; header values
// outside the program's ranges are clamped as a load clamps them, with a warning.
TEST_F(ToolFiles, ImportFactorsAndClampedHeaderValues) {
  add_fits_image(path("long.fits"), BYTE_IMG, {FRAME_COLUMNS, FRAME_ROWS},
                 std::vector<double>(FRAME_PIXELS, 9),
                 {{"EXPTIME", true, "", 900.0}, {"FOCALLEN", true, "", 5.0}});
  RunResult result =
      run({"import", path("long.fits"), path("out"), "--factor1", "33.5", "--factor2", "4500"});
  ASSERT_EQ(result.status, 0) << result.err;
  ImageInfo info = trailer_of(read_file(path("out")));
  EXPECT_EQ(info.exposure, 60000);
  EXPECT_FLOAT_EQ(info.focal_length, 0.5f);
  EXPECT_FLOAT_EQ(info.zero_point_factor1, 33.5f);
  EXPECT_FLOAT_EQ(info.zero_point_factor2, 4500.0f);
  EXPECT_NE(result.err.find("warning: " + path("long.fits") + ": exposure 900 s"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("focal length 5 mm"), std::string::npos) << result.err;
}

// The GIF: two frames at the scale asked, the delay in centiseconds, the
// endless loop, the program's grey ramp, and the levels the program renders.
TEST_F(ToolFiles, BlinkGifHoldsBothImagesAsTheProgramRendersThem) {
  ImageInfo info = sample_info("pair");
  write_file(path("REF"), image_file([](int x, int) { return x < 96 ? 60 : 200; }, info));
  write_file(path("SRC"), image_file([](int x, int) { return x < 96 ? 110 : 10; }, info));
  struct Case {
    std::vector<std::string> options;  // rendering and GIF options
    int column;                        // column looked at, row 80
    int ref_level, src_level;          // levels expected there
    int scale, delay_cs;               // GIF geometry and delay
  };
  const Case cases[] = {
      {{}, 40, 0, 255, 2, 49},  // automatic: Reference 60/140, Source 10/100
      {{}, 150, 255, 0, 2, 49},
      {{"--contrast", "10", "100", "--scale", "1", "--delay", "18"}, 40, 127, 255, 1, 99},
      {{"--contrast", "10", "100", "--negative"}, 40, 128, 0, 2, 49},
      {{"--ref-contrast", "10", "100", "--src-contrast", "0", "220"}, 40, 127, 127, 2, 49},
      {{"--ref-contrast", "10", "100", "--src-contrast", "0", "220"}, 150, 255, 11, 2, 49},
      {{"--contrast", "10", "100", "--smooth", "--delay", "1"}, 95, 159, 191, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " column " + std::to_string(c.column));
    std::vector<std::string> args = {"blink", path("REF"), path("SRC"), path("out.gif")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path("out.gif").c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 2);
    EXPECT_EQ(gif->SWidth, FRAME_COLUMNS * c.scale);
    EXPECT_EQ(gif->SHeight, FRAME_ROWS * c.scale);
    for (int i = 0; i < 2; ++i) {
      GraphicsControlBlock control{};
      ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
      EXPECT_EQ(control.DelayTime, c.delay_cs);
      const SavedImage& image = gif->SavedImages[i];
      EXPECT_EQ(image.ImageDesc.Width, FRAME_COLUMNS * c.scale);
      int width = FRAME_COLUMNS * c.scale, x = c.column * c.scale, y = 80 * c.scale;
      int expected = i == 0 ? c.ref_level : c.src_level;
      EXPECT_EQ(image.RasterBits[y * width + x], expected) << "frame " << i;
      EXPECT_EQ(image.RasterBits[(y + c.scale - 1) * width + x + c.scale - 1], expected) << "frame " << i;
    }
    bool loops = false;
    const SavedImage& first = gif->SavedImages[0];
    for (int b = 0; b + 1 < first.ExtensionBlockCount; ++b) {
      const ExtensionBlock& block = first.ExtensionBlocks[b];
      const ExtensionBlock& next = first.ExtensionBlocks[b + 1];
      loops |= block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
               std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
               next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
    }
    EXPECT_TRUE(loops);
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    for (int level : {0, 4, 127, 255}) {
      const GifColorType& colour = gif->SColorMap->Colors[level];
      EXPECT_EQ(colour.Red, screen_grey(level));
      EXPECT_EQ(colour.Green, colour.Red);
      EXPECT_EQ(colour.Blue, colour.Red);
    }
    DGifCloseFile(gif, &code);
  }
}

// The difference of a frame with itself is black; a pixel brighter in the
// Source takes the orange, one brighter in the Reference the blue, each as
// bright as the display would show the difference.
TEST_F(ToolFiles, DifferenceIsBlackForItselfAndColouredByWhichIsBrighter) {
  std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES);
  make_sample_pair(reference.data(), source.data());
  write_file(path("REF"), reference);
  RunResult same = run({"diff", path("REF"), path("REF"), path("same.png")});
  ASSERT_EQ(same.status, 0) << same.err;
  PngRead black = read_png_file(path("same.png"));
  EXPECT_EQ(black.width, FRAME_COLUMNS * 2);
  EXPECT_EQ(black.color_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(std::count(black.samples.begin(), black.samples.end(), 0),
            static_cast<long>(black.samples.size()));

  ImageInfo info = sample_info("flat");
  write_file(path("FLAT"), image_file([](int, int) { return 50; }, info));
  write_file(
      path("CHANGED"),
      image_file([](int x, int y) { return y == 10 && x == 20   ? 150
                                           : y == 10 && x == 30 ? 0
                                                                : 50; }, info));
  RunResult changed = run(
      {"diff", path("FLAT"), path("CHANGED"), path("changed.png"), "--contrast", "0", "100", "--scale", "1"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  PngRead picture = read_png_file(path("changed.png"));
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &picture.samples[(y * FRAME_COLUMNS + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  int full = screen_grey(255), dim = screen_grey(127);  // differences of 100 and 50 over a range of 100
  EXPECT_EQ(rgb(20, 10), (std::vector<int>{full, full * 160 / 255, 0}));
  EXPECT_EQ(rgb(30, 10), (std::vector<int>{0, dim * 160 / 255, dim}));
  EXPECT_EQ(rgb(25, 10), (std::vector<int>{0, 0, 0}));
}

// align gives byte for byte what the program's alignment makes of the pair
// with the points the Align form would store for the same typed numbers.
TEST_F(ToolFiles, AlignMatchesTheProgramsAlignment) {
  std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES);
  SamplePair truth{};
  make_sample_pair(reference.data(), source.data(), &truth);
  write_file(path("REF"), reference);
  write_file(path("SRC"), source);
  const SampleStar& pivot = truth.stars[2];
  const SampleStar& angle = truth.stars[3];
  const double shown[8] = {pivot.ref_x + 1, pivot.ref_y + 1, angle.ref_x + 1, angle.ref_y + 1,
                           pivot.src_x + 1, pivot.src_y + 1, angle.src_x + 1, angle.src_y + 1};
  std::vector<std::string> args = {"align", path("REF"), path("SRC"), path("OUT"), "--points"};
  for (double value : shown) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    args.push_back(text);
  }
  RunResult result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;

  static uint8_t work[WORK_BUFFER_BYTES];
  std::vector<uint8_t> expected = source;
  reference_frame = reference.data();
  source_frame = expected.data();
  WorkBuffer = work;
  for (int i = 0; i < 8; ++i) AlignPoints[i] = double{static_cast<float>(shown[i])} - 1.0;
  align_source();
  Bytes aligned = read_file(path("OUT"));
  EXPECT_EQ(aligned, Bytes(expected.begin(), expected.end()));
  EXPECT_NE(aligned, Bytes(source.begin(), source.end()));
}

// Unreadable, truncated and unsupported input, and an output that cannot be
// written: each fails with a message naming the file and the reason, and
// an existing output stays as it was.
// A flat picture binned into the program's shape has bins whose means
// differ only by rounding (rows cut by a bin's edge count by their part):
// every stretch takes it as flat and gives one level, never stripes.
TEST_F(ToolFiles, FlatPictureImportsAsOneLevelWithEveryStretch) {
  struct Case {
    int type;      // FITS data type
    double value;  // of every pixel
  };
  const Case cases[] = {{SHORT_IMG, 1000}, {FLOAT_IMG, 0.1}, {DOUBLE_IMG, 123456.789}};
  for (const Case& c : cases) {
    std::string in = path("flat" + std::to_string(c.type) + ".fits");
    add_fits_image(in, c.type, {1000, 1000}, std::vector<double>(1000 * 1000, c.value));
    for (const char* stretch : {"full", "zscale"}) {
      SCOPED_TRACE(in + " " + stretch);
      RunResult result = run({"import", in, path("out"), "--stretch", stretch});
      ASSERT_EQ(result.status, 0) << result.err;
      Bytes frame = read_file(path("out"));
      long first_level = std::count(frame.begin(), frame.begin() + FRAME_PIXELS, frame[0]);
      EXPECT_EQ(first_level, FRAME_PIXELS) << "levels " << int(frame[0]) << " and others";
    }
  }
}

// A picture whose only pixel with a value lies outside the imported part
// fails saying so, not that the picture has no value.
TEST_F(ToolFiles, NoValueInTheImportedPartSaysWhere) {
  std::vector<double> upright(1000 * 1000, std::nan(""));
  upright[2 * 1000 + 2] = 5;
  add_fits_image(path("corner.fits"), FLOAT_IMG, {1000, 1000}, upright);
  add_fits_image(path("blank.fits"), FLOAT_IMG, {1000, 1000}, std::vector<double>(1000 * 1000, std::nan("")));
  RunResult corner = run({"import", path("corner.fits"), path("out")});
  EXPECT_EQ(corner.status, 1);
  EXPECT_NE(corner.err.find("corner.fits: no pixel with a value lies in the part of the picture the frame is "
                            "made of (960 x 960 pixels from column 21, row 21)"),
            std::string::npos)
      << corner.err;
  RunResult blank = run({"import", path("blank.fits"), path("out")});
  EXPECT_EQ(blank.status, 1);
  EXPECT_NE(blank.err.find("blank.fits: no pixel of the image has a value"), std::string::npos) << blank.err;
  EXPECT_EQ(run({"import", path("corner.fits"), path("out"), "--region", "1", "1", "192", "192"}).status, 0);
}

// import-pair writes both image files beside their targets before either
// takes its place: when the second cannot be written (here a FIFO, which
// is never replaced) the first keeps its old contents and no temporary
// file is left.
TEST_F(ToolFiles, ImportPairWritesBothOutputsOrNeither) {
  add_fits_image(path("in.fits"), SHORT_IMG, {FRAME_COLUMNS, FRAME_ROWS},
                 std::vector<double>(FRAME_PIXELS, 9));
  write_text(path("REF.IMG"), "old reference");
  ASSERT_EQ(mkfifo(path("SRC.IMG").c_str(), 0666), 0);
  RunResult result = run({"import-pair", path("in.fits"), path("in.fits"), path("REF.IMG"), path("SRC.IMG"),
                          "--pixel-shape", "square"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("SRC.IMG: cannot write: not a regular file"), std::string::npos) << result.err;
  Bytes kept = read_file(path("REF.IMG"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old reference");
  EXPECT_TRUE(fs::is_fifo(path("SRC.IMG")));
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".kestrova+", 0), 0u) << entry.path();
}

TEST_F(ToolFiles, BadInputFailsNamingTheFileAndLeavesTheOutput) {
  const std::vector<double> flat(FRAME_PIXELS, 7);
  add_fits_image(path("good.fits"), SHORT_IMG, {FRAME_COLUMNS, FRAME_ROWS}, flat);
  Bytes good = read_file(path("good.fits"));
  write_file(path("cut.fits"), Bytes(good.begin(), good.begin() + 2880 + 1000));
  write_file(path("head.fits"), Bytes(good.begin(), good.begin() + 1000));
  write_text(path("text.fits"), "This is no FITS file at all.\n");
  add_fits_image(path("cube.fits"), BYTE_IMG, {FRAME_COLUMNS, FRAME_ROWS, 2}, {});
  add_fits_image(path("empty.fits"), BYTE_IMG, {0, 10}, {});
  add_fits_image(path("nothing.fits"), BYTE_IMG, {}, {});
  write_png(path("good.png"), FRAME_COLUMNS, FRAME_ROWS, 1, 8, std::vector<uint16_t>(FRAME_PIXELS, 5));
  Bytes png = read_file(path("good.png"));
  write_file(path("cut.png"), Bytes(png.begin(), png.begin() + png.size() / 2));
  write_text(path("cut.pgm"), "P5 192 165 255\nabc");
  write_file(path("SHORT"), Bytes(1000, 1));
  write_file(path("LONG"), Bytes(40000, 1));
  fs::create_directory(path("folder"));
  struct Case {
    std::vector<std::string> args;  // command line
    std::string file;               // file the message names
    std::string reason;             // part of the message
  };
  const std::string out = path("OUT");
  const std::vector<Case> cases = {
      {{"import", path("text.fits"), out}, path("text.fits"), "not a FITS file"},
      {{"import", path("cut.fits"), out}, path("cut.fits"), "truncated: the image needs 66240 bytes"},
      {{"import", path("head.fits"), out}, path("head.fits"), "truncated: the file ends inside the header"},
      {{"import", path("cube.fits"), out}, path("cube.fits"), "a 3-D image"},
      {{"import", path("empty.fits"), out}, path("empty.fits"), "the image is empty (0 x 10 pixels)"},
      {{"import", path("nothing.fits"), out}, path("nothing.fits"), "no image in the file"},
      {{"import", path("cut.png"), out}, path("cut.png"), "truncated"},
      {{"import", path("cut.pgm"), out}, path("cut.pgm"), "truncated"},
      {{"import", path("missing.fits"), out}, path("missing.fits"), "cannot open: No such file or directory"},
      {{"import", path("good.fits"), path("no/such/folder/OUT")}, path("no/such/folder/OUT"), "cannot write"},
      {{"import", path("good.fits"), path("folder")}, path("folder"), "cannot write"},
      {{"export", path("SHORT"), path("out.png")}, path("SHORT"), "not an image file (1000 bytes"},
      {{"export", path("LONG"), path("out.png")}, path("LONG"), "not an image file (40000 bytes"},
      {{"blink", path("SHORT"), path("SHORT"), path("out.gif")}, path("SHORT"), "not an image file"},
      {{"find", path("good.fits"), path("SHORT")}, path("good.fits"), "not an image file (66240 bytes"},
      {{"align", path("missing"), path("SHORT"), out, "--points", "1", "1", "1", "1", "1", "1", "1", "1"},
       path("missing"),
       "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    write_text(out, "old");
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.file + ": " + c.reason), std::string::npos) << result.err;
    EXPECT_EQ(read_file(out), Bytes({'o', 'l', 'd'}));
    EXPECT_TRUE(fs::is_directory(path("folder")));
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

// Help for the tool and each command, and usage errors with status 2.
TEST(ToolCommandLine, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;  // command line
    int status;                     // exit status
    bool on_stdout;                 // where the text goes
    const char* text;               // part of it
  };
  const Case cases[] = {
      {{"--help"}, 0, true, "commands:"},
      {{"import", "--help"}, 0, true, "--region X Y W H"},
      {{"export", "--help"}, 0, true, "ZPFACT1"},
      {{"blink", "--help"}, 0, true, "--delay TICKS"},
      {{"diff", "--help"}, 0, true, "orange where SRC is brighter"},
      {{"align", "--help"}, 0, true, "--points RX RY RAX RAY SX SY SAX SAY"},
      {{}, 2, false, "usage: kestrova-tool COMMAND"},
      {{"convert", "a", "b"}, 2, false, "unknown command \"convert\""},
      {{"import", "a"}, 2, false, "import takes IN OUT"},
      {{"import", "a", "b", "--bin", "0"}, 2, false, "--bin: \"0\" is not a whole number from 1 to 10000"},
      {{"import", "a", "b", "--black", "9", "--white", "3"}, 2, false, "--white must be above --black"},
      {{"import", "a", "b", "--gamma", "2"}, 2, false, "unknown option --gamma for import"},
      {{"blink", "a", "b", "c", "--contrast", "10"}, 2, false, "--contrast needs B R"},
      {{"blink", "a", "b", "c", "--delay", "x"}, 2, false, "--delay: \"x\" is not a whole number"},
      {{"export", "a", "b.jpg"}, 2, false, "b.jpg: the name must end in .fits or .png"},
      {{"align", "a", "b", "c"}, 2, false, "give either --points or --auto"},
      {{"align", "a", "b", "c", "--auto", "--points", "1", "1", "1", "1", "1", "1", "1", "1"},
       2,
       false,
       "give either --points or --auto"},
      {{"import-pair", "--help"}, 0, true, "--stretch zscale|full"},
      {{"import-pair", "a", "b", "c"}, 2, false, "import-pair takes REFIN SRCIN REFOUT SRCOUT"},
      {{"import", "a", "b", "--stretch", "log"}, 2, false, "--stretch: \"log\" is neither zscale nor full"},
      {{"import", "--help"}, 0, true, "--pixel-shape program|square"},
      {{"import-pair", "a", "b", "c", "d", "--pixel-shape", "round"},
       2,
       false,
       "--pixel-shape: \"round\" is neither program nor square"},
      {{"find", "--help"}, 0, true, "kind x y x2 y2 dmag snr"},
      {{"find", "a", "b", "--min-snr", "-1"}, 2, false, "--min-snr: \"-1\" is not a number"},
      {{"align", "a", "b", "c", "--points", "1", "166", "1", "1", "1", "1", "1", "1"},
       2,
       false,
       "--points: \"166\" is not a number from 1 to 165"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    const std::string& text = c.on_stdout ? result.out : result.err;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}
