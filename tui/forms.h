// Forms: a framed window with typed fields that the user moves between and
// edits; the screen under the form is restored when it closes.
#pragma once
#include <cstdint>

constexpr int16_t FIELD_STRING = 0, FIELD_REAL = 1, FIELD_INTEGER = 2, FIELD_CHOICE = 3, FIELD_LABEL = 4,
                  FIELD_TEXT = 5;

enum FormKey : uint8_t {
  KEY_ACCEPT = 0,
  KEY_CANCEL = 1,
  KEY_NEXT = 2,
  KEY_PREV = 3,
  KEY_CLEAR = 4,
  KEY_RIGHT = 5,
  KEY_LEFT = 6,
  KEY_JUMP = 7,
  KEY_CHAR = 8,
  KEY_INVALID = 9,
};

struct FormField {
  uint8_t column;           // label start, from the form's left column
  uint8_t row;              // from the form's top row
  int16_t type;             // FIELD_*
  const char* label;        // prompt text (a label field: the whole text)
  uint8_t hotkey_scan;      // scan code of the Alt key that jumps here (0: none)
  uint8_t hotkey_position;  // index in the label of the highlighted letter
  uint8_t width;            // most characters of the value
  uint8_t value_column;     // screen column of the value area, set when drawn
  uint8_t cursor_column;    // screen column after the value, set when drawn
  // Value part by type.
  char* text;                            // FIELD_STRING, FIELD_TEXT: the caller's buffer (width + 1 bytes)
  float real_value, real_min, real_max;  // FIELD_REAL
  int16_t decimals;                      // FIELD_REAL
  int32_t int_value, int_min, int_max;   // FIELD_INTEGER
  int16_t choice_index;                  // FIELD_CHOICE: current index
  int16_t choice_count;                  // at most 16
  const char* const* choices;            // the choice texts
  uint8_t line_width, line_count, current_line;  // FIELD_TEXT
};

struct Form {
  uint8_t left, top, bottom, right;  // the window frame; note the order: bottom before right
  const char* title;                 // drawn in the top edge
  uint8_t field_count;               // records in `fields`
  uint8_t initial_field;             // where editing starts; never a label
  FormField* fields;                 // the field records
};

constexpr int FORM_FIELD_CAPACITY = 20;
extern Form shared_form;                            // the commands: the form on screen, set up anew by each
extern FormField form_fields[FORM_FIELD_CAPACITY];  // the commands: the fields of shared_form
extern Form* current_form;                          // run_form: the form taking keys, null outside one

int16_t run_form(Form* form);
FormKey read_form_key(uint8_t* result);
// The keys forms and menus share: Down is KEY_NEXT, Up and Shift-Tab are
// KEY_PREV, any other extended key KEY_INVALID; Enter, Esc and Tab are
// KEY_ACCEPT, KEY_CANCEL and KEY_NEXT, any other ordinary key KEY_CHAR.
FormKey classify_move_key(uint8_t scan);
FormKey classify_control_key(int code);
void draw_form();
void draw_field(int16_t index);

// Field accessors on the shared array, by index.
void set_string_field(int16_t index, char* buffer);
void set_int_field(int16_t index, int32_t minimum, int32_t maximum, int32_t value);
void set_real_field(int16_t index, int16_t decimals, float minimum, float maximum, float value);
void set_choice_field(int16_t index, const char* const* choices, int16_t count, int16_t current);
char* get_string_field(int16_t index);
int32_t get_int_field(int16_t index);
float get_real_field(int16_t index);
int16_t get_choice_field(int16_t index);
// Fills the layout of field `index` (everything but the value part).
void set_field_layout(int16_t index, uint8_t column, uint8_t row, int16_t type, const char* label,
                      uint8_t hotkey_scan, uint8_t hotkey_position, uint8_t width);
void set_form(uint8_t left, uint8_t top, uint8_t bottom, uint8_t right, const char* title,
              uint8_t field_count, uint8_t initial_field);
