// The picture's fit, the hash of the screen's pixels, and the table of forms.
#include "platform/frontends/terminal/lib/terminal_picture.h"

#include <algorithm>
#include <cstring>

// Kitty images where the terminal is kitty, sixels where it says it shows
// them, character blocks everywhere.
const PictureFormOps* const PICTURE_FORMS[] = {&KITTY_FORM, &SIXEL_FORM, &BLOCK_FORM};
const int PICTURE_FORM_COUNT = int(sizeof PICTURE_FORMS / sizeof PICTURE_FORMS[0]);

PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form) {
  if (form != PictureForm::Blocks) rows--;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  double cell_shape = double(cell_width) / cell_height;  // width over height
  int columns_for_rows = int(rows * 4.0 / 3.0 / cell_shape + 0.5);
  if (columns_for_rows <= columns) return {std::max(columns_for_rows, 1), rows};
  return {columns, std::max(int(columns * cell_shape * 3.0 / 4.0 + 0.5), 1)};
}

uint64_t picture_hash(const uint32_t* pixels, int width, int height) {
  uint64_t hash = 0xCBF29CE484222325ull ^ (uint64_t(width) << 32 | uint32_t(height));
  for (size_t i = 0; i < size_t(width) * height; i++) hash = (hash ^ pixels[i]) * 0x100000001B3ull;
  return hash;
}

const char* environment_value(const PictureEnvironment& environment, const char* name) {
  size_t length = std::strlen(name);
  for (const std::string& entry : environment)
    if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=')
      return entry.c_str() + length + 1;
  return nullptr;
}

PictureForm detect_picture_form(const PictureEnvironment& environment, const TerminalAnswers& answers) {
  if (environment_value(environment, "TMUX")) return PictureForm::Blocks;
  for (int i = 0; i < PICTURE_FORM_COUNT; i++)
    if (PICTURE_FORMS[i]->shown_by(environment, answers)) return PICTURE_FORMS[i]->form;
  return PictureForm::Blocks;
}

const PictureFormOps& picture_form_ops(PictureForm form) {
  for (int i = 0; i < PICTURE_FORM_COUNT; i++)
    if (PICTURE_FORMS[i]->form == form) return *PICTURE_FORMS[i];
  return BLOCK_FORM;
}
