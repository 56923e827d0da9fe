// The two image frames, the image file format (165 pixel rows and a text
// trailer row) and the load and save operations built on it.
#pragma once
#include <cstdint>

constexpr uint8_t TRAILER_TAG = 118;

struct ImageInfo {
  float focal_length;        // inches
  float zero_point_factor1;  // photometric factors; their product is the count rate of magnitude 0
  float zero_point_factor2;
  int32_t exposure;          // hundredths of a second
  char note[78];             // at most 77 characters
};

extern ImageInfo reference_info, source_info;
extern char reference_name[13], source_name[13];
extern int16_t images_loaded;
extern int16_t source_unsaved;
extern char file_path[80];
extern char save_name[13];
extern char message_buffer[256];

int16_t load_image(int16_t which);
void save_aligned_image();
int16_t write_source_file();
int16_t confirm_overwrite();
void parse_trailer(const uint8_t* trailer_row, ImageInfo* info);
// Formats bytes 0..119 of a trailer row from `info`; bytes 120..191 are kept.
void format_trailer(uint8_t* trailer_row, const ImageInfo* info);
