// The pull-down menu below the menu bar.
#pragma once
#include <cstdint>

#include "tui/forms.h"

struct PullDownItem {
  const char* label;        // empty for a divider
  uint8_t selectable;       // 1 an item, 0 a divider
  uint8_t hotkey;           // upper-case letter
  uint8_t hotkey_position;  // index in the label
};

struct PullDownMenu {
  uint8_t left, top;     // frame corner; left moves when the menu would pass column 79
  uint8_t initial_item;  // highlighted first; must be selectable
  uint8_t inner_width;   // set when drawn: longest selectable label + 2
  uint8_t width;         // set when drawn: longest selectable label + 3; right frame column is left + width
  uint8_t item_count;    // entries in `items`
  PullDownItem* items;   // item i lies on row top + 1 + i
};

constexpr int PULLDOWN_CAPACITY = 20;
extern PullDownMenu shared_pulldown;                    // the Image I/O command: the menu on screen
extern PullDownItem pulldown_items[PULLDOWN_CAPACITY];  // the Image I/O command: its items
extern PullDownMenu* current_pulldown;  // run_pulldown: the menu taking keys, null outside one

int16_t run_pulldown(PullDownMenu* menu);
FormKey read_pulldown_key(uint8_t* result);
