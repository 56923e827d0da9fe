// The two image frames, the image file format (165 pixel rows and a text
// trailer row) and the load and save operations built on it.
#pragma once
#include <cstdint>

#include "core/state.h"

constexpr uint8_t TRAILER_TAG = 118;

struct ImageInfo {
  float focal_length;        // inches
  float zero_point_factor1;  // photometric factors; their product is the count rate of magnitude 0
  float zero_point_factor2;
  int32_t exposure;  // hundredths of a second
  char note[78];     // at most 77 characters
};

extern ImageInfo reference_info, source_info;  // header values of the two frames
extern char save_name[13];                     // the name typed into "Save Image"

int16_t load_image(int16_t which);
void save_aligned_image();
int16_t write_source_file();
int16_t confirm_overwrite();
void parse_trailer(const uint8_t* trailer_row, ImageInfo* info);
// Formats bytes 0..119 of a trailer row from `info`; bytes 120..191 are kept.
void format_trailer(uint8_t* trailer_row, const ImageInfo* info);
// One block of 166 rows of 192 bytes from the file into `frame`; 1 when all were read.
int16_t read_frame_file(const char* path, uint8_t* frame);
// Writes the 166 rows of `frame` under a temporary name in the folder of
// `path` and renames it over `path` once all were written; on failure the
// temporary file is removed and any earlier file is left as it was.
int16_t write_frame_file(const char* path, const uint8_t* frame);
