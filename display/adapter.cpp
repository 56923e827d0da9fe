// Adapter selection and graphics start-up. `Video_card` picks a graphics
// driver (or detection does); a table turns the driver, with `Mono_video`,
// into the display geometry and the graphics mode. Starting graphics
// registers the 256-colour driver once, opens the graphics library once and
// afterwards only re-enters the mode; each start loads the adapter's
// palette: grey ramps through the DAC on VGA and MCGA, EGA colour values in
// the palette registers on EGA. Failures become an alert on the text screen.
#include "display/adapter.h"

#include "core/settings.h"
#include "core/state.h"
#include "images/image_files.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "tui/alert.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

int graph_driver = DETECT;
int graph_mode = 0;
uint16_t active_adapter = 0;
int16_t pixel_width = 0, pixel_height = 0;
int16_t image_left = 0, image_top = 0;
int16_t max_level = 0;
int16_t graphics_started = 0;
int16_t adapter_unsupported = 0;
int16_t graphics_error = 0;
int16_t vga256_installed = 0;
uint8_t max_colour = 0;
uint8_t text_line_height = 0;
uint8_t dac_table[256][3] = {};

// 16 greys for EGA on a monochrome display, darkest first.
const int8_t EGA_MONO_PALETTE[16] = {0x00, 0x08, 0x01, 0x04, 0x05, 0x0C, 0x02, 0x25,
                                     0x0A, 0x2A, 0x07, 0x0F, 0x27, 0x17, 0x1F, 0x3F};
// Black through blues to white for EGA in colour; colours 9..15 keep theirs.
const int8_t EGA_COLOUR_PALETTE[9] = {0x00, 0x08, 0x01, 0x29, 0x19, 0x0B, 0x1B, 0x1F, 0x3F};

constexpr int VGA256_DRIVER = USER_DRIVER_BASE + 6;  // the first user-registered driver
constexpr int ANY_MONO = -1;

// The geometry that a driver (and the display's colour) gives.
struct AdapterGeometry {
  int driver;            // graphics driver number
  int mono;              // Mono_video it needs, ANY_MONO for either
  uint16_t adapter;      // ADAPTER_*
  int mode;              // graphics mode
  int16_t pixel_width;   // screen pixels per image column
  int16_t pixel_height;  // screen pixels per image row
  int16_t image_left;    // screen x of image pixel (0, 0)
  int16_t image_top;     // screen y of image pixel (0, 0)
  int16_t max_level;     // highest display level
};

// driver mono adapter mode pixel-width pixel-height left top max-level
static const AdapterGeometry GEOMETRY[] = {
    {VGA, ANY_MONO, ADAPTER_VGA, 1, 2, 2, 250, 8, 60},
    {EGA, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60},
    {EGA, 0, ADAPTER_EGA, 1, 2, 2, 250, 8, 32},
    {EGA64, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60},
    {EGA64, 0, ADAPTER_EGA, 1, 2, 2, 250, 8, 32},
    {EGAMONO, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60},
    {EGAMONO, 0, ADAPTER_EGA, 1, 2, 2, 250, 8, 32},
    {CGA, 0, ADAPTER_CGA, 1, 1, 1, 120, 16, 3},
    {CGA, 1, ADAPTER_CGA, 4, 2, 1, 250, 8, 4},
    {HERCMONO, ANY_MONO, ADAPTER_HERCULES, 0, 2, 2, 330, 8, 4},
    {VGA256_DRIVER, ANY_MONO, ADAPTER_MCGA, 0, 1, 1, 120, 16, 255},
};

static const AdapterGeometry* geometry_of(int driver) {
  for (const AdapterGeometry& g : GEOMETRY)
    if (g.driver == driver && (g.mono == ANY_MONO || g.mono == (Mono_video ? 1 : 0))) return &g;
  return nullptr;
}

// Video_card 0..5 to the driver; other values keep the driver chosen before.
static void choose_driver() {
  static const int CARD_DRIVERS[6] = {DETECT, VGA, EGA, CGA, HERCMONO, VGA256_DRIVER};
  if (Video_card < 0 || Video_card > 5) return;
  graph_driver = CARD_DRIVERS[Video_card];
  if (graph_driver == DETECT) detectgraph(&graph_driver, &graph_mode);
}

static void use_geometry(const AdapterGeometry& g) {
  active_adapter = g.adapter;
  graph_mode = g.mode;
  pixel_width = g.pixel_width;
  pixel_height = g.pixel_height;
  image_left = g.image_left;
  image_top = g.image_top;
  max_level = g.max_level;
  if (g.driver == HERCMONO) Mono_video = 1;
}

int16_t select_adapter() {
  if (graphics_started) closegraph();
  graphics_started = 0;
  adapter_unsupported = 0;
  choose_driver();
  const AdapterGeometry* g = geometry_of(graph_driver);
  if (g) {
    use_geometry(*g);
  } else {
    graphics_error = 0;
    adapter_unsupported = 1;
  }
  set_color_scheme();
  return adapter_unsupported ? 0 : 1;
}

static void load_palette() {
  switch (active_adapter) {
    case ADAPTER_VGA:
      set_grey_ramp(16);
      break;
    case ADAPTER_MCGA:
      set_grey_ramp(256);
      break;
    case ADAPTER_EGA: {
      PaletteType palette = {};
      const int8_t* values = Mono_video ? EGA_MONO_PALETTE : EGA_COLOUR_PALETTE;
      palette.size = Mono_video ? 16 : 9;
      for (int i = 0; i < palette.size; i++) palette.colors[i] = values[i];
      setallpalette(&palette);
      break;
    }
    default:
      break;
  }
}

// Registers the 256-colour driver once; 0 after the alert of a failure.
static int16_t register_vga256() {
  if (graph_driver != VGA256_DRIVER || vga256_installed) return 1;
  installuserdriver("VGA256", nullptr);
  graphics_error = (int16_t)graphresult();
  if (graphics_error != 0) {
    report_graphics_error(graphics_error);
    return 0;
  }
  vga256_installed = 1;
  return 1;
}

static int16_t open_graphics() {
  if (!register_vga256()) return 0;
  initgraph(&graph_driver, &graph_mode, "");
  graphics_error = (int16_t)graphresult();
  if (graphics_error != 0) {
    report_graphics_error(graphics_error);
    return 0;
  }
  graphics_started = 1;
  max_colour = (uint8_t)getmaxcolor();
  text_line_height = (uint8_t)textheight("A");
  return 1;
}

int16_t start_graphics() {
  if (adapter_unsupported) {
    report_graphics_error(graphics_error);
    return 0;
  }
  if (graphics_started)
    setgraphmode(graph_mode);
  else if (!open_graphics())
    return 0;
  load_palette();
  setfillstyle(EMPTY_FILL, 0);
  return 1;
}

void leave_graphics() {
  flush_keys();
  ProgramMode = MODE_MENU;
  if (active_adapter == ADAPTER_CGA) setgraphmode(0);
  restorecrtmode();
  redraw_main_screen(1);
}

void report_graphics_error(int16_t code) {
  snprintf(message_buffer, sizeof message_buffer, "The following graphics error occurred:\n%s",
           code == 0 ? "Unsuported graphics mode detected, try supplying an override on the command line."
                     : grapherrormsg(code));
  show_alert(message_buffer);
}

uint8_t grey_ramp_level(int16_t index, int16_t count) {
  return (uint8_t)(index * 63 / count);
}

void set_grey_ramp(int16_t count) {
  for (int i = 0; i < count; i++) {
    uint8_t grey = grey_ramp_level((int16_t)i, count);
    dac_table[i][0] = dac_table[i][1] = dac_table[i][2] = grey;
    setpalette(i, i);
  }
  load_dac_block(count);
}

void load_dac_block(int16_t count) {
  bios_set_dac_block(0, (uint16_t)count, &dac_table[0][0]);
}
