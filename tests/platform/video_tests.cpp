// The emulated VGA as a DOS program reaches it: the graphics controller's
// write and read modes against the latches, the palette and DAC ports, the
// generation count the front ends follow, and the scan-out of each mode to
// RGB pixels and PNG files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {

constexpr uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF, SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5;

void gc(uint8_t index, uint8_t value) {
  outportb(GC_INDEX, index);
  outportb(GC_DATA, value);
}

void map_mask(uint8_t planes) {
  outportb(SEQ_INDEX, 2);
  outportb(SEQ_DATA, planes);
}

void set_planes(uint32_t offset, const std::array<uint8_t, 4>& bytes) {
  for (int plane = 0; plane < 4; plane++) video_set_plane_byte(plane, offset, bytes[plane]);
}

std::array<uint8_t, 4> planes_at(uint32_t offset) {
  std::array<uint8_t, 4> bytes{};
  for (int plane = 0; plane < 4; plane++) bytes[plane] = video_plane_byte(plane, offset);
  return bytes;
}

// The colour of pixel `bit` (0 leftmost) of a planar byte.
int colour_of(const std::array<uint8_t, 4>& bytes, int bit) {
  int colour = 0;
  for (int plane = 0; plane < 4; plane++) colour |= ((bytes[plane] >> (7 - bit)) & 1) << plane;
  return colour;
}

class Vga : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset(3);
    video_set_kind(VideoKind::Planar16);
  }
};

TEST_F(Vga, WriteModeTwoChangesOnlyTheMaskedPixel) {
  struct Case {
    int bit;         // pixel written, 0 leftmost
    uint8_t colour;  // its new colour
  };
  const std::vector<Case> cases = {{0, 15}, {3, 6}, {4, 0}, {7, 9}, {5, 5}};
  const std::array<uint8_t, 4> before = {0xA5, 0x3C, 0xFF, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE("pixel " + std::to_string(c.bit) + " colour " + std::to_string(c.colour));
    uint32_t offset = 80 * 7 + 3;
    set_planes(offset, before);
    gc(5, 2);  // write mode 2
    gc(3, 3);  // rotate 3, replace: the rotation does not act in write mode 2
    gc(8, (uint8_t)(0x80 >> c.bit));
    (void)peekb(0xA000, (uint16_t)offset);  // loads the latches
    pokeb(0xA000, (uint16_t)offset, c.colour);
    std::array<uint8_t, 4> after = planes_at(offset);
    for (int bit = 0; bit < 8; bit++)
      EXPECT_EQ(colour_of(after, bit), bit == c.bit ? c.colour : colour_of(before, bit)) << "pixel " << bit;
  }
}

TEST_F(Vga, WriteModeTwoWithoutReadingSpreadsTheLatchesOfTheLastRead) {
  set_planes(0, {0xFF, 0xFF, 0xFF, 0xFF});
  set_planes(1, {0x00, 0x00, 0x00, 0x00});
  (void)peekb(0xA000, 0);  // latches from address 0: all white
  gc(5, 2);
  gc(8, 0x01);
  pokeb(0xA000, 1, 4);
  EXPECT_EQ(planes_at(1), (std::array<uint8_t, 4>{0xFE, 0xFE, 0xFF, 0xFE}));
  for (int plane = 0; plane < 4; plane++) EXPECT_EQ(video_latch(plane), 0xFF);
}

TEST_F(Vga, WriteModesRotateCombineWithTheLatchesAndMask) {
  struct Case {
    const char* name;
    uint8_t mode, rotate, set_reset, enable, map, bit_mask, value;
    std::array<uint8_t, 4> expected;
  };
  // Latches F0 0F AA 55 (from address 0); address 1 holds 11 22 33 44.
  const std::vector<Case> cases = {
      {"mode 0 replace", 0, 0x00, 0, 0, 0xF, 0xFF, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
      {"mode 0 rotated by 4", 0, 0x04, 0, 0, 0xF, 0xFF, 0x3C, {0xC3, 0xC3, 0xC3, 0xC3}},
      {"mode 0 AND", 0, 0x08, 0, 0, 0xF, 0xFF, 0x0F, {0x00, 0x0F, 0x0A, 0x05}},
      {"mode 0 OR", 0, 0x10, 0, 0, 0xF, 0xFF, 0x0F, {0xFF, 0x0F, 0xAF, 0x5F}},
      {"mode 0 XOR", 0, 0x18, 0, 0, 0xF, 0xFF, 0xFF, {0x0F, 0xF0, 0x55, 0xAA}},
      {"mode 0 set/reset on planes 0, 1", 0, 0x00, 0x5, 0x3, 0xF, 0xFF, 0x3C, {0xFF, 0x00, 0x3C, 0x3C}},
      {"mode 0 bit mask keeps latched bits", 0, 0x00, 0, 0, 0xF, 0x0F, 0x00, {0xF0, 0x00, 0xA0, 0x50}},
      {"mode 0 map mask keeps planes 0, 2", 0, 0x00, 0, 0, 0xA, 0xFF, 0xFF, {0x11, 0xFF, 0x33, 0xFF}},
      {"mode 1 copies the latches", 1, 0x00, 0, 0, 0xF, 0x00, 0x00, {0xF0, 0x0F, 0xAA, 0x55}},
      {"mode 2 colour 6 under mask 81", 2, 0x00, 0, 0, 0xF, 0x81, 0x06, {0x70, 0x8F, 0xAB, 0x54}},
      {"mode 3 set/reset 9 under 3C & F0", 3, 0x00, 0x9, 0, 0xF, 0xF0, 0x3C, {0xF0, 0x0F, 0x8A, 0x75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_planes(0, {0xF0, 0x0F, 0xAA, 0x55});
    set_planes(1, {0x11, 0x22, 0x33, 0x44});
    gc(5, c.mode);
    gc(3, c.rotate);
    gc(0, c.set_reset);
    gc(1, c.enable);
    gc(8, c.bit_mask);
    map_mask(c.map);
    (void)peekb(0xA000, 0);
    pokeb(0xA000, 1, c.value);
    EXPECT_EQ(planes_at(1), c.expected);
  }
}

TEST_F(Vga, ReadModesGiveAPlaneOrTheColourComparison) {
  // Pixel colours of F0 0F AA 55: 5 9 5 9 6 10 6 10.
  set_planes(0x1234, {0xF0, 0x0F, 0xAA, 0x55});
  for (uint8_t plane = 0; plane < 4; plane++) {
    gc(4, plane);
    EXPECT_EQ(peekb(0xA000, 0x1234), video_plane_byte(plane, 0x1234)) << "plane " << int(plane);
  }
  struct Case {
    uint8_t compare, dont_care, expected;
  };
  const std::vector<Case> cases = {
      {5, 0xF, 0xA0}, {9, 0xF, 0x50}, {10, 0xF, 0x05}, {1, 0x1, 0xF0}, {0, 0x0, 0xFF}};
  gc(5, 0x08);
  for (const Case& c : cases) {
    gc(2, c.compare);
    gc(7, c.dont_care);
    EXPECT_EQ(peekb(0xA000, 0x1234), c.expected)
        << "colour " << int(c.compare) << " planes " << int(c.dont_care);
  }
}

TEST_F(Vga, LinearModeKeepsOneBytePerPixel) {
  video_set_kind(VideoKind::Linear256);
  gc(8, 0x00);  // the controller plays no part
  pokeb(0xA000, 12345, 77);
  pokeb(0xA000, 12346, 78);
  EXPECT_EQ(peekb(0xA000, 12345), 77);
  EXPECT_EQ(peekb(0xA000, 12346), 78);
  EXPECT_EQ(peekb(0xA000, 12344), 0);
}

TEST(VideoPalettes, ResetGivesTheStandardColoursForTheMode) {
  machine_reset(3);
  struct Dac {
    int index;
    uint8_t r, g, b;
  };
  const std::vector<Dac> dac = {{0x00, 0, 0, 0},    {0x14, 42, 21, 0}, {0x07, 42, 42, 42}, {0x38, 21, 21, 21},
                                {0x3F, 63, 63, 63}, {0x1A, 0, 63, 21}, {64, 0, 0, 0},      {255, 0, 0, 0}};
  for (const Dac& d : dac) {
    uint8_t r, g, b;
    video_dac(d.index, &r, &g, &b);
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{d.r, d.g, d.b}))
        << "DAC " << d.index;
  }
  struct Registers {
    VideoKind kind;
    std::vector<uint8_t> first;  // registers from 0
  };
  const std::vector<Registers> registers = {
      {VideoKind::Planar16, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39}},
      {VideoKind::Cga4, {0x00, 0x3B, 0x3D, 0x3F}},
      {VideoKind::Cga2, {0x00, 0x3F}},
  };
  for (const Registers& r : registers) {
    video_set_kind(r.kind);
    video_reset_palettes();
    for (size_t i = 0; i < r.first.size(); i++)
      EXPECT_EQ(video_palette_register((int)i), r.first[i]) << "kind " << int(r.kind) << " register " << i;
  }
}

TEST(VideoPorts, DacAndAttributeControllerThroughTheirPorts) {
  machine_reset(3);
  outportb(0x3C8, 5);
  for (uint8_t level : {10, 20, 30, 40, 50, 63}) outportb(0x3C9, level);
  uint8_t r, g, b;
  video_dac(6, &r, &g, &b);
  EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{40, 50, 63})) << "the index steps on";
  outportb(0x3C7, 5);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; i++) read.push_back(inportb(0x3C9));
  EXPECT_EQ(read, (std::vector<uint8_t>{10, 20, 30, 40, 50, 63}));

  outportb(0x3C0, 7);    // index, then data
  (void)inportb(0x3DA);  // back to the index
  outportb(0x3C0, 2);
  outportb(0x3C0, 0x2A);
  outportb(0x3C0, 3);
  outportb(0x3C0, 0x15);
  EXPECT_EQ(video_palette_register(2), 0x2A);
  EXPECT_EQ(video_palette_register(3), 0x15);
  EXPECT_EQ(video_palette_register(7), 0x07) << "the stray index write set nothing";
  uint8_t first = inportb(0x3DA), second = inportb(0x3DA);
  EXPECT_NE(first & 0x08, second & 0x08) << "retrace comes and goes, so waits for it end";
}

TEST(VideoPorts, UnknownPortsAndRegisterIndicesAreCounted) {
  struct Case {
    const char* name;
    std::function<void()> access;
    uint32_t unknown;  // accesses the emulated hardware does not know
  };
  const std::vector<Case> cases = {
      {"graphics controller registers 0 to 8",
       [] {
         for (uint8_t i = 0; i <= 8; i++) gc(i, i == 8 ? 0xFF : 0);
       },
       0},
      {"graphics controller register read back", [] { outportb(GC_INDEX, 8), (void)inportb(GC_DATA); }, 0},
      {"map mask and DAC", [] { map_mask(0x0F), outportb(0x3C8, 1), outportb(0x3C9, 7); }, 0},
      {"palette register and status", [] { (void)inportb(0x3DA), outportb(0x3C0, 2), outportb(0x3C0, 9); },
       0},
      {"unknown port written", [] { outportb(0x3B4, 1); }, 1},
      {"unknown port read", [] { (void)inportb(0x201); }, 1},
      {"graphics controller index 9 written and read", [] { gc(9, 1), (void)inportb(GC_DATA); }, 2},
      {"sequencer index 1 written and read",
       [] { outportb(SEQ_INDEX, 1), outportb(SEQ_DATA, 1), (void)inportb(SEQ_DATA); }, 2},
      {"attribute index 16 written", [] { (void)inportb(0x3DA), outportb(0x3C0, 0x10), outportb(0x3C0, 1); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_reset(3);
    c.access();
    EXPECT_EQ(unknown_port_accesses(), c.unknown);
  }
  machine_reset(3);
  EXPECT_EQ(unknown_port_accesses(), 0u) << "a reset starts the count again";
}

TEST(VideoGeneration, AdvancesOnlyForWhatIsOnScreen) {
  machine_reset(3);
  video_set_kind(VideoKind::Planar16);
  gc(5, 0);
  gc(8, 0xFF);
  struct Step {
    const char* name;
    std::function<void()> act;
    uint64_t steps;  // generations it must advance
  };
  const std::vector<Step> steps = {
      {"a write to page 0 on screen", [] { pokeb(0xA000, 100, 0x55); }, 1},
      {"the same byte again", [] { pokeb(0xA000, 100, 0x55); }, 0},
      {"a write to the hidden page 1", [] { pokeb(0xA800, 100, 0x55); }, 0},
      {"a read", [] { (void)peekb(0xA000, 100); }, 0},
      {"the flip to page 1", [] { video_set_visual_page(1); }, 1},
      {"a write to page 0, now hidden", [] { pokeb(0xA000, 200, 0x66); }, 0},
      {"a write to page 1 on screen", [] { pokeb(0xA800, 200, 0x66); }, 1},
      {"a palette register", [] { video_set_palette_register(3, 0x3F); }, 1},
      {"the same palette value", [] { video_set_palette_register(3, 0x3F); }, 0},
      {"a DAC entry", [] { video_set_dac(200, 1, 2, 3); }, 1},
      {"a mode change", [] { video_set_kind(VideoKind::Cga4); }, 1},
  };
  for (const Step& s : steps) {
    uint64_t before = video_state().generation;
    s.act();
    EXPECT_EQ(video_state().generation - before, s.steps) << s.name;
  }
}

// The cells of a text screen: character and attribute at (column, row), 0-based.
void put_cell(int column, int row, uint8_t character, uint8_t attribute, bool mono = false) {
  uint16_t segment = mono ? 0xB000 : 0xB800;
  pokeb(segment, (uint16_t)((row * 80 + column) * 2), character);
  pokeb(segment, (uint16_t)((row * 80 + column) * 2 + 1), attribute);
}

// The first line and column of a glyph where the font has (or lacks) a dot.
std::pair<int, int> dot_of(uint8_t character, bool set) {
  for (int line = 0; line < 16; line++)
    for (int x = 0; x < 8; x++)
      if (((FONT_8X16[character][line] >> (7 - x)) & 1) == (set ? 1 : 0)) return {x, line};
  return {-1, -1};
}

// A line where the eighth column of a glyph is set.
int line_with_last_column(uint8_t character) {
  for (int line = 0; line < 16; line++)
    if (FONT_8X16[character][line] & 1) return line;
  return -1;
}

TEST(Scanout, OneKnownPixelOfEachMode) {
  struct Case {
    const char* name;
    int text_mode;                // machine_reset mode
    std::function<void()> setup;  // draws the pixel
    int x, y;                     // the pixel looked at
    int width, height;            // of the scan-out
    uint32_t rgb;                 // its colour
    int cell_width = 8;
  };
  const auto [ax, ay] = dot_of('A', true);
  const auto [bx, by] = dot_of('A', false);
  const int shade_line = line_with_last_column(0xB2);
  ASSERT_GE(shade_line, 0);
  const std::vector<Case> cases = {
      {"text foreground", 3, [] { put_cell(1, 2, 'A', 0x1E); }, 8 + ax, 32 + ay, 640, 400, 0xFFFF55},
      {"text background", 3, [] { put_cell(1, 2, 'A', 0x1E); }, 8 + bx, 32 + by, 640, 400, 0x0000AA},
      {"blink bit as bright background", 3, [] { put_cell(0, 0, ' ', 0x9F); }, 3, 3, 640, 400, 0x5555FF},
      {"brown through the palette", 3, [] { put_cell(0, 0, 0xDB, 0x06); }, 3, 3, 640, 400, 0xAA5500},
      {"ninth column of a line character", 3, [] { put_cell(0, 0, 0xDB, 0x0F); }, 8, 5, 720, 400, 0xFFFFFF,
       9},
      {"ninth column outside C0h..DFh", 3, [] { put_cell(0, 0, 0xB2, 0x0F); }, 8, shade_line, 720, 400,
       0x000000, 9},
      {"its eighth column", 3, [] { put_cell(0, 0, 0xB2, 0x0F); }, 7, shade_line, 720, 400, 0xFFFFFF, 9},
      {"mono reverse video", 7, [] { put_cell(0, 0, ' ', 0x70, true); }, 2, 2, 640, 400, 0xAAAAAA},
      {"mono bright", 7, [] { put_cell(0, 0, 0xDB, 0x0F, true); }, 2, 2, 640, 400, 0xFFFFFF},
      {"CGA 4 colours, light magenta", 3,
       [] {
         video_set_kind(VideoKind::Cga4);
         video_reset_palettes();
         pokeb(0xB800, 0x2000 + 80 + 1, 2 << 4);  // pixel (5, 3)
       },
       5, 3, 320, 200, 0xFF55FF},
      {"CGA 2 colours, white", 3,
       [] {
         video_set_kind(VideoKind::Cga2);
         video_reset_palettes();
         pokeb(0xB800, 80 + 1, 0x40);  // pixel (9, 2)
       },
       9, 2, 640, 200, 0xFFFFFF},
      {"Hercules, white", 3,
       [] {
         video_set_kind(VideoKind::Hercules);
         pokeb(0xB000, 0x6000 + 90 + 1, 0x04);  // pixel (13, 7)
       },
       13, 7, 720, 348, 0xFFFFFF},
      {"planar colour 6 through the palette", 3,
       [] {
         video_set_kind(VideoKind::Planar16);
         set_planes(80 * 4 + 2, {0x00, 0x40, 0x40, 0x00});  // pixel (17, 4)
       },
       17, 4, 640, 350, 0xAA5500},
      {"planar colour 6 after a palette change", 3,
       [] {
         video_set_kind(VideoKind::Planar16);
         set_planes(80 * 4 + 2, {0x00, 0x40, 0x40, 0x00});
         video_set_palette_register(6, 0x3F);
       },
       17, 4, 640, 350, 0xFFFFFF},
      {"planar page 1 when it is shown", 3,
       [] {
         video_set_kind(VideoKind::Planar16);
         set_planes(PLANAR_PAGE_BYTES + 80 * 4 + 2, {0x40, 0x00, 0x00, 0x00});
         video_set_visual_page(1);
       },
       17, 4, 640, 350, 0x0000AA},
      {"256 colours through the DAC", 3,
       [] {
         video_set_kind(VideoKind::Linear256);
         pokeb(0xA000, 320 * 50 + 100, 200);
         video_set_dac(200, 63, 0, 32);
       },
       100, 50, 320, 200, 0xFF0081},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_reset(c.text_mode);
    c.setup();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    video_scanout(pixels, &width, &height, c.cell_width);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    EXPECT_EQ(pixels[size_t(c.y) * width + c.x], c.rgb);
  }
}

TEST(Scanout, TextForegroundIsTheColourTheCellIsDrawnIn) {
  struct Case {
    const char* name;
    int text_mode;                // machine_reset mode
    std::function<void()> setup;  // palette changes
    uint8_t attribute;            // of the cell
    uint32_t rgb;                 // the foreground it shows
  };
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"yellow on blue", 3, none, 0x1E, 0xFFFF55},
      {"blink bit leaves the foreground", 3, none, 0x9E, 0xFFFF55},
      {"after a palette register change", 3, [] { video_set_palette_register(6, 0x3F); }, 0x46, 0xFFFFFF},
      {"after a DAC change", 3, [] { video_set_dac(1, 63, 0, 32); }, 0x01, 0xFF0081},
      {"mono normal", 7, none, 0x07, 0xAAAAAA},
      {"mono bright", 7, none, 0x0F, 0xFFFFFF},
      {"mono underline", 7, none, 0x01, 0xAAAAAA},
      {"mono bright blinking underline", 7, none, 0x89, 0xFFFFFF},
      {"mono reverse video", 7, none, 0x70, 0x000000},
      {"mono reverse video, bright", 7, none, 0x78, 0x000000},
      {"mono invisible", 7, none, 0x00, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_reset(c.text_mode);
    c.setup();
    put_cell(0, 0, 0xDB, c.attribute, c.text_mode == 7);
    EXPECT_EQ(video_text_foreground_rgb(c.attribute), c.rgb);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    video_scanout(pixels, &width, &height);
    EXPECT_EQ(pixels[size_t(3) * width + 3], c.rgb) << "the full block's dot";
  }
}

// A PNG file read back as RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture read_png(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
  picture.width = (int)image.width;
  picture.height = (int)image.height;
  return picture;
}

class ScanoutFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    folder = std::filesystem::temp_directory_path() / ("video_tests_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    machine_reset(3);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path previous, folder;
};

TEST_F(ScanoutFiles, PngHoldsTheScreenAtTheModesResolution) {
  video_set_kind(VideoKind::Linear256);
  pokeb(0xA000, 320 * 199 + 319, 0x3F);  // DAC 3Fh: white
  ASSERT_EQ(video_write_png("screen.png"), 0);
  Picture picture = read_png("screen.png");
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 200);
  size_t last = (size_t(199) * 320 + 319) * 3;
  EXPECT_EQ((std::vector<uint8_t>(picture.rgb.begin() + last, picture.rgb.begin() + last + 3)),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(picture.rgb[0], 0);
  EXPECT_NE(video_write_png("no such folder/screen.png"), 0);
}

TEST_F(ScanoutFiles, SnapshotTakesTheNumberAfterTheHighest) {
  std::ofstream("kestrova-0002.png") << "x";
  std::ofstream("kestrova-0007.png") << "x";
  std::ofstream("kestrova-0099.txt") << "x";
  ASSERT_EQ(video_write_snapshot(), 0);
  Picture picture = read_png("kestrova-0008.png");
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 400);
  ASSERT_EQ(video_write_snapshot(), 0);
  EXPECT_TRUE(std::filesystem::exists("kestrova-0009.png"));
  EXPECT_STREQ(take_host_notice(), "");
}

// Beeps counted by the front end the failed snapshots are told through.
int snapshot_beeps = 0;
const FrontendOps COUNTING_FRONTEND = {
    "counting", [](int) {}, [] { return uint32_t{0}; }, [] { snapshot_beeps++; }, [] {}, nullptr};

TEST_F(ScanoutFiles, FailedSnapshotBeepsAndSaysWhy) {
  frontend_install(&COUNTING_FRONTEND);
  std::ofstream("kestrova-9999.png") << "x";
  EXPECT_NE(video_write_snapshot(), 0);
  EXPECT_STREQ(take_host_notice(), "Snapshot not written: kestrova-9999.png exists, no number is left.");
  EXPECT_EQ(snapshot_beeps, 1);
  EXPECT_STREQ(take_host_notice(), "") << "a notice is taken once";
  std::filesystem::remove("kestrova-9999.png");

  // Past the file size limit: the write fails (SIGXFSZ ignored, as the front ends do).
  rlimit kept{};
  getrlimit(RLIMIT_FSIZE, &kept);
  rlimit small = kept;
  small.rlim_cur = 50;  // bytes: less than any PNG
  auto previous_action = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = video_write_snapshot();
  setrlimit(RLIMIT_FSIZE, &kept);
  signal(SIGXFSZ, previous_action);
  EXPECT_NE(result, 0);
  EXPECT_STREQ(take_host_notice(), "Snapshot kestrova-0001.png not written: File too large.");
  EXPECT_EQ(snapshot_beeps, 2);
  EXPECT_FALSE(std::filesystem::exists("kestrova-0001.png"));
  for (const auto& entry : std::filesystem::directory_iterator("."))
    ADD_FAILURE() << "left behind: " << entry.path();
  frontend_install(nullptr);
}

}  // namespace
