// The graphics library: the operations the program calls to enter and leave
// graphics modes, draw text and rectangles, save and restore screen blocks,
// and switch pages and palettes. It draws into the emulated video memory of
// video.h, in the layout of the mode in force.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Drivers reported by detectgraph and taken by initgraph.
constexpr int DETECT = 0, CGA = 1, MCGA = 2, EGA = 3, EGA64 = 4, EGAMONO = 5, IBM8514 = 6, HERCMONO = 7,
              ATT400 = 8, VGA = 9, PC3270 = 10;
constexpr int USER_DRIVER_BASE = 128;  // driver 128 + 6 + n: the n-th user-registered driver (134 = first)

// graphresult codes.
constexpr int grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3, grInvalidDriver = -4,
              grNoLoadMem = -5, grNoScanMem = -6, grNoFloodMem = -7, grFontNotFound = -8, grNoFontMem = -9,
              grInvalidMode = -10, grError = -11, grIOerror = -12, grInvalidFont = -13,
              grInvalidFontNum = -14, grInvalidVersion = -18;

// Fill patterns: the two the library draws (bar erases with EMPTY_FILL,
// paints with SOLID_FILL); other patterns are refused with grError.
constexpr int EMPTY_FILL = 0, SOLID_FILL = 1;
// putimage operations: each block pixel replaces, or is combined with, the screen pixel.
constexpr int COPY_PUT = 0, XOR_PUT = 1, OR_PUT = 2, AND_PUT = 3, NOT_PUT = 4;

struct PaletteType {
  uint8_t size;       // number of entries that change
  int8_t colors[16];  // 6-bit rgbRGB values
};

void detectgraph(int* driver, int* mode);
int installuserdriver(const char* name, int (*detect)());
void initgraph(int* driver, int* mode, const char* path);
int graphresult();  // the last code, cleared by reading
const char* grapherrormsg(int code);
void setgraphmode(int mode);
void restorecrtmode();
void closegraph();
int getmaxx();
int getmaxy();
int getmaxcolor();
int textheight(const char* text);
int textwidth(const char* text);
void outtextxy(int x, int y, const char* text);
void setfillstyle(int pattern, int colour);
void bar(int left, int top, int right, int bottom);
void setallpalette(const PaletteType* palette);
void setpalette(int colour, int value);
// getimage's block: width and height in pixels (16-bit little-endian each),
// then the rows top to bottom, each packed at the bits per pixel of the mode
// (CGA 2-colour and Hercules 1, CGA 4-colour 2, planar 4, 256-colour 8),
// leftmost pixel in the highest bits, every row padded to a whole byte.
// imagesize is 4 + height x the bytes of one row.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* buffer);
void putimage(int left, int top, const void* buffer, int operation);
void setactivepage(int page);
void setvisualpage(int page);
void putpixel(int x, int y, int colour);
int getpixel(int x, int y);

// What the library drew, for a front end that shows the screen coarser than
// its pixels: the texts, and the marks (solid bars in a colour other than 0
// of at most MARK_MAX_PIXELS a side, such as the arms of the cross-hair).
// A record lasts while it is whole on the screen: every pixel of the font a
// text set (every pixel of a mark) still holds its colour; a text drawn
// across an older one replaces it, and entering or leaving a mode forgets all.
constexpr int MARK_MAX_PIXELS = 16;

struct DrawnText {
  int x, y;          // top-left pixel
  int size;          // pixels of a glyph's side (the 8 x 8 font)
  int colour;        // colour number drawn in
  int page;          // page drawn on
  std::string text;  // the characters, code page 437
};

struct DrawnMark {
  int left, top, right, bottom;  // pixels, both corners included
  int colour;                    // colour number drawn in
  int page;                      // page drawn on
};

// The records still whole on the page on screen, oldest first.
std::vector<DrawnText> graphics_visible_texts();
std::vector<DrawnMark> graphics_visible_marks();

// Test hooks: what detectgraph reports (default VGA, mode 2), and failures.
void graphics_set_detected(int driver, int mode);
void graphics_fail_register(int code);  // installuserdriver then sets this graphresult (0: succeed)
void graphics_fail_init(int code);      // initgraph then sets this graphresult (0: succeed)
// The library as loaded: closed, no user drivers, the hooks cleared.
void graphics_reset();
