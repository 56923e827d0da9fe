// Placeholder definitions, replaced as the parts are built.
#include "tui/forms.h"
#include <cstdlib>

Form shared_form{};
FormField form_fields[FORM_FIELD_CAPACITY]{};
Form* current_form{};
int16_t run_form(Form* form) { return {}; }
FormKey read_form_key(uint8_t* result) { return KEY_INVALID; }
void draw_form() {}
void draw_field(int16_t index) {}
void set_string_field(int16_t index, char* buffer) {}
void set_int_field(int16_t index, int32_t minimum, int32_t maximum, int32_t value) {}
void set_real_field(int16_t index, int16_t decimals, float minimum, float maximum, float value) {}
void set_choice_field(int16_t index, const char* const* choices, int16_t count, int16_t current) {}
char* get_string_field(int16_t index) { return nullptr; }
int32_t get_int_field(int16_t index) { return {}; }
float get_real_field(int16_t index) { return {}; }
int16_t get_choice_field(int16_t index) { return {}; }
void set_field_layout(int16_t index, uint8_t column, uint8_t row, int16_t type, const char* label, uint8_t hotkey_scan, uint8_t hotkey_position, uint8_t width) {}
void set_form(uint8_t left, uint8_t top, uint8_t bottom, uint8_t right, const char* title, uint8_t field_count, uint8_t initial_field) {}
