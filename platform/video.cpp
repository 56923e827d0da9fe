// The VGA's registers and its A000h memory. The four planes are one 32-bit
// word per address, plane n in byte n, with a latch word that every CPU read
// loads. Each register keeps the raw byte written to it; the masks a write
// needs (the Bit Mask spread over the four planes, the Map Mask and
// Set/Reset expanded to FFh per plane) are derived once, when a register is
// written. A CPU write runs rotate, logical operation against the latch, bit
// mask and plane mask as one switch on the write mode. In the 256-colour
// mode the window is linear: address a is byte a mod 4 of word a div 4
// (chain 4), so the planes hold it too.
#include "platform/video.h"

#include <cstring>

#include "platform/machine.h"

constexpr uint32_t A_WINDOW = 0xA0000, A_WINDOW_BYTES = 0x10000;
constexpr uint32_t PLANE_WORDS = 0x10000;
constexpr uint32_t ALL_PLANES = 0xFFFFFFFF;

// Ports.
constexpr uint16_t ATTRIBUTE_PORT = 0x3C0, ATTRIBUTE_READ = 0x3C1;
constexpr uint16_t SEQUENCER_INDEX = 0x3C4, SEQUENCER_DATA = 0x3C5;
constexpr uint16_t DAC_READ_INDEX = 0x3C7, DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9;
constexpr uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr uint16_t INPUT_STATUS = 0x3DA;

// The graphics controller's registers, as written (index 3CEh, data 3CFh).
struct GraphicsController {
  uint8_t index;             // 3CEh: the register 3CFh reaches
  uint8_t set_reset;         // 0 Set/Reset: colour of write mode 3 and of enabled planes in write mode 0
  uint8_t enable_set_reset;  // 1 Enable Set/Reset: planes that take Set/Reset in write mode 0
  uint8_t colour_compare;    // 2 Colour Compare: colour that read mode 1 looks for
  uint8_t data_rotate;       // 3 Data Rotate: bits 0-2 rotate count, bits 3-4 operation
  uint8_t read_map;          // 4 Read Map Select: plane that read mode 0 returns
  uint8_t mode;              // 5 Mode: bits 0-1 write mode, bit 3 read mode
  uint8_t miscellaneous;     // 6 Miscellaneous: kept, the memory map follows the mode on screen
  uint8_t colour_dont_care;  // 7 Colour Don't Care: planes that read mode 1 compares
  uint8_t bit_mask;          // 8 Bit Mask: bits a write may change
};

// What the writes and reads use, derived from the registers when written.
struct ControllerMasks {
  uint32_t set_reset;  // Set/Reset, FFh in each plane whose bit is set
  uint32_t enable;     // Enable Set/Reset, expanded the same way
  uint32_t compare;    // Colour Compare, expanded
  uint32_t dont_care;  // Colour Don't Care, expanded
  uint32_t bit_mask;   // Bit Mask repeated in each plane byte
  uint32_t map_mask;   // sequencer Map Mask, expanded
  uint8_t rotate;      // rotate count 0..7
  uint8_t operation;   // 0 replace, 1 AND, 2 OR, 3 XOR with the latch
  uint8_t write_mode;  // 0..3
  uint8_t read_mode;   // 0 or 1
  uint8_t read_shift;  // 8 x Read Map Select
};

// The sequencer (index 3C4h, data 3C5h); only the Map Mask acts.
struct Sequencer {
  uint8_t index;     // 3C4h: the register 3C5h reaches
  uint8_t map_mask;  // 2 Map Mask: planes a CPU write reaches
};

// The attribute controller's palette (3C0h: index then data, 3C1h reads).
struct AttributeController {
  bool data_next;       // the next 3C0h write is data (reading 3DAh resets it to index)
  uint8_t index;        // register addressed, bits 0-4
  uint8_t palette[16];  // 6-bit rgbRGB, the DAC entry each colour shows
};

// The DAC: 256 colours of three 6-bit levels, and its port state.
struct Dac {
  uint8_t rgb[256][3];  // red, green, blue 0..63
  uint8_t write_index;  // 3C8h: entry the next 3C9h writes fill
  uint8_t read_index;   // 3C7h: entry the next 3C9h reads give
  uint8_t write_step;   // 0 red, 1 green, 2 blue of the entry being written
  uint8_t read_step;    // the same for reads
};

// Everything the card holds.
struct Vga {
  VideoState state;               // what is on screen
  uint32_t planes[PLANE_WORDS];   // A000h memory, plane n in byte n
  uint32_t latch;                 // loaded by every CPU read
  GraphicsController gc;          // registers as written
  ControllerMasks masks;          // derived from gc and the sequencer
  Sequencer sequencer;            // Map Mask
  AttributeController attribute;  // palette registers
  Dac dac;                        // colour look-up
  uint8_t status_toggle;          // 3DAh alternates so that retrace waits end
};

static Vga vga = {{VideoKind::Text, 3, 640, 400, 0, 0}, {}, 0, {}, {}, {}, {}, {}, 0};

// Palette registers of the EGA's 16 colours.
static const uint8_t EGA_PALETTE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// CGA palette 1 at high intensity: black, light cyan, light magenta, white.
static const uint8_t CGA_PALETTE_1[4] = {0x00, 0x3B, 0x3D, 0x3F};

static void changed() {
  vga.state.generation++;
}

// FFh in each plane byte whose bit is set in the low four bits.
static uint32_t expand(uint8_t planes) {
  uint32_t word = 0;
  for (int plane = 0; plane < 4; plane++)
    if (planes & (1 << plane)) word |= 0xFFu << (8 * plane);
  return word;
}

static uint32_t spread(uint8_t byte) {
  return byte * 0x01010101u;
}

static void derive_masks() {
  const GraphicsController& gc = vga.gc;
  ControllerMasks& m = vga.masks;
  m.set_reset = expand(gc.set_reset);
  m.enable = expand(gc.enable_set_reset);
  m.compare = expand(gc.colour_compare);
  m.dont_care = expand(gc.colour_dont_care);
  m.bit_mask = spread(gc.bit_mask);
  m.map_mask = expand(vga.sequencer.map_mask);
  m.rotate = gc.data_rotate & 7;
  m.operation = (gc.data_rotate >> 3) & 3;
  m.write_mode = gc.mode & 3;
  m.read_mode = (gc.mode >> 3) & 1;
  m.read_shift = (uint8_t)(8 * (gc.read_map & 3));
}

static void reset_registers() {
  vga.gc = {};
  vga.gc.bit_mask = 0xFF;
  vga.gc.colour_dont_care = 0x0F;
  vga.sequencer = {0, 0x0F};
  vga.attribute.data_next = false;
  vga.attribute.index = 0;
  derive_masks();
}

static uint8_t rotate_right(uint8_t value, int count) {
  return (uint8_t)((value >> count) | (value << ((8 - count) & 7)));
}

static uint32_t with_latch(uint32_t data) {
  switch (vga.masks.operation) {
    case 1:
      return data & vga.latch;
    case 2:
      return data | vga.latch;
    case 3:
      return data ^ vga.latch;
    default:
      return data;
  }
}

// Whether a plane word at `offset` is part of the picture on screen.
static bool planar_visible(uint32_t offset) {
  if (vga.state.kind != VideoKind::Planar16) return false;
  uint32_t first = vga.state.visual_page * PLANAR_PAGE_BYTES;
  uint32_t bytes = (uint32_t)vga.state.width / 8 * (uint32_t)vga.state.height;
  return offset - first < bytes;
}

static void store_word(uint32_t offset, uint32_t word, bool visible) {
  if (vga.planes[offset] == word) return;
  vga.planes[offset] = word;
  if (visible) changed();
}

static void planar_write(uint32_t offset, uint8_t value) {
  const ControllerMasks& m = vga.masks;
  uint32_t data = 0, bits = m.bit_mask;
  switch (m.write_mode) {
    case 0: {
      uint32_t source = spread(rotate_right(value, m.rotate));
      data = with_latch((source & ~m.enable) | (m.set_reset & m.enable));
      break;
    }
    case 1:
      data = vga.latch;
      bits = ALL_PLANES;
      break;
    case 2:
      data = with_latch(expand(value));
      break;
    case 3:
      data = with_latch(m.set_reset);
      bits = spread((uint8_t)(rotate_right(value, m.rotate) & vga.gc.bit_mask));
      break;
  }
  uint32_t result = (data & bits) | (vga.latch & ~bits);
  uint32_t word = (vga.planes[offset] & ~m.map_mask) | (result & m.map_mask);
  store_word(offset, word, planar_visible(offset));
}

static uint8_t planar_read(uint32_t offset) {
  vga.latch = vga.planes[offset];
  if (vga.masks.read_mode == 0) return (uint8_t)(vga.latch >> vga.masks.read_shift);
  uint32_t differ = (vga.latch ^ vga.masks.compare) & vga.masks.dont_care;
  return (uint8_t) ~(differ | differ >> 8 | differ >> 16 | differ >> 24);
}

bool video_read(uint32_t linear_address, uint8_t* value) {
  uint32_t address = linear_address - A_WINDOW;
  if (address >= A_WINDOW_BYTES) return false;
  if (vga.state.kind == VideoKind::Linear256)
    *value = (uint8_t)(vga.planes[address >> 2] >> (8 * (address & 3)));
  else
    *value = planar_read(address);
  return true;
}

bool video_write(uint32_t linear_address, uint8_t value) {
  uint32_t address = linear_address - A_WINDOW;
  if (address >= A_WINDOW_BYTES) return false;
  if (vga.state.kind != VideoKind::Linear256) {
    planar_write(address, value);
    return true;
  }
  uint32_t shift = 8 * (address & 3);
  uint32_t word = (vga.planes[address >> 2] & ~(0xFFu << shift)) | (uint32_t)value << shift;
  store_word(address >> 2, word, address < 320u * 200u);
  return true;
}

// A register write derives only the masks that depend on that register: the
// frame writers set the bit mask twice per image pixel.
static void write_gc_register(uint8_t value) {
  GraphicsController& gc = vga.gc;
  ControllerMasks& m = vga.masks;
  switch (gc.index & 0x0F) {
    case 0:
      gc.set_reset = value & 0x0F;
      m.set_reset = expand(gc.set_reset);
      break;
    case 1:
      gc.enable_set_reset = value & 0x0F;
      m.enable = expand(gc.enable_set_reset);
      break;
    case 2:
      gc.colour_compare = value & 0x0F;
      m.compare = expand(gc.colour_compare);
      break;
    case 3:
      gc.data_rotate = value & 0x1F;
      m.rotate = gc.data_rotate & 7;
      m.operation = (gc.data_rotate >> 3) & 3;
      break;
    case 4:
      gc.read_map = value & 0x03;
      m.read_shift = (uint8_t)(8 * (gc.read_map & 3));
      break;
    case 5:
      gc.mode = value;
      m.write_mode = gc.mode & 3;
      m.read_mode = (gc.mode >> 3) & 1;
      break;
    case 6:
      gc.miscellaneous = value;
      break;
    case 7:
      gc.colour_dont_care = value & 0x0F;
      m.dont_care = expand(gc.colour_dont_care);
      break;
    case 8:
      gc.bit_mask = value;
      m.bit_mask = spread(gc.bit_mask);
      break;
    default:
      note_unknown_port_access();
      break;
  }
}

static uint8_t read_gc_register() {
  const GraphicsController& gc = vga.gc;
  const uint8_t registers[9] = {gc.set_reset,     gc.enable_set_reset, gc.colour_compare,
                                gc.data_rotate,   gc.read_map,         gc.mode,
                                gc.miscellaneous, gc.colour_dont_care, gc.bit_mask};
  if ((gc.index & 0x0F) < 9) return registers[gc.index & 0x0F];
  note_unknown_port_access();
  return 0xFF;
}

static void write_attribute_port(uint8_t value) {
  AttributeController& a = vga.attribute;
  if (!a.data_next)
    a.index = value & 0x1F;
  else if (a.index < 16)
    video_set_palette_register(a.index, value);
  else
    note_unknown_port_access();
  a.data_next = !a.data_next;
}

static void write_dac_data(uint8_t value) {
  Dac& d = vga.dac;
  uint8_t rgb[3];
  video_dac(d.write_index, &rgb[0], &rgb[1], &rgb[2]);
  rgb[d.write_step] = value;
  video_set_dac(d.write_index, rgb[0], rgb[1], rgb[2]);
  if (++d.write_step < 3) return;
  d.write_step = 0;
  d.write_index++;
}

static uint8_t read_dac_data() {
  Dac& d = vga.dac;
  uint8_t value = d.rgb[d.read_index][d.read_step];
  if (++d.read_step == 3) {
    d.read_step = 0;
    d.read_index++;
  }
  return value;
}

bool video_port_write(uint16_t port, uint8_t value) {
  switch (port) {
    case ATTRIBUTE_PORT:
      write_attribute_port(value);
      return true;
    case SEQUENCER_INDEX:
      vga.sequencer.index = value;
      return true;
    case SEQUENCER_DATA:
      if ((vga.sequencer.index & 7) == 2) {
        vga.sequencer.map_mask = value & 0x0F;
        vga.masks.map_mask = expand(vga.sequencer.map_mask);
      } else {
        note_unknown_port_access();
      }
      return true;
    case DAC_READ_INDEX:
      vga.dac.read_index = value;
      vga.dac.read_step = 0;
      return true;
    case DAC_WRITE_INDEX:
      vga.dac.write_index = value;
      vga.dac.write_step = 0;
      return true;
    case DAC_DATA:
      write_dac_data(value);
      return true;
    case GC_INDEX:
      vga.gc.index = value;
      return true;
    case GC_DATA:
      write_gc_register(value);
      return true;
    default:
      return false;
  }
}

bool video_port_read(uint16_t port, uint8_t* value) {
  switch (port) {
    case ATTRIBUTE_PORT:
      *value = vga.attribute.index;
      return true;
    case ATTRIBUTE_READ:
      if (vga.attribute.index >= 16) note_unknown_port_access();
      *value = vga.attribute.index < 16 ? vga.attribute.palette[vga.attribute.index] : 0;
      return true;
    case SEQUENCER_INDEX:
      *value = vga.sequencer.index;
      return true;
    case SEQUENCER_DATA:
      if ((vga.sequencer.index & 7) != 2) note_unknown_port_access();
      *value = (vga.sequencer.index & 7) == 2 ? vga.sequencer.map_mask : 0;
      return true;
    case DAC_DATA:
      *value = read_dac_data();
      return true;
    case GC_INDEX:
      *value = vga.gc.index;
      return true;
    case GC_DATA:
      *value = read_gc_register();
      return true;
    case INPUT_STATUS:
      vga.attribute.data_next = false;
      vga.status_toggle ^= 0x09;  // display enable and vertical retrace come and go
      *value = vga.status_toggle;
      return true;
    default:
      return false;
  }
}

const VideoState& video_state() {
  return vga.state;
}

// The usual size of each kind: text, CGA 4, CGA 2, Hercules, planar, 256 colours.
static const int KIND_SIZE[6][2] = {{640, 400}, {320, 200}, {640, 200}, {720, 348}, {640, 350}, {320, 200}};

void video_set_kind(VideoKind kind) {
  const int* size = KIND_SIZE[(int)kind];
  video_set_screen(kind, size[0], size[1]);
}

void video_set_screen(VideoKind kind, int width, int height) {
  vga.state.kind = kind;
  vga.state.width = width;
  vga.state.height = height;
  vga.state.visual_page = 0;
  changed();
}

void video_set_text_mode(uint8_t mode) {
  vga.state.text_mode = mode;
  changed();
}

void video_set_visual_page(uint16_t page) {
  if (vga.state.visual_page == page) return;
  vga.state.visual_page = page;
  changed();
}

void video_touch() {
  changed();
}

void video_set_palette_register(int index, uint8_t value) {
  if (index < 0 || index >= 16) return;
  value &= 0x3F;
  if (vga.attribute.palette[index] == value) return;
  vga.attribute.palette[index] = value;
  changed();
}

uint8_t video_palette_register(int index) {
  return index >= 0 && index < 16 ? vga.attribute.palette[index] : 0;
}

void video_set_dac(int index, uint8_t r, uint8_t g, uint8_t b) {
  if (index < 0 || index >= 256) return;
  uint8_t* entry = vga.dac.rgb[index];
  const uint8_t rgb[3] = {(uint8_t)(r & 0x3F), (uint8_t)(g & 0x3F), (uint8_t)(b & 0x3F)};
  if (std::memcmp(entry, rgb, 3) == 0) return;
  std::memcpy(entry, rgb, 3);
  changed();
}

void video_dac(int index, uint8_t* r, uint8_t* g, uint8_t* b) {
  const uint8_t* entry = vga.dac.rgb[index & 0xFF];
  *r = entry[0];
  *g = entry[1];
  *b = entry[2];
}

// The 6-bit level of one channel of an EGA colour: the ⅔ bit and the ⅓ bit.
static uint8_t ega_level(uint8_t colour, int two_thirds_bit) {
  return (uint8_t)(42 * ((colour >> two_thirds_bit) & 1) + 21 * ((colour >> (two_thirds_bit + 3)) & 1));
}

void video_reset_palettes() {
  for (int i = 0; i < 256; i++) {
    uint8_t c = (uint8_t)i;
    if (i < 64)
      video_set_dac(i, ega_level(c, 2), ega_level(c, 1), ega_level(c, 0));
    else
      video_set_dac(i, 0, 0, 0);
  }
  for (int i = 0; i < 16; i++) {
    uint8_t value = EGA_PALETTE[i];
    if (vga.state.kind == VideoKind::Cga4) value = CGA_PALETTE_1[i & 3];
    if (vga.state.kind == VideoKind::Cga2) value = i ? 0x3F : 0x00;
    video_set_palette_register(i, value);
  }
}

void video_reset_memory() {
  std::memset(vga.planes, 0, sizeof vga.planes);
  vga.latch = 0;
  reset_registers();
  changed();
}

uint8_t video_plane_byte(int plane, uint32_t offset) {
  return (uint8_t)(vga.planes[offset % PLANE_WORDS] >> (8 * (plane & 3)));
}

void video_set_plane_byte(int plane, uint32_t offset, uint8_t value) {
  offset %= PLANE_WORDS;
  uint32_t shift = 8 * (uint32_t)(plane & 3);
  uint32_t word = (vga.planes[offset] & ~(0xFFu << shift)) | (uint32_t)value << shift;
  bool visible = vga.state.kind == VideoKind::Linear256 ? offset < 320u * 200u / 4 : planar_visible(offset);
  store_word(offset, word, visible);
}

uint8_t video_latch(int plane) {
  return (uint8_t)(vga.latch >> (8 * (plane & 3)));
}

// The card as it comes out of power-on, before any mode set.
static bool power_on() {
  reset_registers();
  video_reset_palettes();
  return true;
}
[[maybe_unused]] static const bool POWERED_ON = power_on();
