// The text screen as terminal output. TermScreen remembers what the
// terminal shows: the 80 × 25 cells last sent, where its cursor stands and
// which rendition is in force. Drawing compares text memory with that copy
// and sends only the cells that changed, moving the cursor and changing
// the rendition only when needed; the 80 × 25 screen sits at the
// terminal's top-left, the cells beyond it in the border colour. Anything else drawn on the terminal (a
// picture, a notice) makes the copy unknown, and the next draw clears and sends all.
#pragma once
#include <cstdint>
#include <string>

#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_colours.h"

constexpr int SCREEN_COLUMNS = 80, SCREEN_ROWS = 25;

struct TermScreen {
  uint16_t cells[SCREEN_COLUMNS * SCREEN_ROWS];  // character | attribute << 8, as on the terminal
  bool known;                                    // false: the next draw clears and sends every cell
  int cursor_row, cursor_column;                 // the terminal's cursor, 0-based; -1 when unknown
  int look;                                      // attribute whose rendition is in force, -1 unknown
  int cursor_shown;                              // 1 shown, 0 hidden, -1 unknown
  int terminal_columns;                          // width of the terminal
  ColourDepth depth;                             // what the terminal shows of colours
  bool monochrome_mode;                          // looks made for the monochrome text mode
  CellLook looks[256];                           // rendition of each attribute
};

void screen_setup(TermScreen& screen, int terminal_columns, ColourDepth depth);
// Something else was drawn: forget what the terminal shows.
void screen_forget(TermScreen& screen);
// Appends the bytes that bring the terminal to the text memory (4000 bytes)
// and the cursor; nothing when nothing changed.
void screen_draw_text(TermScreen& screen, const uint8_t* text_memory, const CursorState& cursor,
                      bool monochrome_mode, std::string& out);
// Appends what clears the whole terminal to the screen's border colour
// (black), so that cells outside the 80 x 25 screen or a picture do not
// show the terminal's own background; the rendition is then the default.
void screen_clear_to_border(ColourDepth depth, std::string& out);
// A plain notice in place of the screen while the terminal is too small.
void screen_draw_notice(TermScreen& screen, int columns, int rows, std::string& out);
void screen_hide_cursor(TermScreen& screen, std::string& out);
// Appends the UTF-8 form of a code point.
void append_utf8(char32_t code_point, std::string& out);
