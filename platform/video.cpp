// Placeholder definitions, replaced as the parts are built.
#include "platform/video.h"
#include <cstdlib>

const VideoState& video_state() { static VideoState value{}; return value; }
void video_set_kind(VideoKind kind) {}
void video_set_visual_page(uint16_t page) {}
void video_touch() {}
bool video_read(uint32_t linear_address, uint8_t* value) { return {}; }
bool video_write(uint32_t linear_address, uint8_t value) { return {}; }
bool video_port_write(uint16_t port, uint8_t value) { return {}; }
bool video_port_read(uint16_t port, uint8_t* value) { return {}; }
void video_set_palette_register(int index, uint8_t value) {}
uint8_t video_palette_register(int index) { return {}; }
void video_set_dac(int index, uint8_t r, uint8_t g, uint8_t b) {}
void video_dac(int index, uint8_t* r, uint8_t* g, uint8_t* b) {}
void video_reset_palettes() {}
void video_reset_memory() {}
uint8_t video_plane_byte(int plane, uint32_t offset) { return {}; }
uint8_t video_latch(int plane) { return {}; }
void video_scanout(std::vector<uint32_t>& pixels, int* width, int* height, int cell_width) {}
int video_write_png(const char* host_path, int cell_width) { return {}; }
int video_write_snapshot() { return {}; }
void video_set_text_mode(uint8_t mode) {}
