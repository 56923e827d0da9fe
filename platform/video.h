// The emulated video hardware: a VGA that can show every mode the program
// uses. Text memory at B800h (B000h in mode 7), CGA memory at B800h, the
// Hercules page at B000h, four 64 KiB planes at A000h behind the EGA/VGA
// graphics controller (index 3CEh, data 3CFh) with its latches, the linear
// 256-colour memory at A000h, the 16 attribute-controller palette registers
// and the 256-entry DAC. Scan-out turns the visible screen into RGB pixels.
#pragma once
#include <cstdint>
#include <vector>

// What the display hardware shows at the moment.
enum class VideoKind : uint8_t {
  Text,        // 80 x 25 (or 40 x 25) text
  Cga4,        // 320 x 200, 4 colours (CGA mode 1, palette 1)
  Cga2,        // 640 x 200, 2 colours
  Hercules,    // 720 x 348, 2 colours
  Planar16,    // 640 x 350, 16 colours, pages at A000h and A800h
  Linear256,   // 320 x 200, 256 colours
};

struct VideoState {
  VideoKind kind;          // the mode on screen
  uint8_t text_mode;       // BIOS text mode when kind is Text (0, 1, 2, 3, 7)
  int width, height;       // pixels (text: 720 x 400 cells of 9 x 16, or the 8 x 16 PNG form)
  uint16_t visual_page;    // planar page shown, 0 or 1
  uint64_t generation;     // advances with every change to anything visible
};

const VideoState& video_state();
void video_set_kind(VideoKind kind);   // by the BIOS mode set and the graphics library
void video_set_text_mode(uint8_t mode);  // the BIOS text mode now on screen
void video_set_visual_page(uint16_t page);
void video_touch();                    // something visible changed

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
void video_reset_palettes();  // standard EGA colours in registers and DAC
void video_reset_memory();    // everything to zero (a mode set clears)

// Planes for tests and scan-out.
uint8_t video_plane_byte(int plane, uint32_t offset);
uint8_t video_latch(int plane);

// Scan-out of the visible screen, 0xRRGGBB per pixel, at the mode's own
// resolution. `cell_width` 9 gives the VGA 720 x 400 text screen (the ninth
// column repeats the eighth for C0h..DFh), 8 gives 640 x 400.
void video_scanout(std::vector<uint32_t>& pixels, int* width, int* height, int cell_width = 8);
// Writes the scan-out as a PNG file; 0 on success.
int video_write_png(const char* host_path, int cell_width = 8);
// Writes kestrova-NNNN.png (the next free number) into the working folder.
int video_write_snapshot();

// The code page 437 font, 8 x 16 and 8 x 8 (generated at build time).
extern const uint8_t FONT_8X16[256][16];
extern const uint8_t FONT_8X8[256][8];
// The Unicode character for each code page 437 byte.
extern const char32_t CP437_UNICODE[256];
