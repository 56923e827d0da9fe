// kestrova-tool on files that are not what they claim: sizes that overflow
// or that the file cannot hold, compressed data it does not read, values
// without a number, files that are no regular files. Each import either
// gives a whole image or fails at once naming the file and the reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "images/image_files.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/import.h"

namespace fs = std::filesystem;

namespace {

// One 80-character header card; `value` is written as given.
std::string card(const std::string& key, const std::string& value) {
  char text[81];
  std::snprintf(text, sizeof text, "%-8.8s= %-70.70s", key.c_str(), value.c_str());
  return text;
}

// A FITS header of `cards` and END, padded with blanks to whole 2880-byte records.
Bytes fits_header(const std::vector<std::string>& cards) {
  std::string text;
  for (const std::string& c : cards) text += c;
  text += std::string("END") + std::string(77, ' ');
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  return Bytes(text.begin(), text.end());
}

// The primary header of a BITPIX image of width x height, with more cards after the axes.
Bytes image_header(int bitpix, const std::string& width, const std::string& height,
                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)),
                                    card("NAXIS", "2"), card("NAXIS1", width), card("NAXIS2", height)};
  cards.insert(cards.end(), more.begin(), more.end());
  return fits_header(cards);
}

void append(Bytes* bytes, const Bytes& more) {
  bytes->insert(bytes->end(), more.begin(), more.end());
}

void append_u32(Bytes* bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG chunk with its length and CRC; `length` may claim more than `data` holds.
void append_chunk(Bytes* bytes, const char* type, const Bytes& data, uint32_t length) {
  append_u32(bytes, length);
  size_t start = bytes->size();
  bytes->insert(bytes->end(), type, type + 4);
  append(bytes, data);
  append_u32(bytes, static_cast<uint32_t>(
                        crc32(0, bytes->data() + start, static_cast<uInt>(bytes->size() - start))));
}

// A PNG signature and the header of an 8-bit grey picture of width x height.
Bytes png_start(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  append_u32(&header, width);
  append_u32(&header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  append_chunk(&png, "IHDR", header, 13);
  return png;
}

// Big-endian 32-bit reals.
Bytes real_samples(const std::vector<float>& values) {
  Bytes bytes;
  for (float value : values) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    append_u32(&bytes, bits);
  }
  return bytes;
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class ToolInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-tool-inputs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string path(const std::string& name) const { return (folder / name).string(); }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs an import of `name` with `options`; the exit status, with the messages in *err.
  int import(const std::string& name, std::string* err, const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"import", path(name), path("OUT")};
    args.insert(args.end(), options.begin(), options.end());
    ToolOutput output;
    int status = run_tool(args, &output);
    *err = output.err;
    return status;
  }

  fs::path folder;
};

Bytes frame_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Sizes and kinds the tool refuses before it allocates or reads any data.
TEST_F(ToolInputs, CraftedFilesFailAtOnceWithTheirReason) {
  Bytes tiled = fits_header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")});
  append(&tiled,
         fits_header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"), card("NAXIS", "2"),
                      card("NAXIS1", "8"), card("NAXIS2", "165"), card("PCOUNT", "1000000000"),
                      card("GCOUNT", "1"), card("ZIMAGE", "T"), card("ZBITPIX", "16"), card("ZNAXIS", "2"),
                      card("ZNAXIS1", "192"), card("ZNAXIS2", "165"), card("ZCMPTYPE", "'GZIP_1  '")}));
  Bytes huge_chunk = png_start(192, 165);
  append_u32(&huge_chunk, 0x7FFFFFF0);
  append(&huge_chunk, text_bytes("tEXtTitle"));
  huge_chunk.resize(208, 'x');
  Bytes thin_png = png_start(20000, 4000);
  append_chunk(&thin_png, "IDAT", Bytes(40, 0), 40);
  struct Case {
    const char* name;    // file
    Bytes bytes;         // its contents
    const char* reason;  // the message after the file's name
  };
  const Case cases[] = {
      {"wide.fits", image_header(16, "4294967296", "4294967296"),
       "the image is too large (4294967296 x 4294967296 pixels)"},
      {"overflow.fits", image_header(16, "9223372036854775807", "9223372036854775807"),
       "the image is too large (9223372036854775807 x 9223372036854775807 pixels)"},
      {"beyond.fits", image_header(16, "99999999999999999999", "2"), "damaged header: no valid NAXIS1"},
      {"negative.fits", image_header(16, "-192", "165"), "damaged header: no valid NAXIS1"},
      {"bitpix.fits", image_header(12, "192", "165"), "damaged header: BITPIX is not a FITS data type"},
      {"scale.fits", image_header(16, "192", "165", {card("BSCALE", "0")}),
       "damaged header: BSCALE or BZERO is no usable number"},
      {"tiled.fits", tiled, "a tile-compressed image; only uncompressed FITS images can be imported"},
      {"field.fits.gz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, "compressed with gzip"},
      {"chunk.png", huge_chunk, "truncated: a chunk runs past the end of the file"},
      {"thin.png", thin_png, "not a readable PNG file: the file is too small for its image size"},
      {"raw.pgm", text_bytes("P5 10000 10000 255\n"), "truncated: the pixel data needs 100000000 bytes"},
      {"plain.pgm", text_bytes("P2 10000 10000 255\n1 2 3\n"),
       "truncated: the file holds fewer than the 100000000 pixel values"},
      {"huge.pgm", text_bytes("P5 99999999999 99999999999 255\n"), "the image is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    std::string err;
    EXPECT_EQ(import(c.name, &err), 1);
    EXPECT_NE(err.find(path(c.name) + ": " + c.reason), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(path("OUT")));
  }
}

// A FIFO or a folder in place of the picture fails at once instead of waiting.
TEST_F(ToolInputs, NoRegularFileFailsWithoutWaiting) {
  ASSERT_EQ(mkfifo(path("pipe.fits").c_str(), 0600), 0);
  fs::create_directory(path("folder.fits"));
  const std::pair<const char*, const char*> cases[] = {{"pipe.fits", "not a regular file"},
                                                       {"folder.fits", "it is a folder"}};
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    std::string err;
    EXPECT_EQ(import(name, &err), 1);
    EXPECT_NE(err.find(path(name) + ": cannot read: " + reason), std::string::npos) << err;
  }
}

// Data that FITS leaves unpadded still imports; reals without a number
// (NaN, infinity, a scaled value beyond the range of reals) count as
// missing pixels; a flat picture of large values still gets a white level.
TEST_F(ToolInputs, UnpaddedDataAndValuesWithoutANumber) {
  Bytes unpadded = image_header(8, "192", "165");
  for (int i = 0; i < FRAME_PIXELS; ++i) unpadded.push_back(static_cast<uint8_t>(i % 200));
  std::vector<float> holes(FRAME_PIXELS, 50.0f);
  for (int i = 0; i < FRAME_PIXELS; i += 2) holes[i] = i % 4 ? INFINITY : NAN;
  Bytes holed = image_header(-32, "192", "165");
  append(&holed, real_samples(holes));
  Bytes flat = image_header(-32, "192", "165");
  append(&flat, real_samples(std::vector<float>(FRAME_PIXELS, 1e20f)));
  Bytes beyond = image_header(-32, "192", "165", {card("BSCALE", "1E300")});
  append(&beyond, real_samples(std::vector<float>(FRAME_PIXELS, 3.0f)));
  struct Case {
    const char* name;    // file
    Bytes bytes;         // its contents
    int status;          // exit status
    const char* reason;  // the message after the file's name, or ""
  };
  const Case cases[] = {
      {"unpadded.fits", unpadded, 0, ""},
      {"holes.fits", holed, 0, ""},
      {"flat.fits", flat, 0, ""},
      {"beyond.fits", beyond, 1, "no pixel of the image has a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    std::string err;
    ASSERT_EQ(import(c.name, &err, {"--stretch", "full", "--pixel-shape", "square"}), c.status) << err;
    if (c.status) {
      EXPECT_NE(err.find(path(c.name) + ": " + c.reason), std::string::npos) << err;
      continue;
    }
    Bytes frame = frame_of(path("OUT"));
    ASSERT_EQ(frame.size(), static_cast<size_t>(FRAME_BYTES));
    if (std::string(c.name) == "unpadded.fits") {  // bottom row first in the file
      EXPECT_EQ(frame[0], (FRAME_ROWS - 1) * FRAME_COLUMNS % 200 * 255 / 199);
    }
    if (std::string(c.name) == "holes.fits") {
      EXPECT_EQ(frame[0], 0);
    }
  }
  std::string err;
  EXPECT_EQ(import("flat.fits", &err, {"--stretch", "zscale"}), 0) << err;  // the default stretch as well
}

// The stretch turns every value into a level, even where the levels leave no room.
TEST(ToolStretch, LevelsWithoutRoomGiveBlackNotGarbage) {
  std::vector<double> values = {0.0, 5e-321, std::nan(""), -1.0, 1e300};
  uint8_t pixels[5] = {9, 9, 9, 9, 9};
  stretch_frame_values(values, StretchLevels{0.0, 5e-321}, pixels);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 5), std::vector<uint8_t>({0, 255, 0, 0, 255}));
}

// The white level the import finds from the bins' peaks is the brightest
// spike-free frame value found the long way, bin by bin, for pictures
// with hot pixels, missing pixels, flat stretches and negative values.
TEST(ToolStretch, WhiteFromThePeaksIsTheBrightestSpikeFreeValue) {
  struct Case {
    int width, height;  // picture
    int bin;            // binning, 0 for the fitted one
    float sky;          // level of the sky
  };
  const Case cases[] = {
      {192, 165, 0, 100.0f}, {700, 500, 0, 1000.0f}, {700, 500, 2, -50.0f}, {150, 120, 0, 0.0f}};
  uint32_t noise = 99;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Picture picture;
    picture.width = c.width;
    picture.height = c.height;
    for (int i = 0; i < c.width * c.height; ++i) {
      noise = noise * 1103515245u + 12345u;
      int roll = static_cast<int>(noise >> 16) % 1000;
      float value = c.sky + static_cast<float>(roll % 37);
      if (roll == 0) value = c.sky + 60000.0f;  // a hot pixel
      if (roll == 1) value = NAN;
      if (i % c.width < c.width / 4) value = c.sky;  // a flat stretch
      picture.values.push_back(value);
    }
    ImportOptions options;
    if (c.bin) options.bin = c.bin;
    FitGeometry geometry{};
    std::string error;
    ASSERT_TRUE(fit_geometry(picture, options, &geometry, &error)) << error;
    FrameBins bins = bin_picture(picture, geometry);
    std::vector<double> values = frame_values(picture, geometry);
    int differ = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i)
      differ += !(bins.values[i] == values[i] || (std::isnan(bins.values[i]) && std::isnan(values[i])));
    EXPECT_EQ(differ, 0);
    StretchLevels levels = stretch_levels(picture, geometry, bins, options);
    EXPECT_EQ(levels.black, percentile(bins.values, BLACK_PERCENTILE));
    EXPECT_EQ(levels.white, percentile(frame_values(picture, geometry, levels.black), 100.0));
    EXPECT_LT(levels.white, c.sky + 1000.0f);
    std::vector<double> means = spike_free_means(picture, geometry, levels.black),
                        one_by_one = frame_values(picture, geometry, levels.black);
    for (int i = 0; i < FRAME_PIXELS; ++i)
      differ += !(means[i] == one_by_one[i] || (std::isnan(means[i]) && std::isnan(one_by_one[i])));
    EXPECT_EQ(differ, 0) << "spike-free means of one pass";
  }
}

// Header values far beyond what a trailer field holds are kept within it,
// and the warning gives the header's own value; FITS's D exponent is a number.
TEST_F(ToolInputs, HeaderValuesBeyondTheFieldsWarnWithTheirOwnValue) {
  struct Case {
    const char* key;      // header keyword
    const char* value;    // its value as written
    const char* warning;  // expected in the messages, or "" for none
    double stored;        // the trailer's focal length in inches, or NaN where not looked at
  };
  const Case cases[] = {
      {"FOCALLEN", "-1E300", "focal length -1e+300 mm is outside the program's range", 0.5},
      {"FOCALLEN", "1D300", "focal length 1e+300 mm is outside the program's range", 2000.0},
      {"FOCALLEN", "2.54D3", "", 100.0},
      {"ZPFACT1", "-1E308", "factor 1 -1e+308 is outside the program's range", NAN},
      {"EXPTIME", "1E300", "exposure 1e+300 s is outside the program's range", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    Bytes file = image_header(8, "192", "165", {card(c.key, c.value)});
    for (int i = 0; i < FRAME_PIXELS; ++i) file.push_back(static_cast<uint8_t>(i % 200));
    write("values.fits", file);
    std::string err;
    ASSERT_EQ(import("values.fits", &err), 0) << err;
    if (*c.warning)
      EXPECT_NE(err.find("warning: " + path("values.fits") + ": " + c.warning), std::string::npos) << err;
    else
      EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    Bytes frame = frame_of(path("OUT"));
    ASSERT_EQ(frame.size(), static_cast<size_t>(FRAME_BYTES));
    ImageInfo info{};
    parse_trailer(frame.data() + FRAME_PIXELS, &info);
    if (!std::isnan(c.stored)) {
      EXPECT_FLOAT_EQ(info.focal_length, static_cast<float>(c.stored));
    }
  }
}

// A PNG of many small compressed text chunks, each inflating to megabytes,
// imports without the tool holding them all: memory stays within a few
// hundred MB for a file of well under one.
TEST_F(ToolInputs, ManyCompressedTextChunksTakeBoundedMemory) {
  std::string text(2000000, 'a');
  uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytes::value_type*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  packed.resize(packed_size);
  Bytes png = png_start(8, 8);
  for (int i = 0; i < 300; ++i) {
    Bytes chunk = text_bytes("key" + std::to_string(i));
    chunk.insert(chunk.end(), {0, 0});  // the key's end and the compression method
    append(&chunk, packed);
    append_chunk(&png, "zTXt", chunk, static_cast<uint32_t>(chunk.size()));
  }
  Bytes rows;  // eight rows, each a filter byte of 0 and eight pixels
  for (int y = 0; y < 8; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), 8, static_cast<uint8_t>(y));
  }
  uLongf rows_size = compressBound(static_cast<uLong>(rows.size()));
  Bytes idat(rows_size);
  ASSERT_EQ(compress(idat.data(), &rows_size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  idat.resize(rows_size);
  append_chunk(&png, "IDAT", idat, static_cast<uint32_t>(idat.size()));
  append_chunk(&png, "IEND", {}, 0);
  ASSERT_LT(png.size(), 1000000u);
  write("texts.png", png);
  struct rusage before {
  }, after{};
  getrusage(RUSAGE_SELF, &before);
  std::string err;
  ASSERT_EQ(import("texts.png", &err), 0) << err;
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "kB more at the peak";
}

namespace {

// A FITS picture of width x height whose stored samples come from `sample`
// (x, y from the first stored row), big-endian, with the cards `more`.
template <typename SampleOf>
Bytes stored_picture(int bitpix, int width, int height, const std::vector<std::string>& more,
                     SampleOf sample) {
  Bytes file = image_header(bitpix, std::to_string(width), std::to_string(height), more);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int stored = sample(x, y);
      if (bitpix == 16) file.push_back(static_cast<uint8_t>(static_cast<uint16_t>(stored) >> 8));
      file.push_back(static_cast<uint8_t>(stored));
    }
  file.resize((file.size() + 2879) / 2880 * 2880, 0);
  return file;
}

// The same picture with its values held as reals, row by row.
Picture as_reals(const Picture& picture) {
  Picture reals;
  reals.width = picture.width;
  reals.height = picture.height;
  reals.values.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    picture_row(picture, y, 0, picture.width, &reals.values[static_cast<size_t>(y) * picture.width]);
  return reals;
}

// The count of frame values or peaks that differ, NaN matching NaN.
template <typename Real>
int differing(const std::vector<Real>& a, const std::vector<Real>& b) {
  if (a.size() != b.size()) return -1;
  int differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += !(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])));
  return differ;
}

}  // namespace

// Samples read from the file in blocks of rows (whole 8- and 16-bit
// samples summed in integers, with BZERO, or as reals where BSCALE, a
// fractional BZERO or a BLANK asks for it) bin to the very values and peaks
// of the same picture held as reals, for each pixel shape, a region and a
// binning, and so do the spike-free means of one pass against those taken
// bin by bin; rows the file lost after it was checked have no value.
TEST_F(ToolInputs, StoredSamplesBinAsTheSameValuesHeldAsReals) {
  struct Case {
    const char* name;               // what the samples are
    int bitpix;                     // 8 or 16
    std::vector<std::string> more;  // BZERO, BSCALE, BLANK
  };
  const Case cases[] = {
      {"bytes", 8, {}},
      {"bytes BZERO -128", 8, {card("BZERO", "-128")}},
      {"signed 16-bit", 16, {}},
      {"unsigned 16-bit, BZERO 32768", 16, {card("BZERO", "32768")}},
      {"BZERO -500", 16, {card("BZERO", "-500")}},
      {"BZERO 0.5", 16, {card("BZERO", "0.5")}},
      {"BSCALE 2", 16, {card("BSCALE", "2"), card("BZERO", "1")}},
      {"BLANK", 16, {card("BLANK", "-7")}},
  };
  struct Fit {
    const char* name;       // the fit
    ImportOptions options;  // shape, region and binning
  };
  ImportOptions square, region;
  square.shape = PixelShape::Square;
  region.region = Region{13, 9, 611, 577};
  region.bin = 3;
  const Fit fits[] = {{"program", {}}, {"square", square}, {"region, bin 3", region}};
  const int width = 1001, height = 777;  // rows of 2002 bytes: a block holds 130
  uint32_t noise = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("stored.fits", stored_picture(c.bitpix, width, height, c.more, [&](int x, int y) {
            noise = noise * 1103515245u + 12345u;
            int roll = static_cast<int>(noise >> 16);
            int sample = c.bitpix == 8 ? roll % 256 : roll % 65536 - 32768;
            return x == y ? -7 : sample;  // some blank pixels where BLANK is given
          }));
    Picture picture;
    HeaderValues header;
    std::string error;
    ASSERT_TRUE(read_picture(path("stored.fits"), 0, &picture, &header, &error)) << error;
    Picture reals = as_reals(picture);
    for (const Fit& f : fits) {
      SCOPED_TRACE(f.name);
      FitGeometry geometry{};
      ASSERT_TRUE(fit_geometry(picture, f.options, &geometry, &error)) << error;
      FrameBins stored = bin_picture(picture, geometry), held = bin_picture(reals, geometry);
      EXPECT_EQ(differing(stored.values, held.values), 0);
      EXPECT_EQ(differing(stored.peaks, held.peaks), 0);
      EXPECT_EQ(differing(bin_picture(picture, geometry, false).values, held.values), 0);
      double floor = percentile(held.values, BLACK_PERCENTILE);
      EXPECT_EQ(differing(spike_free_means(picture, geometry, floor), frame_values(reals, geometry, floor)),
                0);
    }
    // The rows stored first are the picture's bottom: cut after half of
    // them, the top frame rows have no value and the bottom ones keep theirs.
    FitGeometry geometry{};
    ASSERT_TRUE(fit_geometry(picture, {}, &geometry, &error)) << error;
    std::vector<double> whole = bin_picture(reals, geometry).values;
    size_t header_bytes = image_header(c.bitpix, "1", "1", c.more).size();
    fs::resize_file(path("stored.fits"),
                    header_bytes + static_cast<size_t>(width) * height / 2 * c.bitpix / 8);
    std::vector<double> cut = bin_picture(picture, geometry).values;
    EXPECT_EQ(std::count_if(cut.begin(), cut.begin() + FRAME_COLUMNS, [](double v) { return std::isnan(v); }),
              FRAME_COLUMNS);
    EXPECT_EQ(differing(std::vector<double>(cut.end() - FRAME_COLUMNS, cut.end()),
                        std::vector<double>(whole.end() - FRAME_COLUMNS, whole.end())),
              0);
  }
}
