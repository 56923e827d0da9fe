// Placeholder definitions, replaced as the parts are built.
#include "images/image_files.h"
#include <cstdlib>

ImageInfo reference_info, source_info{};
char reference_name[13], source_name[13]{};
int16_t images_loaded{};
int16_t source_unsaved{};
char file_path[80]{};
char save_name[13]{};
char message_buffer[256]{};
int16_t load_image(int16_t which) { return {}; }
void save_aligned_image() {}
int16_t write_source_file() { return {}; }
int16_t confirm_overwrite() { return {}; }
void parse_trailer(const uint8_t* trailer_row, ImageInfo* info) {}
void format_trailer(uint8_t* trailer_row, const ImageInfo* info) {}
