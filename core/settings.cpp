// Placeholder definitions, replaced as the parts are built.
#include "core/settings.h"
#include <cstdlib>

char Path[34]{};
char File_filter[13]{};
int16_t Contrast_background{};
int16_t Contrast_range{};
int16_t Image{};
int16_t Auto_contrast{};
int16_t Smoothing{};
int16_t Negative{};
int16_t Blink_delay{};
int16_t Back1, Range1{};
int16_t Back2, Range2{};
int16_t Video_card{};
int16_t Mono_video{};
void set_default_settings() {}
int16_t read_settings() { return {}; }
void write_settings() {}
