// The two image frames, the image file format (165 pixel rows and a text
// trailer row) and the load and save operations built on it.
#pragma once
#include <cstddef>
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
// True while the Source holds work not saved (the status panel's "Saved:No").
bool source_work_unsaved();
// The "Warning" form before unsaved Source work is given up, with the choice
// `choice_label` ("Load Anyway", "Quit Anyway") reached by Alt+`hotkey_scan`,
// "No" first; 1 when nothing is unsaved or the user chose "Yes".
int16_t confirm_unsaved_source(const char* choice_label, uint8_t hotkey_scan);
void parse_trailer(const uint8_t* trailer_row, ImageInfo* info);
// Formats bytes 0..119 of a trailer row from `info`; bytes 120..191 are kept.
void format_trailer(uint8_t* trailer_row, const ImageInfo* info);
// One block of 166 rows of 192 bytes from the file into `frame`; 1 when all were read.
int16_t read_frame_file(const char* path, uint8_t* frame);
// What read_image_file found.
constexpr int16_t IMAGE_UNREADABLE = 0, IMAGE_READ = 1, IMAGE_WRONG_SIZE = 2, IMAGE_FITS = 3;
// What a file of `length` bytes that begins with `start` is: an image file
// (IMAGE_READ) only at exactly 31872 bytes, else IMAGE_FITS when it begins
// like a FITS file, else IMAGE_WRONG_SIZE. The program and kestrova-tool
// both go by it.
int16_t image_file_kind(long length, const uint8_t* start, size_t start_count);
// A whole image file into `frame`. A file that is not exactly an image
// file's 31872 bytes is not read (IMAGE_WRONG_SIZE, or IMAGE_FITS when it
// begins like a FITS file) and `frame` stays as it was.
int16_t read_image_file(const char* path, uint8_t* frame);
// Writes the 166 rows of `frame` to `path`, which they replace only once all
// were written; on failure any earlier file is left as it was.
int16_t write_frame_file(const char* path, const uint8_t* frame);
