// Forms. A form is a saving double-framed window holding typed fields; each
// field is a prompt followed by a value area painted in the select colours.
// run_form visits one field at a time with the editor of its type until the
// user accepts (Enter) or cancels (Esc), then puts the screen back.
//
// The text editors (string, real, integer, text) keep an edit text of at most
// the field's width and write typed characters to standard output at the
// cursor, so they take the colours already painted in the field cells. The
// first ordinary key of a visit other than Backspace blanks the field first.
// Numeric fields are held to their range when drawn and when left; the
// choice editor moves a highlight along its texts.
#include "tui/forms.h"

#include <cctype>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "tui/windows.h"

Form shared_form;                            // the one descriptor every dialog fills
FormField form_fields[FORM_FIELD_CAPACITY];  // the fields of the shared descriptor
Form* current_form;                          // the form being run

static constexpr int CHOICE_CAPACITY = 16;  // choices a field can show
static constexpr int EDIT_CAPACITY = 256;   // an edit text of up to 255 characters and its NUL

// One visit of a text-like field.
struct EditState {
  char text[EDIT_CAPACITY];  // the edit text, NUL-terminated
  int length;                // its length, at most the field's width
  bool first_key;            // no ordinary key yet in this visit
};

static void beep() {
  std_printf("\a");
}

static uint8_t select_attribute() {
  return (uint8_t)(colors.select_bg * 16 + colors.select_fg);
}

static void dialog_colors() {
  set_colors(colors.dialog_fg, colors.dialog_bg);
}

static uint8_t field_x(const FormField& f) {
  return (uint8_t)(current_form->left + f.column);
}

static uint8_t field_y(const FormField& f) {
  return (uint8_t)(current_form->top + f.row);
}

static bool is_label(int16_t index) {
  return current_form->fields[index].type == FIELD_LABEL;
}

static bool leaves_field(FormKey key) {
  return key == KEY_ACCEPT || key == KEY_CANCEL || key == KEY_NEXT || key == KEY_PREV || key == KEY_JUMP;
}

// Number of choices that can be shown: 0 to 16.
static int choice_total(const FormField& f) {
  if (f.choice_count < 0) return 0;
  return f.choice_count < CHOICE_CAPACITY ? f.choice_count : CHOICE_CAPACITY;
}

// Cells of one line of a text field.
static int line_width(const FormField& f) {
  if (f.line_width != 0) return f.line_width;
  return f.width != 0 ? f.width : 1;
}

// Text of at most the field's width from a buffer.
static int copy_bounded(char* destination, const char* source, int width) {
  int length = (int)strnlen(source, (size_t)width);
  memcpy(destination, source, (size_t)length);
  destination[length] = '\0';
  return length;
}

// ---- Values as text -------------------------------------------------------

static int int_text(const FormField& f, char* text) {
  snprintf(text, (size_t)f.width + 1, "%ld", (long)f.int_value);
  return (int)strlen(text);
}

// The edit form of a real: as many decimals as the field shows, no forced point.
static int real_text(const FormField& f, char* text) {
  snprintf(text, (size_t)f.width + 1, "%1.*f", f.decimals, (double)f.real_value);
  return (int)strlen(text);
}

static void clamp_int(FormField& f) {
  if (f.int_value < f.int_min)
    f.int_value = f.int_min;
  else if (f.int_value > f.int_max)
    f.int_value = f.int_max;
}

static void clamp_real(FormField& f) {
  if (f.real_value < f.real_min)
    f.real_value = f.real_min;
  else if (f.real_value > f.real_max)
    f.real_value = f.real_max;
}

// ---- Drawing --------------------------------------------------------------

// The value area: width + 1 blanks in the select colours, the text on them.
static void draw_value_area(FormField& f, uint8_t y, const char* text) {
  put_char_run(f.value_column, y, ' ', select_attribute(), (uint8_t)(f.width + 1));
  set_colors(colors.select_fg, colors.select_bg);
  int shown = cprintf("%.*s", (int)f.width, text);
  f.cursor_column = (uint8_t)(f.value_column + shown);
  dialog_colors();
}

static void draw_string(FormField& f, uint8_t x, uint8_t y) {
  f.value_column = (uint8_t)(x + cprintf("%s: ", f.label));
  draw_value_area(f, y, f.text);
}

static void draw_integer(FormField& f, uint8_t x, uint8_t y) {
  clamp_int(f);
  f.value_column = (uint8_t)(x + cprintf("%s (%ld-%ld): ", f.label, (long)f.int_min, (long)f.int_max));
  char text[16];
  snprintf(text, sizeof text, "%ld", (long)f.int_value);
  draw_value_area(f, y, text);
}

// The range shows the maximum without decimals once it reaches 1000.
static int print_real_prompt(const FormField& f) {
  if (f.real_max < 1000.0f)
    return cprintf("%s (%#1.*f-%#1.*f): ", f.label, f.decimals, (double)f.real_min, f.decimals,
                   (double)f.real_max);
  return cprintf("%s (%#1.*f-%1.0f): ", f.label, f.decimals, (double)f.real_min, (double)f.real_max);
}

static void draw_real(FormField& f, uint8_t x, uint8_t y) {
  clamp_real(f);
  f.value_column = (uint8_t)(x + print_real_prompt(f));
  char text[EDIT_CAPACITY];
  snprintf(text, sizeof text, "%#-1.*f", f.decimals, (double)f.real_value);
  draw_value_area(f, y, text);
}

// Screen column of choice k: each text before it and three blanks.
static uint8_t choice_column(const FormField& f, int k) {
  int column = f.value_column;
  for (int j = 0; j < k; j++) column += (int)strlen(f.choices[j]) + 3;
  return (uint8_t)column;
}

static void show_choice(const FormField& f, uint8_t y, int k, bool selected) {
  gotoxy(choice_column(f, k), y);
  if (selected) set_colors(colors.select_fg, colors.select_bg);
  cprintf("%s", f.choices[k]);
  dialog_colors();
}

// An index outside the choices is taken as the first choice.
static void draw_choice(FormField& f, uint8_t x, uint8_t y) {
  if (f.choice_index < 0 || f.choice_index >= choice_total(f)) f.choice_index = 0;
  f.value_column = (uint8_t)(x + cprintf("%s: ", f.label));
  for (int k = 0; k < choice_total(f); k++) {
    if (k > 0) cprintf("   ");
    show_choice(f, y, k, k == f.choice_index);
  }
}

static void draw_label(const FormField& f) {
  cprintf("%s", f.label);
}

static void draw_text(FormField& f, uint8_t x, uint8_t y) {
  f.value_column = (uint8_t)(x + cprintf("%s: ", f.label));
  int per_line = line_width(f);
  f.line_count = (uint8_t)((f.width + per_line - 1) / per_line);
  for (int k = 0; k < f.line_count; k++)
    put_char_run(f.value_column, (uint8_t)(y + k), ' ', select_attribute(), (uint8_t)per_line);
  int length = (int)strnlen(f.text, f.width);
  int pieces = length == 0 ? 1 : (length + per_line - 1) / per_line;
  set_colors(colors.select_fg, colors.select_bg);
  for (int k = 0; k < pieces; k++) {
    int piece = length - k * per_line;
    gotoxy(f.value_column, y + k);
    cprintf("%.*s", piece < per_line ? piece : per_line, f.text + k * per_line);
  }
  dialog_colors();
  f.current_line = (uint8_t)(pieces - 1);
  f.cursor_column = (uint8_t)(f.value_column + length - (pieces - 1) * per_line);
}

void draw_field(int16_t index) {
  FormField& f = current_form->fields[index];
  uint8_t x = field_x(f), y = field_y(f);
  gotoxy(x, y);
  switch (f.type) {
    case FIELD_STRING:
      draw_string(f, x, y);
      break;
    case FIELD_REAL:
      draw_real(f, x, y);
      break;
    case FIELD_INTEGER:
      draw_integer(f, x, y);
      break;
    case FIELD_CHOICE:
      draw_choice(f, x, y);
      break;
    case FIELD_LABEL:
      draw_label(f);
      break;
    case FIELD_TEXT:
      draw_text(f, x, y);
      break;
    default:
      break;
  }
  if (f.type != FIELD_LABEL)
    recolor_cell((uint8_t)(colors.dialog_bg * 16 + colors.menu_hotkey), (uint8_t)(x + f.hotkey_position), y);
}

void draw_form() {
  dialog_colors();
  ScreenRect rect = {current_form->left, current_form->top, current_form->right, current_form->bottom};
  open_window(rect, 1, current_form->title);
  for (int16_t i = 0; i < current_form->field_count; i++) draw_field(i);
}

// ---- Keys -----------------------------------------------------------------

// First field, in index order and not a label, whose hotkey is `scan`.
static int find_hotkey(uint8_t scan) {
  for (int i = 0; i < current_form->field_count; i++)
    if (!is_label((int16_t)i) && current_form->fields[i].hotkey_scan == scan) return i;
  return -1;
}

FormKey classify_move_key(uint8_t scan) {
  switch (scan) {
    case SCAN_DOWN:
      return KEY_NEXT;
    case SCAN_SHIFT_TAB:
    case SCAN_UP:
      return KEY_PREV;
    default:
      return KEY_INVALID;
  }
}

FormKey classify_control_key(int code) {
  switch (code) {
    case ASCII_ENTER:
      return KEY_ACCEPT;
    case ASCII_ESC:
      return KEY_CANCEL;
    case ASCII_TAB:
      return KEY_NEXT;
    default:
      return KEY_CHAR;
  }
}

static FormKey classify_extended(uint8_t scan, uint8_t* result) {
  switch (scan) {
    case SCAN_DEL:
      return KEY_CLEAR;
    case SCAN_RIGHT:
      return KEY_RIGHT;
    case SCAN_LEFT:
      return KEY_LEFT;
    default:
      break;
  }
  FormKey move = classify_move_key(scan);
  if (move != KEY_INVALID) return move;
  int field = find_hotkey(scan);
  if (field < 0) return KEY_INVALID;
  *result = (uint8_t)field;
  return KEY_JUMP;
}

FormKey read_form_key(uint8_t* result) {
  *result = 0;
  int code = getch();
  if (code == EXTENDED_KEY) return classify_extended((uint8_t)getch(), result);
  FormKey key = classify_control_key(code);
  if (key == KEY_CHAR) *result = (uint8_t)code;
  return key;
}

// ---- Text-like editors ----------------------------------------------------

// Blanks the value area and empties the edit text; a text field blanks all
// its lines and goes back to its first line.
static void blank_field(FormField& f, uint8_t y, EditState& e) {
  if (f.type == FIELD_TEXT) {
    for (int k = f.line_count - 1; k >= 0; k--)
      clear_field_area(f.value_column, (uint8_t)(y + k), (uint8_t)line_width(f));
    f.current_line = 0;
  } else {
    clear_field_area(f.value_column, y, (uint8_t)(f.width + 1));
  }
  e.length = 0;
  e.text[0] = '\0';
}

static bool accepts(const FormField& f, const EditState& e, uint8_t c) {
  switch (f.type) {
    case FIELD_REAL:
      return isdigit(c) || c == '.' || (c == '-' && e.length == 0);
    case FIELD_INTEGER:
      return isdigit(c) || (c == '-' && e.length == 0);
    default:
      return c >= ASCII_SPACE && c <= '~';  // printable ASCII
  }
}

static void erase_last(FormField& f, uint8_t y, EditState& e) {
  int per_line = line_width(f);
  if (f.type == FIELD_TEXT && e.length % per_line == 0 && f.current_line > 0) {
    f.current_line--;
    gotoxy(f.value_column + per_line, y + f.current_line);
  }
  std_printf("\b \b");
  e.text[--e.length] = '\0';
}

static void append_char(FormField& f, uint8_t y, EditState& e, uint8_t c) {
  if (e.length >= f.width) {
    beep();
    return;
  }
  e.text[e.length++] = (char)c;
  e.text[e.length] = '\0';
  std_printf("%c", c);
  if (f.type == FIELD_TEXT && e.length % line_width(f) == 0) {
    f.current_line++;
    gotoxy(f.value_column, y + f.current_line);
  }
}

static void type_char(FormField& f, uint8_t y, EditState& e, uint8_t c) {
  if (e.first_key) {
    e.first_key = false;
    if (c != ASCII_BACKSPACE) blank_field(f, y, e);
  }
  if (c == ASCII_BACKSPACE) {
    if (e.length > 0) erase_last(f, y, e);
  } else if (accepts(f, e, c)) {
    append_char(f, y, e, c);
  }
}

// Edits until a key that leaves the field, which it returns.
static FormKey edit_keys(FormField& f, uint8_t y, EditState& e, uint8_t* jump) {
  for (;;) {
    uint8_t extra;
    FormKey key = read_form_key(&extra);
    switch (key) {
      case KEY_CLEAR:
        blank_field(f, y, e);
        break;
      case KEY_INVALID:
        beep();
        break;
      case KEY_CHAR:
        type_char(f, y, e, extra);
        break;
      case KEY_RIGHT:
      case KEY_LEFT:
        break;
      default:
        *jump = extra;
        return key;
    }
  }
}

// The edit text starts as the value and the cursor after it as drawn; a text
// field's cursor stands where the next character goes.
static void start_visit(FormField& f, uint8_t y, EditState& e) {
  e.first_key = true;
  switch (f.type) {
    case FIELD_INTEGER:
      e.length = int_text(f, e.text);
      break;
    case FIELD_REAL:
      e.length = real_text(f, e.text);
      break;
    default:
      e.length = copy_bounded(e.text, f.text, f.width);
      break;
  }
  if (f.type == FIELD_TEXT) {
    f.current_line = (uint8_t)(e.length / line_width(f));
    f.cursor_column = (uint8_t)(f.value_column + e.length % line_width(f));
  }
  gotoxy(f.cursor_column, y + (f.type == FIELD_TEXT ? f.current_line : 0));
}

static FormKey edit_string(FormField& f, uint8_t* jump) {
  uint8_t y = field_y(f);
  EditState e;
  start_visit(f, y, e);
  FormKey key = edit_keys(f, y, e, jump);
  memcpy(f.text, e.text, (size_t)e.length + 1);
  int column_offset = f.type == FIELD_TEXT ? e.length % line_width(f) : e.length;
  f.cursor_column = (uint8_t)(f.value_column + column_offset);
  return key;
}

// Takes the number read from the edit text into the field, held to the range.
static void store_number(FormField& f, float number) {
  if (f.type == FIELD_INTEGER) {
    if ((double)number > (double)f.int_max)
      f.int_value = f.int_max;
    else if ((double)number < (double)f.int_min)
      f.int_value = f.int_min;
    else
      f.int_value = (int32_t)number;
  } else {
    if (number > f.real_max)
      f.real_value = f.real_max;
    else if (number < f.real_min)
      f.real_value = f.real_min;
    else
      f.real_value = number;
  }
}

// Shows the stored value again as the edit text.
static void show_number(FormField& f, uint8_t y, EditState& e) {
  e.length = f.type == FIELD_INTEGER ? int_text(f, e.text) : real_text(f, e.text);
  clear_field_area(f.value_column, y, (uint8_t)(f.width + 1));
  std_printf("%s", e.text);
}

static FormKey edit_number(FormField& f, uint8_t* jump) {
  uint8_t y = field_y(f);
  EditState e;
  start_visit(f, y, e);
  FormKey key;
  for (;;) {
    key = edit_keys(f, y, e, jump);
    if (key == KEY_CANCEL || key == KEY_JUMP) break;
    float number;
    if (sscanf(e.text, "%f", &number) == 1) {
      store_number(f, number);
      show_number(f, y, e);
      break;
    }
    beep();
  }
  f.cursor_column = (uint8_t)(f.value_column + e.length);
  return key;
}

// ---- Choice editor --------------------------------------------------------

// First choice whose text begins with the upper-cased character, else `current`.
static int choice_by_letter(const FormField& f, uint8_t c, int current) {
  for (int k = 0; k < choice_total(f); k++)
    if ((uint8_t)f.choices[k][0] == (uint8_t)toupper(c)) return k;
  return current;
}

static void move_choice(FormField& f, uint8_t y, int next) {
  cursor_off();
  show_choice(f, y, f.choice_index, false);
  show_choice(f, y, next, true);
  f.choice_index = (int16_t)next;
  gotoxy(choice_column(f, next), y);
  cursor_on();
}

static FormKey edit_choice(FormField& f, uint8_t* jump) {
  uint8_t y = field_y(f);
  if (f.choice_index < 0 || f.choice_index >= choice_total(f)) f.choice_index = 0;
  gotoxy(choice_column(f, f.choice_index), y);
  for (;;) {
    uint8_t extra;
    FormKey key = read_form_key(&extra);
    int next = f.choice_index;
    switch (key) {
      case KEY_RIGHT:
        if (next + 1 < choice_total(f)) next++;
        break;
      case KEY_LEFT:
        if (next > 0) next--;
        break;
      case KEY_CHAR:
        next = choice_by_letter(f, extra, next);
        break;
      case KEY_INVALID:
        beep();
        break;
      case KEY_CLEAR:
        break;
      default:
        *jump = extra;
        return key;
    }
    if (next != f.choice_index) move_choice(f, y, next);
  }
}

// ---- Running a form -------------------------------------------------------

// A field that cannot be edited only waits for a key that leaves it.
static FormKey wait_to_leave(uint8_t* jump) {
  for (;;) {
    FormKey key = read_form_key(jump);
    if (leaves_field(key)) return key;
  }
}

static FormKey edit_field(int16_t index, uint8_t* jump) {
  if (index >= current_form->field_count) return wait_to_leave(jump);
  FormField& f = current_form->fields[index];
  switch (f.type) {
    case FIELD_STRING:
    case FIELD_TEXT:
      return edit_string(f, jump);
    case FIELD_REAL:
    case FIELD_INTEGER:
      return edit_number(f, jump);
    case FIELD_CHOICE:
      return edit_choice(f, jump);
    default:
      return wait_to_leave(jump);
  }
}

// The next (step 1) or previous (step -1) field that is not a label.
static int16_t step_field(int16_t index, int step) {
  int count = current_form->field_count;
  if (count == 0) return index;
  for (int tries = 0; tries < count; tries++) {
    index = (int16_t)((index + step + count) % count);
    if (!is_label(index)) break;
  }
  return index;
}

static int16_t following_field(int16_t index, FormKey key, uint8_t jump) {
  switch (key) {
    case KEY_NEXT:
      return step_field(index, 1);
    case KEY_PREV:
      return step_field(index, -1);
    case KEY_JUMP:
      return jump;
    default:
      return index;
  }
}

int16_t run_form(Form* form) {
  current_form = form;
  draw_form();
  int16_t index = form->initial_field;
  cursor_on();
  FormKey key;
  do {
    uint8_t jump = 0;
    key = edit_field(index, &jump);
    index = following_field(index, key, jump);
  } while (key != KEY_ACCEPT && key != KEY_CANCEL);
  cursor_off();
  park_cursor();
  set_colors(colors.screen_fg, colors.screen_bg);
  restore_window();
  return key == KEY_ACCEPT ? 1 : 0;
}

// ---- Field accessors on the shared array ----------------------------------

void set_string_field(int16_t index, char* buffer) {
  form_fields[index].text = buffer;
}

void set_int_field(int16_t index, int32_t minimum, int32_t maximum, int32_t value) {
  FormField& f = form_fields[index];
  f.int_value = value;
  f.int_min = minimum;
  f.int_max = maximum;
}

void set_real_field(int16_t index, int16_t decimals, float minimum, float maximum, float value) {
  FormField& f = form_fields[index];
  f.real_value = value;
  f.real_min = minimum;
  f.real_max = maximum;
  f.decimals = decimals;
}

void set_choice_field(int16_t index, const char* const* choices, int16_t count, int16_t current) {
  FormField& f = form_fields[index];
  f.choice_index = current;
  f.choice_count = count;
  f.choices = choices;
}

char* get_string_field(int16_t index) {
  return form_fields[index].text;
}

int32_t get_int_field(int16_t index) {
  return form_fields[index].int_value;
}

float get_real_field(int16_t index) {
  return form_fields[index].real_value;
}

int16_t get_choice_field(int16_t index) {
  return form_fields[index].choice_index;
}

void set_field_layout(int16_t index, uint8_t column, uint8_t row, int16_t type, const char* label,
                      uint8_t hotkey_scan, uint8_t hotkey_position, uint8_t width) {
  FormField& f = form_fields[index];
  f.column = column;
  f.row = row;
  f.type = type;
  f.label = label;
  f.hotkey_scan = hotkey_scan;
  f.hotkey_position = hotkey_position;
  f.width = width;
}

void set_form(uint8_t left, uint8_t top, uint8_t bottom, uint8_t right, const char* title,
              uint8_t field_count, uint8_t initial_field) {
  shared_form = {left, top, bottom, right, title, field_count, initial_field, form_fields};
}
