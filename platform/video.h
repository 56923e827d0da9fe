// The emulated video hardware: a VGA that can show every mode the program
// uses. Text memory at B800h (B000h in mode 7), CGA memory at B800h, the
// Hercules page at B000h, four 64 KiB planes at A000h behind the EGA/VGA
// graphics controller (index 3CEh, data 3CFh) and the sequencer's Map Mask
// (3C4h/3C5h) with the latches, the linear 256-colour memory at A000h, the
// 16 attribute-controller palette registers (3C0h/3C1h) and the 256-entry
// DAC (3C7h..3C9h). Scan-out turns the visible screen into RGB pixels.
//
// For the front ends: `generation` advances with every visible change
// (memory of the page or segment on screen, palette registers, DAC, page
// flips, mode changes); redraw only when it moved since the last look. A
// page flip is exactly one step of it, so a frame read between two steps
// is always whole.
#pragma once
#include <cstdint>
#include <vector>

// What the display hardware shows at the moment.
enum class VideoKind : uint8_t {
  Text,       // 80 x 25 (or 40 x 25) text
  Cga4,       // 320 x 200, 4 colours (CGA mode 1, palette 1)
  Cga2,       // 640 x 200, 2 colours
  Hercules,   // 720 x 348, 2 colours
  Planar16,   // 640 x 350 (or 200, 480 lines), 16 colours, pages at A000h and A800h
  Linear256,  // 320 x 200, 256 colours
};

struct VideoState {
  VideoKind kind;        // the mode on screen
  uint8_t text_mode;     // BIOS text mode when kind is Text (0, 1, 2, 3, 7)
  int width, height;     // pixels of the default scan-out (text: 640 x 400, cells of 8 x 16)
  uint16_t visual_page;  // planar page shown, 0 or 1
  uint64_t generation;   // advances with every change to anything visible
};

// Bytes of each plane from one planar page to the next (page 1 at A800h).
constexpr uint32_t PLANAR_PAGE_BYTES = 0x8000;

const VideoState& video_state();
void video_set_kind(VideoKind kind);  // by the BIOS mode set and the graphics library
// The same with a size other than the kind's usual one (640 x 200 or 640 x 480 planar).
void video_set_screen(VideoKind kind, int width, int height);
void video_set_text_mode(uint8_t mode);  // the BIOS text mode now on screen
void video_set_visual_page(uint16_t page);
void video_touch();  // something visible changed

// Raw access for the memory and port dispatch of pc.cpp: the A0000h..AFFFFh
// window (planes or linear 256-colour memory). B0000h..BFFFFh (text, CGA and
// Hercules memory) is plain memory kept by pc.cpp and read with peekb.
bool video_read(uint32_t linear_address, uint8_t* value);
bool video_write(uint32_t linear_address, uint8_t value);
bool video_port_write(uint16_t port, uint8_t value);
bool video_port_read(uint16_t port, uint8_t* value);

// Palettes.
void video_set_palette_register(int index, uint8_t value);  // attribute controller, 6-bit rgbRGB
uint8_t video_palette_register(int index);
void video_set_dac(int index, uint8_t r, uint8_t g, uint8_t b);  // 0..63 each
void video_dac(int index, uint8_t* r, uint8_t* g, uint8_t* b);
// Standard EGA colours in the DAC's first 64 entries (the rest black) and
// the palette registers of the mode on screen: the 16 EGA colours, CGA
// palette 1 (black, light cyan, light magenta, white) in the 4-colour mode,
// black and white in the 2-colour mode.
void video_reset_palettes();
// Planes, latches and controller registers to their power-on state (a mode
// set clears); B0000h..BFFFFh is pc.cpp's.
void video_reset_memory();

// Planes for tests, scan-out and the graphics library. Planar pixels are
// written directly on the planes by the library, past the controller, so
// that the program's register settings stay as it left them.
uint8_t video_plane_byte(int plane, uint32_t offset);
void video_set_plane_byte(int plane, uint32_t offset, uint8_t value);
uint8_t video_latch(int plane);

// Scan-out of the visible screen, 0xRRGGBB per pixel, at the mode's own
// resolution. `cell_width` 9 gives the VGA 720 x 400 text screen (the ninth
// column repeats the eighth for C0h..DFh), 8 gives 640 x 400. The text
// cursor is not drawn; the blink bit shows as background intensity.
void video_scanout(std::vector<uint32_t>& pixels, int* width, int* height, int cell_width = 8);
// The colour the foreground of a text attribute shows now, 0xRRGGBB, as
// the scan-out draws it (the front ends draw the cursor in it).
uint32_t video_text_foreground_rgb(uint8_t attribute);
// Writes the scan-out as a PNG file; 0 on success.
int video_write_png(const char* host_path, int cell_width = 8);
// Writes kestrova-NNNN.png (one past the highest number there) into the
// working folder; 0 on success. A failure beeps and posts its reason as a
// host notice (frontend.h).
int video_write_snapshot();

// The code page 437 font, 8 x 16 and 8 x 8 (generated at build time).
extern const uint8_t FONT_8X16[256][16];
extern const uint8_t FONT_8X8[256][8];
// The Unicode character for each code page 437 byte.
extern const char32_t CP437_UNICODE[256];
