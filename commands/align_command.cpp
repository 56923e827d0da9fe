// The Align command: the Image Align form shows the eight alignment points
// counted from 1 (the program keeps them counted from 0), takes the
// corrected values back, and aligns the Source onto the Reference.
#include "commands/align_command.h"

#include <cstdint>

#include "images/alignment.h"
#include "platform/key_codes.h"
#include "tui/forms.h"

// Layout of the Image Align form's fields.
struct AlignFieldLayout {
  uint8_t column, row;  // from the form's left column and top row
  int16_t type;         // FIELD_LABEL or FIELD_REAL
  const char* label;    // heading, or prompt whose first character is the hotkey digit
  uint8_t hotkey_scan;  // Alt+1 .. Alt+8, 0 for the headings
  int16_t point;        // index in AlignPoints, -1 for the headings
};

// column row type label hotkey point
static const AlignFieldLayout ALIGN_FIELDS[10] = {
    {2, 1, FIELD_LABEL, "--- Reference Image ---", 0, -1},
    {7, 2, FIELD_REAL, "1) Pivot X", SCAN_ALT_1, 0},
    {7, 3, FIELD_REAL, "2) Pivot Y", SCAN_ALT_2, 1},
    {3, 4, FIELD_REAL, "3) Angle Ref X", SCAN_ALT_3, 2},
    {3, 5, FIELD_REAL, "4) Angle Ref Y", SCAN_ALT_4, 3},
    {2, 7, FIELD_LABEL, "--- Source Image ---", 0, -1},
    {7, 8, FIELD_REAL, "5) Pivot X", SCAN_ALT_5, 4},
    {7, 9, FIELD_REAL, "6) Pivot Y", SCAN_ALT_6, 5},
    {3, 10, FIELD_REAL, "7) Angle Ref X", SCAN_ALT_7, 6},
    {3, 11, FIELD_REAL, "8) Angle Ref Y", SCAN_ALT_8, 7},
};

constexpr uint8_t ALIGN_VALUE_WIDTH = 6;

// Even entries of AlignPoints are columns (1..192 shown), odd ones rows (1..165).
static float shown_maximum(int16_t point) {
  return point % 2 == 0 ? 192.0f : 165.0f;
}

static void fill_align_form() {
  set_form(20, 3, 15, 61, "Image Align", 10, 1);
  for (int16_t i = 0; i < 10; ++i) {
    const AlignFieldLayout& f = ALIGN_FIELDS[i];
    set_field_layout(i, f.column, f.row, f.type, f.label, f.hotkey_scan, 0,
                     f.type == FIELD_REAL ? ALIGN_VALUE_WIDTH : 0);
    if (f.point >= 0)
      set_real_field(i, 2, 1.0f, shown_maximum(f.point), static_cast<float>(AlignPoints[f.point] + 1.0));
  }
}

void align_command() {
  fill_align_form();
  if (!run_form(&shared_form)) return;
  for (int16_t i = 0; i < 10; ++i)
    if (ALIGN_FIELDS[i].point >= 0) AlignPoints[ALIGN_FIELDS[i].point] = double{get_real_field(i)} - 1.0;
  align_source();
}
