// Scan-out: the picture the monitor would show, built from video memory the
// way the card reads it. Text cells are drawn with the 8 x 16 font; their
// colours, like the planar pixels and the CGA pixels, go through the 16
// palette registers and then the DAC; 256-colour pixels go to the DAC
// directly; Hercules pixels are black or white. DAC levels of 0..63 become
// 0..255. The result is 0xRRGGBB per pixel at the mode's own resolution;
// the front ends scale it to 4:3 themselves.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/frontend.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/png_encoder.h"
#include "platform/video.h"

constexpr int TEXT_COLUMNS = 80, TEXT_ROWS = 25, CELL_HEIGHT = 16;
constexpr uint32_t COLOUR_TEXT = 0x8000, CGA_MEMORY = 0x8000, HERCULES_MEMORY = 0;
constexpr uint32_t MONO_OFF = 0x000000, MONO_NORMAL = 0xAAAAAA, MONO_BRIGHT = 0xFFFFFF;

static uint32_t dac_rgb(int index) {
  uint8_t r, g, b;
  video_dac(index, &r, &g, &b);
  auto level = [](uint8_t v) { return (uint32_t)(v * 255 / 63); };
  return level(r) << 16 | level(g) << 8 | level(b);
}

// The colour each of the 16 attribute colours shows now.
static void attribute_colours(uint32_t colours[16]) {
  for (int i = 0; i < 16; i++) colours[i] = dac_rgb(video_palette_register(i));
}

// Foreground and background of a monochrome attribute: black on black,
// reverse video, or normal or bright on black.
static void mono_cell_colours(uint8_t attribute, uint32_t* fg, uint32_t* bg) {
  if ((attribute & 0x77) == 0)
    *fg = *bg = MONO_OFF;
  else if ((attribute & 0x77) == 0x70)
    *fg = MONO_OFF, *bg = MONO_NORMAL;
  else
    *fg = attribute & 0x08 ? MONO_BRIGHT : MONO_NORMAL, *bg = MONO_OFF;
}

// Foreground and background of a text cell: two of the attribute colours,
// or in mode 7 the monochrome reading of the attribute.
static void text_cell_colours(uint8_t attribute, bool mono, const uint32_t colours[16], uint32_t* fg,
                              uint32_t* bg) {
  *fg = colours[attribute & 0x0F], *bg = colours[attribute >> 4];
  if (mono) mono_cell_colours(attribute, fg, bg);
}

static bool mono_text() {
  return video_state().text_mode == 7;
}

static void scan_text(std::vector<uint32_t>& pixels, int width, int cell_width) {
  bool mono = mono_text();
  const uint8_t* cells = b_memory() + (mono ? 0 : COLOUR_TEXT);
  uint32_t colours[16];
  attribute_colours(colours);
  for (int row = 0; row < TEXT_ROWS; row++)
    for (int column = 0; column < TEXT_COLUMNS; column++) {
      uint8_t character = cells[(row * TEXT_COLUMNS + column) * 2];
      uint8_t attribute = cells[(row * TEXT_COLUMNS + column) * 2 + 1];
      uint32_t fg, bg;
      text_cell_colours(attribute, mono, colours, &fg, &bg);
      bool underline = mono && (attribute & 0x77) == 0x01;
      bool line_graphics = character >= 0xC0 && character <= 0xDF;
      for (int line = 0; line < CELL_HEIGHT; line++) {
        uint8_t bits = underline && line == CELL_HEIGHT - 2 ? 0xFF : FONT_8X16[character][line];
        uint32_t* out = &pixels[(size_t)(row * CELL_HEIGHT + line) * width + column * cell_width];
        for (int x = 0; x < 8; x++) out[x] = bits & (0x80 >> x) ? fg : bg;
        if (cell_width == 9) out[8] = line_graphics && (bits & 1) ? fg : bg;
      }
    }
}

uint32_t video_text_foreground_rgb(uint8_t attribute) {
  uint32_t colours[16], fg, bg;
  attribute_colours(colours);
  text_cell_colours(attribute, mono_text(), colours, &fg, &bg);
  return fg;
}

// Screen lines of the CGA and Hercules memory: banks of 2000h by line.
static uint32_t interleaved_line(int y, int banks, int bytes_per_line) {
  return 0x2000u * (uint32_t)(y % banks) + (uint32_t)(bytes_per_line * (y / banks));
}

static void scan_cga4(std::vector<uint32_t>& pixels) {
  const uint8_t* memory = b_memory() + CGA_MEMORY;
  uint32_t colours[16];
  attribute_colours(colours);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      uint8_t byte = memory[interleaved_line(y, 2, 80) + x / 4];
      pixels[(size_t)y * 320 + x] = colours[(byte >> (6 - 2 * (x % 4))) & 3];
    }
}

static void scan_two_colour(std::vector<uint32_t>& pixels, int width, int height) {
  bool hercules = video_state().kind == VideoKind::Hercules;
  const uint8_t* memory = b_memory() + (hercules ? HERCULES_MEMORY : CGA_MEMORY);
  uint32_t colours[16];
  attribute_colours(colours);
  uint32_t off = hercules ? MONO_OFF : colours[0], on = hercules ? MONO_BRIGHT : colours[1];
  for (int y = 0; y < height; y++) {
    uint32_t line = hercules ? interleaved_line(y, 4, 90) : interleaved_line(y, 2, 80);
    for (int x = 0; x < width; x++)
      pixels[(size_t)y * width + x] = memory[line + x / 8] & (0x80 >> (x % 8)) ? on : off;
  }
}

static void scan_planar(std::vector<uint32_t>& pixels, int width, int height) {
  uint32_t colours[16];
  attribute_colours(colours);
  uint32_t base = video_state().visual_page * PLANAR_PAGE_BYTES;
  for (int y = 0; y < height; y++)
    for (int column = 0; column < width / 8; column++) {
      uint32_t offset = base + (uint32_t)(y * (width / 8) + column);
      uint8_t planes[4];
      for (int plane = 0; plane < 4; plane++) planes[plane] = video_plane_byte(plane, offset);
      for (int bit = 0; bit < 8; bit++) {
        int colour = 0;
        for (int plane = 0; plane < 4; plane++) colour |= ((planes[plane] >> (7 - bit)) & 1) << plane;
        pixels[(size_t)y * width + column * 8 + bit] = colours[colour];
      }
    }
}

static void scan_linear(std::vector<uint32_t>& pixels) {
  uint32_t colours[256];
  for (int i = 0; i < 256; i++) colours[i] = dac_rgb(i);
  for (uint32_t address = 0; address < 320 * 200; address++)
    pixels[address] = colours[video_plane_byte(address & 3, address >> 2)];
}

void video_scanout(std::vector<uint32_t>& pixels, int* width, int* height, int cell_width) {
  const VideoState& state = video_state();
  int cell = cell_width == 9 ? 9 : 8;
  *width = state.kind == VideoKind::Text ? TEXT_COLUMNS * cell : state.width;
  *height = state.height;
  pixels.assign((size_t)*width * *height, 0);
  switch (state.kind) {
    case VideoKind::Text:
      scan_text(pixels, *width, cell);
      break;
    case VideoKind::Cga4:
      scan_cga4(pixels);
      break;
    case VideoKind::Cga2:
    case VideoKind::Hercules:
      scan_two_colour(pixels, *width, *height);
      break;
    case VideoKind::Planar16:
      scan_planar(pixels, *width, *height);
      break;
    case VideoKind::Linear256:
      scan_linear(pixels);
      break;
  }
}

// The scan-out as the bytes of a PNG file; false when it cannot be made.
static bool encode_scanout(int cell_width, std::vector<uint8_t>* png) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  video_scanout(pixels, &width, &height, cell_width);
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3] = (uint8_t)(pixels[i] >> 16);
    rgb[i * 3 + 1] = (uint8_t)(pixels[i] >> 8);
    rgb[i * 3 + 2] = (uint8_t)pixels[i];
  }
  std::string error;
  return png_encode(width, height, 3, rgb.data(), {}, png, &error);
}

// The PNG file made whole in memory and then put in place at once, never
// seen part-written; with keep_existing an existing file is left alone.
static int write_png_file(const char* host_path, int cell_width, bool keep_existing) {
  std::vector<uint8_t> bytes;
  if (!encode_scanout(cell_width, &bytes)) return -1;
  ReplaceTarget target{};
  if (!open_replace_target(host_path, keep_existing, &target)) return -1;
  return replace_file(&target, bytes.data(), bytes.size()) ? 0 : -1;
}

int video_write_png(const char* host_path, int cell_width) {
  return write_png_file(host_path, cell_width, false);
}

// One past the highest kestrova-NNNN.png in the working folder.
static int next_snapshot_number() {
  int highest = 0;
  DIR* folder = opendir(".");
  if (!folder) return 1;
  while (const dirent* entry = readdir(folder)) {
    int number = 0;
    char tail[8] = "";
    if (std::sscanf(entry->d_name, "kestrova-%4d%7s", &number, tail) == 2 && std::strcmp(tail, ".png") == 0 &&
        number > highest)
      highest = number;
  }
  closedir(folder);
  return highest + 1;
}

// A failed snapshot is told: a beep now, and why in the Status window.
static int snapshot_failed(const char* reason) {
  post_host_notice(reason);
  frontend()->beep();
  return -1;
}

int video_write_snapshot() {
  int number = next_snapshot_number();
  if (number > 9999)
    return snapshot_failed("Snapshot not written: kestrova-9999.png exists, no number is left.");
  char name[32];
  std::snprintf(name, sizeof name, "kestrova-%04d.png", number);
  errno = 0;
  if (write_png_file(name, 8, true) == 0) return 0;
  char reason[96];
  std::snprintf(reason, sizeof reason, "Snapshot %s not written: %s.", name,
                errno ? std::strerror(errno) : "the picture could not be made");
  return snapshot_failed(reason);
}
