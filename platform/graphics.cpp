// The graphics library. A table lists each driver's modes with the video
// BIOS mode that sets it up and the memory layout it draws in; initgraph
// and setgraphmode enter a mode through the BIOS mode set (the Hercules
// card, which the BIOS does not know, is set up here), restorecrtmode goes
// back to the text mode found by initgraph. Drawing works pixel by pixel
// in the layout of the mode in force, on the active page: the interleaved
// CGA lines at B800h, the Hercules lines at B000h, the planes (written
// directly, so the graphics controller keeps the program's settings) and
// the linear 256-colour memory. The 256-colour driver is a user driver
// that must be registered as "VGA256" first. Driver files are built in:
// drivers that are not in the table are reported as a missing file.
// Texts and small solid bars are also kept as records, which a front end
// asks for while their pixels are still on the screen.
#include "platform/graphics.h"

#include <cctype>
#include <cstring>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/video.h"

constexpr int FIRST_USER_DRIVER = USER_DRIVER_BASE + 6;
constexpr int USER_DRIVER_CAPACITY = 10;
constexpr int DRIVER_NAME_CHARS = 8;
constexpr int VGA256_FILE = 0x100;      // the 256-colour driver, whatever number it was registered as
constexpr uint8_t NO_BIOS_MODE = 0xFF;  // set up by the library itself
constexpr uint16_t CGA_SEGMENT = 0xB800, HERCULES_SEGMENT = 0xB000, LINEAR_SEGMENT = 0xA000;
constexpr uint32_t HERCULES_PAGE_BYTES = 0x8000;
constexpr int FONT_SIZE = 8;                // the 8 x 8 font
constexpr unsigned BLOCK_HEADER_BYTES = 4;  // getimage's width and height

// One mode of one driver.
struct GraphicsMode {
  int driver;          // driver number, or VGA256_FILE
  int mode;            // mode number within the driver
  uint8_t bios_mode;   // video BIOS mode that sets it up, NO_BIOS_MODE for none
  VideoKind kind;      // memory layout
  int width, height;   // pixels
  int colours;         // getmaxcolor + 1
  int pages;           // pages setactivepage and setvisualpage accept
  int8_t cga_palette;  // CGA palette 0..3 of a 4-colour mode, -1 otherwise
};

// driver mode BIOS-mode layout width height colours pages CGA-palette
static const GraphicsMode MODES[] = {
    {CGA, 0, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 0},
    {CGA, 1, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 1},
    {CGA, 2, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 2},
    {CGA, 3, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 3},
    {CGA, 4, 0x06, VideoKind::Cga2, 640, 200, 2, 1, -1},
    {MCGA, 0, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 0},
    {MCGA, 1, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 1},
    {MCGA, 2, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 2},
    {MCGA, 3, 0x04, VideoKind::Cga4, 320, 200, 4, 1, 3},
    {MCGA, 4, 0x06, VideoKind::Cga2, 640, 200, 2, 1, -1},
    {EGA, 0, 0x0E, VideoKind::Planar16, 640, 200, 16, 2, -1},
    {EGA, 1, 0x10, VideoKind::Planar16, 640, 350, 16, 2, -1},
    {EGA64, 0, 0x0E, VideoKind::Planar16, 640, 200, 16, 1, -1},
    {EGA64, 1, 0x10, VideoKind::Planar16, 640, 350, 4, 1, -1},
    {EGAMONO, 3, 0x0F, VideoKind::Planar16, 640, 350, 2, 1, -1},
    {HERCMONO, 0, NO_BIOS_MODE, VideoKind::Hercules, 720, 348, 2, 1, -1},
    {VGA, 0, 0x0E, VideoKind::Planar16, 640, 200, 16, 2, -1},
    {VGA, 1, 0x10, VideoKind::Planar16, 640, 350, 16, 2, -1},
    {VGA, 2, 0x12, VideoKind::Planar16, 640, 480, 16, 1, -1},
    {VGA256_FILE, 0, 0x13, VideoKind::Linear256, 320, 200, 256, 1, -1},
};

// The colours 1..3 of the four CGA palettes as palette-register values:
// light green, light red, yellow; light cyan, light magenta, white; green,
// red, brown; cyan, magenta, light grey.
static const uint8_t CGA_PALETTES[4][3] = {
    {0x3A, 0x3C, 0x3E}, {0x3B, 0x3D, 0x3F}, {0x02, 0x04, 0x14}, {0x03, 0x05, 0x07}};

// The library's state.
struct Graphics {
  bool open;                 // initgraph succeeded and closegraph has not run since
  bool on_screen;            // a graphics mode is in force (not after restorecrtmode)
  const GraphicsMode* mode;  // the mode last entered
  int driver;                // driver whose modes setgraphmode chooses from
  int result;                // what graphresult gives next
  uint8_t crt_mode;          // BIOS mode in force before initgraph
  int fill_pattern;          // EMPTY_FILL or SOLID_FILL
  int fill_colour;           // colour of SOLID_FILL
  int draw_colour;           // colour of text
  int active_page;           // page drawn on
};

// Drivers registered with installuserdriver, in order.
struct UserDrivers {
  char names[USER_DRIVER_CAPACITY][DRIVER_NAME_CHARS + 1];  // upper-cased
  int count;                                                // entries in use
};

// What tests ask of the library.
struct TestHooks {
  int detected_driver, detected_mode;  // detectgraph's answer
  int register_failure;                // graphresult of the next installuserdriver calls (0: they work)
  int init_failure;                    // graphresult of the next initgraph calls (0: they work)
};

static Graphics graphics = {false, false, nullptr, 0, grOk, C80, SOLID_FILL, 0, 0, 0};

// Records of either kind kept at most; past that the ones no longer whole
// go, then the oldest.
constexpr size_t DRAWN_CAPACITY = 128;

// What was drawn in the mode in force.
struct DrawnRecords {
  std::vector<DrawnText> texts;  // oldest first
  std::vector<DrawnMark> marks;  // oldest first
};
static DrawnRecords drawn;
static UserDrivers user_drivers = {};
static TestHooks hooks = {VGA, 2, grOk, grOk};

// code text
static const struct {
  int code;
  const char* text;
} ERROR_TEXTS[] = {
    {grOk, "No error"},
    {grNoInitGraph, "Graphics not initialised"},
    {grNotDetected, "No graphics hardware detected"},
    {grFileNotFound, "Graphics driver file not found"},
    {grInvalidDriver, "Invalid graphics driver"},
    {grNoLoadMem, "Not enough memory to load the graphics driver"},
    {grNoScanMem, "Out of memory in scan fill"},
    {grNoFloodMem, "Out of memory in flood fill"},
    {grFontNotFound, "Font file not found"},
    {grNoFontMem, "Not enough memory to load the font"},
    {grInvalidMode, "Graphics mode not supported by the driver"},
    {grError, "Graphics error"},
    {grIOerror, "Graphics input/output error"},
    {grInvalidFont, "Invalid font file"},
    {grInvalidFontNum, "Invalid font number"},
    {grInvalidVersion, "Invalid version of a graphics file"},
};

static const GraphicsMode* find_mode(int driver, int mode) {
  for (const GraphicsMode& m : MODES)
    if (m.driver == driver && m.mode == mode) return &m;
  return nullptr;
}

static bool has_modes(int driver) {
  for (const GraphicsMode& m : MODES)
    if (m.driver == driver) return true;
  return false;
}

// The driver behind a driver number, or the error that refuses it.
static int resolve_driver(int driver, int* resolved) {
  if (driver >= CGA && driver <= PC3270) {
    *resolved = driver;
    return has_modes(driver) ? grOk : grFileNotFound;
  }
  int index = driver - FIRST_USER_DRIVER;
  if (index < 0 || index >= user_drivers.count) return grInvalidDriver;
  if (std::strcmp(user_drivers.names[index], "VGA256") != 0) return grFileNotFound;
  *resolved = VGA256_FILE;
  return grOk;
}

static void clear_hercules_page() {
  std::memset(b_memory() + (HERCULES_SEGMENT * 16u - B_MEMORY_BASE), 0, HERCULES_PAGE_BYTES);
}

static void forget_drawn() {
  drawn.texts.clear();
  drawn.marks.clear();
}

static void enter_mode(const GraphicsMode* m) {
  forget_drawn();
  if (m->bios_mode != NO_BIOS_MODE) {
    bios_set_video_mode(m->bios_mode);
  } else {
    clear_hercules_page();
    video_set_kind(m->kind);
    video_reset_palettes();
  }
  video_set_screen(m->kind, m->width, m->height);
  if (m->cga_palette >= 0)
    for (int i = 0; i < 3; i++) video_set_palette_register(i + 1, CGA_PALETTES[m->cga_palette][i]);
  graphics.mode = m;
  graphics.on_screen = true;
  graphics.active_page = 0;
  graphics.fill_pattern = SOLID_FILL;
  graphics.fill_colour = graphics.draw_colour = m->colours - 1;
}

void detectgraph(int* driver, int* mode) {
  *driver = hooks.detected_driver;
  *mode = hooks.detected_mode;
  if (*driver < 0) graphics.result = grNotDetected;
}

static void upper_name(const char* name, char* out) {
  int i = 0;
  for (; name && name[i] && i < DRIVER_NAME_CHARS; i++) out[i] = (char)std::toupper((unsigned char)name[i]);
  out[i] = 0;
}

int installuserdriver(const char* name, int (*)()) {
  if (hooks.register_failure != grOk) return graphics.result = hooks.register_failure;
  char wanted[DRIVER_NAME_CHARS + 1];
  upper_name(name, wanted);
  for (int i = 0; i < user_drivers.count; i++)
    if (std::strcmp(user_drivers.names[i], wanted) == 0) return FIRST_USER_DRIVER + i;
  if (user_drivers.count == USER_DRIVER_CAPACITY) return graphics.result = grError;
  std::memcpy(user_drivers.names[user_drivers.count], wanted, sizeof wanted);
  return FIRST_USER_DRIVER + user_drivers.count++;
}

// On failure only graphresult tells; the driver and mode passed stay as they were.
void initgraph(int* driver, int* mode, const char*) {
  int wanted_driver = *driver, wanted_mode = *mode, resolved = 0, code = grOk;
  if (wanted_driver == DETECT) detectgraph(&wanted_driver, &wanted_mode);
  if (wanted_driver < 0) code = *driver == DETECT ? grNotDetected : grInvalidDriver;
  if (code == grOk) code = resolve_driver(wanted_driver, &resolved);
  const GraphicsMode* m = code == grOk ? find_mode(resolved, wanted_mode) : nullptr;
  if (code == grOk && !m) code = grInvalidMode;
  if (hooks.init_failure != grOk) code = hooks.init_failure;
  graphics.result = code;
  if (code != grOk) return;
  if (!graphics.open) graphics.crt_mode = bios_get_video_mode();
  graphics.open = true;
  graphics.driver = resolved;
  *driver = wanted_driver;
  *mode = wanted_mode;
  enter_mode(m);
}

int graphresult() {
  int code = graphics.result;
  graphics.result = grOk;
  return code;
}

const char* grapherrormsg(int code) {
  for (const auto& entry : ERROR_TEXTS)
    if (entry.code == code) return entry.text;
  return "Unknown graphics error";
}

void setgraphmode(int mode) {
  const GraphicsMode* m = graphics.open ? find_mode(graphics.driver, mode) : nullptr;
  if (!m) {
    graphics.result = graphics.open ? grInvalidMode : grNoInitGraph;
    return;
  }
  enter_mode(m);
}

void restorecrtmode() {
  if (!graphics.open) return;
  bios_set_video_mode(graphics.crt_mode);
  graphics.on_screen = false;
  forget_drawn();
}

void closegraph() {
  if (!graphics.open) return;
  restorecrtmode();
  graphics.open = false;
  graphics.mode = nullptr;
}

int getmaxx() {
  return graphics.mode ? graphics.mode->width - 1 : 0;
}
int getmaxy() {
  return graphics.mode ? graphics.mode->height - 1 : 0;
}
int getmaxcolor() {
  return graphics.mode ? graphics.mode->colours - 1 : 0;
}
int textheight(const char*) {
  return FONT_SIZE;
}
int textwidth(const char* text) {
  return text ? FONT_SIZE * (int)std::strlen(text) : 0;
}

// Pixel access in the layout of the mode in force, on the active page.

static bool drawable(int x, int y) {
  return graphics.on_screen && x >= 0 && y >= 0 && x < graphics.mode->width && y < graphics.mode->height;
}

// Offset of screen line y in memory of `banks` interleaved banks of 2000h.
static uint16_t interleaved_line(int y, int banks, int bytes_per_line) {
  return (uint16_t)(0x2000 * (y % banks) + bytes_per_line * (y / banks));
}

static uint32_t planar_offset(int page, int x, int y) {
  return page * PLANAR_PAGE_BYTES + (uint32_t)(y * (graphics.mode->width / 8) + x / 8);
}

static void put_bits(uint16_t segment, uint16_t offset, int shift, int mask, int value) {
  uint8_t byte = peekb(segment, offset);
  pokeb(segment, offset, (uint8_t)((byte & ~(mask << shift)) | ((value & mask) << shift)));
}

static int get_bits(uint16_t segment, uint16_t offset, int shift, int mask) {
  return (peekb(segment, offset) >> shift) & mask;
}

static void put_planar(int x, int y, int colour) {
  uint32_t offset = planar_offset(graphics.active_page, x, y);
  uint8_t bit = (uint8_t)(0x80 >> (x % 8));
  for (int plane = 0; plane < 4; plane++) {
    uint8_t byte = video_plane_byte(plane, offset);
    video_set_plane_byte(plane, offset, colour & (1 << plane) ? byte | bit : byte & ~bit);
  }
}

static int get_planar(int page, int x, int y) {
  uint32_t offset = planar_offset(page, x, y);
  int colour = 0;
  for (int plane = 0; plane < 4; plane++)
    colour |= ((video_plane_byte(plane, offset) >> (7 - x % 8)) & 1) << plane;
  return colour;
}

static void put_raw(int x, int y, int colour) {
  switch (graphics.mode->kind) {
    case VideoKind::Cga4:
      put_bits(CGA_SEGMENT, interleaved_line(y, 2, 80) + x / 4, 6 - 2 * (x % 4), 3, colour);
      break;
    case VideoKind::Cga2:
      put_bits(CGA_SEGMENT, interleaved_line(y, 2, 80) + x / 8, 7 - x % 8, 1, colour);
      break;
    case VideoKind::Hercules:
      put_bits(HERCULES_SEGMENT, interleaved_line(y, 4, 90) + x / 8, 7 - x % 8, 1, colour);
      break;
    case VideoKind::Planar16:
      put_planar(x, y, colour);
      break;
    case VideoKind::Linear256:
      pokeb(LINEAR_SEGMENT, (uint16_t)(320 * y + x), (uint8_t)colour);
      break;
    case VideoKind::Text:
      break;
  }
}

static int get_raw(int x, int y) {
  switch (graphics.mode->kind) {
    case VideoKind::Cga4:
      return get_bits(CGA_SEGMENT, interleaved_line(y, 2, 80) + x / 4, 6 - 2 * (x % 4), 3);
    case VideoKind::Cga2:
      return get_bits(CGA_SEGMENT, interleaved_line(y, 2, 80) + x / 8, 7 - x % 8, 1);
    case VideoKind::Hercules:
      return get_bits(HERCULES_SEGMENT, interleaved_line(y, 4, 90) + x / 8, 7 - x % 8, 1);
    case VideoKind::Planar16:
      return get_planar(graphics.active_page, x, y);
    case VideoKind::Linear256:
      return peekb(LINEAR_SEGMENT, (uint16_t)(320 * y + x));
    case VideoKind::Text:
      return 0;
  }
  return 0;
}

void putpixel(int x, int y, int colour) {
  if (drawable(x, y)) put_raw(x, y, colour & (graphics.mode->colours - 1));
}

int getpixel(int x, int y) {
  return drawable(x, y) ? get_raw(x, y) : 0;
}

// A pixel of a page; -1 off the screen.
static int pixel_on_page(int page, int x, int y) {
  if (!drawable(x, y)) return -1;
  return graphics.mode->kind == VideoKind::Planar16 ? get_planar(page, x, y) : get_raw(x, y);
}

static bool boxes_meet(int left, int top, int right, int bottom, const DrawnText& t) {
  int t_right = t.x + t.size * (int)t.text.size() - 1, t_bottom = t.y + t.size - 1;
  return left <= t_right && t.x <= right && top <= t_bottom && t.y <= bottom;
}

// A glyph still shows: every pixel of the font it sets holds the colour,
// and where it sets some and leaves some unset, one unset pixel at least
// holds another colour (a solid bar of that colour drawn over it hides it).
// Pixels off the screen do not count; *seen tells whether a set one was on it.
static bool glyph_shows(const DrawnText& t, size_t i, bool* seen) {
  const uint8_t* glyph = FONT_8X8[(uint8_t)t.text[i]];
  bool any_set = false, any_unset = false, shaped = false;
  for (int line = 0; line < FONT_SIZE; line++)
    for (int column = 0; column < FONT_SIZE; column++) {
      bool set = glyph[line] & (0x80 >> column);
      int pixel = pixel_on_page(t.page, t.x + FONT_SIZE * (int)i + column, t.y + line);
      if (pixel < 0) continue;
      if (set && pixel != t.colour) return false;
      any_set = any_set || set;
      any_unset = any_unset || !set;
      shaped = shaped || (!set && pixel != t.colour);
    }
  *seen = *seen || any_set;
  return !any_set || !any_unset || shaped;
}

// Every glyph shows and one pixel of the font at least is on the screen.
static bool text_whole(const DrawnText& t) {
  bool seen = false;
  for (size_t i = 0; i < t.text.size(); i++)
    if (!glyph_shows(t, i, &seen)) return false;
  return seen;
}

static bool mark_whole(const DrawnMark& m) {
  bool seen = false;
  for (int y = m.top; y <= m.bottom; y++)
    for (int x = m.left; x <= m.right; x++) {
      int pixel = pixel_on_page(m.page, x, y);
      if (pixel >= 0 && pixel != m.colour) return false;
      seen = seen || pixel >= 0;
    }
  return seen;
}

// Keeps a list within DRAWN_CAPACITY before one more record joins it.
template <typename Record>
static void make_room(std::vector<Record>& records, bool (*whole)(const Record&)) {
  if (records.size() < DRAWN_CAPACITY) return;
  std::erase_if(records, [whole](const Record& r) { return !whole(r); });
  if (records.size() >= DRAWN_CAPACITY) records.erase(records.begin());
}

static void record_text(int x, int y, const char* text) {
  int right = x + FONT_SIZE * (int)std::strlen(text) - 1, bottom = y + FONT_SIZE - 1;
  std::erase_if(drawn.texts, [&](const DrawnText& t) {
    return t.page == graphics.active_page && boxes_meet(x, y, right, bottom, t);
  });
  make_room(drawn.texts, text_whole);
  drawn.texts.push_back(
      {x, y, FONT_SIZE, graphics.draw_colour & (graphics.mode->colours - 1), graphics.active_page, text});
}

static void record_mark(int left, int top, int right, int bottom, int colour) {
  std::erase_if(drawn.marks, [&](const DrawnMark& m) {
    return m.page == graphics.active_page && m.left == left && m.top == top && m.right == right &&
           m.bottom == bottom;
  });
  make_room(drawn.marks, mark_whole);
  drawn.marks.push_back({left, top, right, bottom, colour, graphics.active_page});
}

static int shown_page() {
  return graphics.mode->kind == VideoKind::Planar16 ? video_state().visual_page : 0;
}

// The library's mode is the one on screen (no BIOS mode set behind its back).
static bool library_on_screen() {
  return graphics.on_screen && graphics.mode && video_state().kind == graphics.mode->kind;
}

std::vector<DrawnText> graphics_visible_texts() {
  std::vector<DrawnText> result;
  if (!library_on_screen()) return result;
  for (const DrawnText& t : drawn.texts)
    if (t.page == shown_page() && text_whole(t)) result.push_back(t);
  return result;
}

std::vector<DrawnMark> graphics_visible_marks() {
  std::vector<DrawnMark> result;
  if (!library_on_screen()) return result;
  for (const DrawnMark& m : drawn.marks)
    if (m.page == shown_page() && mark_whole(m)) result.push_back(m);
  return result;
}

// Only the set bits of each glyph are drawn; the pixels between them keep what was there.
void outtextxy(int x, int y, const char* text) {
  if (text && text[0] && graphics.on_screen) record_text(x, y, text);
  for (int i = 0; text && text[i]; i++) {
    const uint8_t* glyph = FONT_8X8[(uint8_t)text[i]];
    for (int line = 0; line < FONT_SIZE; line++)
      for (int column = 0; column < FONT_SIZE; column++)
        if (glyph[line] & (0x80 >> column))
          putpixel(x + FONT_SIZE * i + column, y + line, graphics.draw_colour);
  }
}

void setfillstyle(int pattern, int colour) {
  if (pattern != EMPTY_FILL && pattern != SOLID_FILL) {
    graphics.result = grError;
    return;
  }
  graphics.fill_pattern = pattern;
  graphics.fill_colour = colour;
}

// Both corners belong to the bar; EMPTY_FILL paints the background colour 0.
void bar(int left, int top, int right, int bottom) {
  int colour = graphics.fill_pattern == EMPTY_FILL ? 0 : graphics.fill_colour;
  bool mark = graphics.on_screen && (colour & (graphics.mode->colours - 1)) != 0 && left <= right &&
              top <= bottom && right - left < MARK_MAX_PIXELS && bottom - top < MARK_MAX_PIXELS;
  if (mark) record_mark(left, top, right, bottom, colour & (graphics.mode->colours - 1));
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) putpixel(x, y, colour);
}

// Entries given as -1 keep their value.
void setallpalette(const PaletteType* palette) {
  if (!palette) return;
  for (int i = 0; i < palette->size && i < 16; i++)
    if (palette->colors[i] >= 0) video_set_palette_register(i, (uint8_t)palette->colors[i]);
}

// In the 256-colour mode the colours above 15 have no palette register; they are accepted and change nothing.
void setpalette(int colour, int value) {
  if (colour < 0 || colour > getmaxcolor()) {
    graphics.result = grError;
    return;
  }
  if (colour < 16) video_set_palette_register(colour, (uint8_t)value);
}

// Bits per pixel of a block in the mode in force.
static int block_bits() {
  if (!graphics.mode) return 8;
  switch (graphics.mode->kind) {
    case VideoKind::Cga2:
    case VideoKind::Hercules:
      return 1;
    case VideoKind::Cga4:
      return 2;
    case VideoKind::Planar16:
      return 4;
    default:
      return 8;
  }
}

static unsigned block_row_bytes(int width) {
  return (unsigned)(width * block_bits() + 7) / 8;
}

unsigned imagesize(int left, int top, int right, int bottom) {
  int width = right - left + 1, height = bottom - top + 1;
  if (width <= 0 || height <= 0) return BLOCK_HEADER_BYTES;
  return BLOCK_HEADER_BYTES + (unsigned)height * block_row_bytes(width);
}

void getimage(int left, int top, int right, int bottom, void* buffer) {
  uint8_t* out = (uint8_t*)buffer;
  int width = right >= left ? right - left + 1 : 0, height = bottom >= top ? bottom - top + 1 : 0;
  const uint8_t header[BLOCK_HEADER_BYTES] = {(uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height,
                                              (uint8_t)(height >> 8)};
  std::memcpy(out, header, sizeof header);
  int bits = block_bits(), per_byte = 8 / bits;
  unsigned row_bytes = block_row_bytes(width);
  std::memset(out + BLOCK_HEADER_BYTES, 0, (size_t)height * row_bytes);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* byte = out + BLOCK_HEADER_BYTES + y * row_bytes + x / per_byte;
      *byte |= (uint8_t)(getpixel(left + x, top + y) << (8 - bits - bits * (x % per_byte)));
    }
}

static int combine(int screen, int block, int operation) {
  switch (operation) {
    case XOR_PUT:
      return screen ^ block;
    case OR_PUT:
      return screen | block;
    case AND_PUT:
      return screen & block;
    case NOT_PUT:
      return ~block;
    default:
      return block;
  }
}

// A block put over a mark replaces it, even where the block holds the mark's colour.
static void forget_marks_under(int left, int top, int right, int bottom) {
  std::erase_if(drawn.marks, [&](const DrawnMark& m) {
    return m.page == graphics.active_page && left <= m.right && m.left <= right && top <= m.bottom &&
           m.top <= bottom;
  });
}

void putimage(int left, int top, const void* buffer, int operation) {
  const uint8_t* in = (const uint8_t*)buffer;
  int width = in[0] | in[1] << 8, height = in[2] | in[3] << 8;
  forget_marks_under(left, top, left + width - 1, top + height - 1);
  int bits = block_bits(), per_byte = 8 / bits;
  unsigned row_bytes = block_row_bytes(width);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t byte = in[BLOCK_HEADER_BYTES + y * row_bytes + x / per_byte];
      int value = (byte >> (8 - bits - bits * (x % per_byte))) & ((1 << bits) - 1);
      if (drawable(left + x, top + y))
        putpixel(left + x, top + y, combine(get_raw(left + x, top + y), value, operation));
    }
}

void setactivepage(int page) {
  if (graphics.mode && page >= 0 && page < graphics.mode->pages) graphics.active_page = page;
}

void setvisualpage(int page) {
  if (graphics.mode && page >= 0 && page < graphics.mode->pages) video_set_visual_page((uint16_t)page);
}

void graphics_set_detected(int driver, int mode) {
  hooks.detected_driver = driver;
  hooks.detected_mode = mode;
}

void graphics_fail_register(int code) {
  hooks.register_failure = code;
}

void graphics_fail_init(int code) {
  hooks.init_failure = code;
}

void graphics_reset() {
  graphics = {false, false, nullptr, 0, grOk, C80, SOLID_FILL, 0, 0, 0};
  forget_drawn();
  user_drivers = {};
  hooks = {VGA, 2, grOk, grOk};
}
