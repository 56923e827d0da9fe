// What every form of picture of the graphics screen shares: the forms a
// terminal can show, behind one interface (set up for the terminal, draw,
// forget, remove, reset); the table of forms in the order they are
// preferred, and the detection of the form from the environment and the
// terminal's answers; the 4:3 fit of the picture inside the terminal, from
// the top-left; and a hash of the screen's pixels under which a picture
// that comes back (the two pages of blink mode) is found again.
// Each form lives in a file of its own: character blocks in
// terminal_cells.h, sixels in terminal_sixel.h, kitty images in
// terminal_kitty.h. A new form is a new file with its operations and its
// rule, and a row of the table in terminal_picture.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_colours.h"
#include "platform/frontends/terminal/lib/terminal_link.h"

enum class PictureForm : uint8_t {
  Blocks,  // character blocks with colours
  Sixel,   // DEC sixel graphics
  Kitty,   // kitty graphics protocol
};

// Cell size assumed when the terminal does not report it (pixels).
constexpr int DEFAULT_CELL_WIDTH = 10, DEFAULT_CELL_HEIGHT = 20;
// Pictures kept for a screen that comes back.
constexpr int PICTURE_CACHE_SIZE = 4;

struct PictureFit {
  int columns, rows;  // terminal cells the picture covers
};

// The largest 4:3 picture that fits the terminal. A pixel picture leaves the
// last row free, since reaching it would scroll the terminal.
PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form);

// A hash of the pixels and their size, independent of where they came from.
uint64_t picture_hash(const uint32_t* pixels, int width, int height);

// The terminal a form draws on.
struct PictureTerminal {
  int columns, rows;            // size in cells
  int cell_width, cell_height;  // pixels of a cell; 0 when the terminal does not tell
  ColourDepth depth;            // colours it shows
};

// The environment detection reads: NAME=VALUE strings, as environ holds them.
typedef std::vector<std::string> PictureEnvironment;

// One form of picture. Each form keeps what the terminal shows of it.
struct PictureFormOps {
  PictureForm form;  // which
  const char* name;  // for messages
  // The form's rule: true when the terminal shows this form.
  bool (*shown_by)(const PictureEnvironment& environment, const TerminalAnswers& answers);
  // Fits the form to the terminal (at start, on a new size or form); nothing is known shown then.
  void (*setup)(const PictureTerminal& terminal);
  // Appends what brings the terminal from the picture it shows to these
  // pixels of the graphics screen (0xRRGGBB), with what the graphics
  // library drew on it.
  void (*draw)(const std::vector<uint32_t>& pixels, int width, int height, std::string& out);
  // The terminal was cleared, or bytes of a picture were dropped: the next picture is sent whole.
  void (*forget)();
  // Appends what takes the picture off the terminal (the caller clears the cells).
  void (*remove)(std::string& out);
  // Appends what frees everything the form left in the terminal (at a new start and at exit).
  void (*reset)(std::string& out);
};

extern const PictureFormOps BLOCK_FORM, SIXEL_FORM, KITTY_FORM;

// The forms in the order they are preferred; character blocks, which every terminal shows, last.
extern const PictureFormOps* const PICTURE_FORMS[];
extern const int PICTURE_FORM_COUNT;

// The value of an environment variable, or null when it is not set.
const char* environment_value(const PictureEnvironment& environment, const char* name);
// The first form of the table whose rule holds; always character blocks
// inside tmux, whose panes capture-pane reads as characters.
PictureForm detect_picture_form(const PictureEnvironment& environment, const TerminalAnswers& answers);
// The operations of a form.
const PictureFormOps& picture_form_ops(PictureForm form);
