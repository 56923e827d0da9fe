// The image files: 165 rows of 192 pixels and a trailer row of fixed-width
// text (tag, note, exposure, focal length, two photometric factors), read and
// written in one block straight from the frame buffer. A load picks its file
// from the directory listing and refuses a file of any other length than an
// image file's; a save asks for a name ("Save Image", and "Warning" when the
// name exists) and replaces the target only once every byte is written
// (dos_fopen_replace), so a failed save leaves an earlier file as it was.
// Work the user has not saved (the aligned or edited Source) is asked about
// before it is given up.
#include "images/image_files.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/disk_errors.h"
#include "core/settings.h"
#include "core/state.h"
#include "images/file_listing.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "tui/alert.h"
#include "tui/browser.h"
#include "tui/forms.h"
#include "tui/main_screen.h"

ImageInfo reference_info{}, source_info{};
char save_name[13]{};

namespace {

// One numeric trailer field: where it lies, its default and its range.
struct TrailerField {
  int offset;              // first byte in the trailer row
  float fallback;          // value when the field holds no number
  float minimum, maximum;  // allowed range, clamped on load
};
constexpr TrailerField FOCAL_FIELD = {89, 110.0f, 0.5f, 2000.0f};
constexpr TrailerField FACTOR1_FIELD = {99, 75.0f, 0.25f, 250000.0f};
constexpr TrailerField FACTOR2_FIELD = {109, 12000.0f, 1000.0f, 100000.0f};
constexpr int NOTE_OFFSET = 1, NOTE_CHARS = 77, EXPOSURE_OFFSET = 79, FIELD_CHARS = 10;
constexpr int32_t EXPOSURE_DEFAULT = 12000, EXPOSURE_MAX = 60000;
constexpr int TRAILER_TEXT_CHARS = 119;  // bytes 0..118 formatted, byte 119 the terminator

// The Warning forms' choices.
const char* const YES_NO[2] = {"Yes", "No"};
constexpr int16_t CHOICE_YES = 0, CHOICE_NO = 1;

// How a FITS file begins: its first keyword card.
constexpr char FITS_START[] = "SIMPLE  =";
constexpr size_t FITS_START_CHARS = sizeof FITS_START - 1;

// The ten characters of a field as a terminated string.
void field_text(const uint8_t* trailer_row, int offset, char* text) {
  std::memcpy(text, trailer_row + offset, FIELD_CHARS);
  text[FIELD_CHARS] = '\0';
}

// A decimal real at the start of `text` (white space skipped): digits with
// an optional sign, point and exponent, the forms a DOS C library reads (no
// "nan", "inf" or hexadecimal). False when no number is there.
bool read_real(const char* text, double* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  if (*p == '.') ++p;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (std::isdigit(static_cast<unsigned char>(*exponent))) {
      p = exponent;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
  }
  char number[FIELD_CHARS + 1];
  size_t length = static_cast<size_t>(p - start);
  std::memcpy(number, start, length);
  number[length] = '\0';
  *value = std::strtod(number, nullptr);
  return true;
}

float parse_real_field(const uint8_t* trailer_row, const TrailerField& field) {
  char text[FIELD_CHARS + 1];
  field_text(trailer_row, field.offset, text);
  double read = 0;
  float value = read_real(text, &read) ? static_cast<float>(read) : field.fallback;
  if (value < field.minimum) return field.minimum;
  if (value > field.maximum) return field.maximum;
  return value;
}

int32_t parse_exposure(const uint8_t* trailer_row) {
  char text[FIELD_CHARS + 1];
  field_text(trailer_row, EXPOSURE_OFFSET, text);
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text) value = EXPOSURE_DEFAULT;
  if (value <= 0) return 1;
  return value > EXPOSURE_MAX ? EXPOSURE_MAX : static_cast<int32_t>(value);
}

// The file is no image file: its first bytes tell whether it is FITS.
int16_t wrong_size_kind(DosFile* file, long length) {
  uint8_t start[FITS_START_CHARS] = {};
  size_t got = dos_fread(start, 1, FITS_START_CHARS, file);
  return image_file_kind(length, start, got);
}

void report_not_an_image(int16_t kind) {
  snprintf(message_buffer, sizeof message_buffer, "The file \"%s\" is not an image file.%s", file_path,
           kind == IMAGE_FITS ? " Convert it with kestrova-tool import." : "");
  show_alert(message_buffer);
}

}  // namespace

void parse_trailer(const uint8_t* trailer_row, ImageInfo* info) {
  std::memcpy(info->note, trailer_row + NOTE_OFFSET, NOTE_CHARS);
  info->note[NOTE_CHARS] = '\0';
  for (size_t length = std::strlen(info->note); length > 0 && info->note[length - 1] == ' '; --length)
    info->note[length - 1] = '\0';
  info->exposure = parse_exposure(trailer_row);
  info->focal_length = parse_real_field(trailer_row, FOCAL_FIELD);
  info->zero_point_factor1 = parse_real_field(trailer_row, FACTOR1_FIELD);
  info->zero_point_factor2 = parse_real_field(trailer_row, FACTOR2_FIELD);
}

void format_trailer(uint8_t* trailer_row, const ImageInfo* info) {
  char text[256];
  snprintf(text, sizeof text, "%c%-78.77s%10ld%#10.3f%#10.3f%#10.3f", TRAILER_TAG, info->note,
           static_cast<long>(info->exposure), static_cast<double>(info->focal_length),
           static_cast<double>(info->zero_point_factor1), static_cast<double>(info->zero_point_factor2));
  std::memcpy(trailer_row, text, TRAILER_TEXT_CHARS);
  trailer_row[TRAILER_TEXT_CHARS] = '\0';
}

int16_t image_file_kind(long length, const uint8_t* start, size_t start_count) {
  if (length == FRAME_BYTES) return IMAGE_READ;
  bool fits = start_count >= FITS_START_CHARS && std::memcmp(start, FITS_START, FITS_START_CHARS) == 0;
  return fits ? IMAGE_FITS : IMAGE_WRONG_SIZE;
}

int16_t read_frame_file(const char* path, uint8_t* frame) {
  DosFile* file = dos_fopen(path, "rb");
  if (!file) return 0;
  size_t records = dos_fread(frame, FRAME_COLUMNS, FILE_ROWS, file);
  dos_fclose(file);
  return records == FILE_ROWS;
}

int16_t read_image_file(const char* path, uint8_t* frame) {
  DosFile* file = dos_fopen(path, "rb");
  if (!file) return IMAGE_UNREADABLE;
  long length = dos_filelength(file);
  if (length >= 0 && length != FRAME_BYTES) {
    int16_t kind = wrong_size_kind(file, length);
    dos_fclose(file);
    return kind;
  }
  size_t records = dos_fread(frame, FRAME_COLUMNS, FILE_ROWS, file);
  dos_fclose(file);
  return records == FILE_ROWS ? IMAGE_READ : IMAGE_UNREADABLE;
}

int16_t write_frame_file(const char* path, const uint8_t* frame) {
  DosFile* file = dos_fopen_replace(path);
  if (!file) return 0;
  bool written = dos_fwrite(frame, FRAME_COLUMNS, FILE_ROWS, file) == FILE_ROWS;
  bool closed = dos_fclose(file) == 0;
  return written && closed && critical_error_code == -1;
}

int16_t load_image(int16_t which) {
  uint8_t* frame = which == 0 ? reference_frame : source_frame;
  ImageInfo* info = which == 0 ? &reference_info : &source_info;
  char* name = which == 0 ? reference_name : source_name;
  if (!list_directory(which)) return 0;
  post_message("Loading file...");
  critical_error_code = -1;
  dos_set_errno(0);
  int16_t kind = read_image_file(file_path, frame);
  if (kind == IMAGE_WRONG_SIZE || kind == IMAGE_FITS) {
    report_not_an_image(kind);
    return 0;
  }
  if (kind != IMAGE_READ || critical_error_code != -1) {
    images_loaded = 0;
    snprintf(message_buffer, sizeof message_buffer, "The file \"%s\" could not be read.", file_path);
    report_disk_error(message_buffer, "Unexpected end of file");
    return 0;
  }
  parse_trailer(frame + FRAME_PIXELS, info);
  snprintf(name, sizeof reference_name, "%s", chosen_entry.name);
  images_loaded = 1;
  source_unsaved = 0;
  post_message("Image loaded ok.");
  return 1;
}

void save_aligned_image() {
  critical_error_code = -1;
  dos_set_errno(0);
  int16_t result = write_source_file();
  if (result == 0 || critical_error_code != -1) {
    snprintf(message_buffer, sizeof message_buffer, "An Error occurred while Saving \"%s\".", file_path);
    report_disk_error(message_buffer);
    return;
  }
  if (result == 2) return;
  snprintf(source_name, sizeof source_name, "%s", save_name);
  post_message("Image Save completed OK.");
  source_unsaved = 0;
  show_data_buffers();
}

int16_t write_source_file() {
  set_form(25, 8, 10, 55, "Save Image", 1, 0);
  set_field_layout(0, 2, 1, FIELD_STRING, "File name", SCAN_ALT_F, 0, 12);
  snprintf(save_name, sizeof save_name, "%s", source_name);
  set_string_field(0, save_name);
  if (!run_form(&shared_form)) return 2;
  if (!confirm_overwrite()) return 2;
  snprintf(message_buffer, sizeof message_buffer, "Saving file \"%s\"...", save_name);
  post_message(message_buffer);
  format_trailer(source_frame + FRAME_PIXELS, &source_info);
  return write_frame_file(file_path, source_frame);
}

// The alert for a name no file can be saved under; 0 for confirm_overwrite.
static int16_t refuse_save_name() {
  snprintf(message_buffer, sizeof message_buffer, "The name \"%s\" is not a valid file name.", save_name);
  show_alert(message_buffer);
  return 0;
}

// file_path names a folder.
static bool names_folder() {
  FindData found;
  return findfirst(file_path, &found, FA_DIREC) == 0 && (found.attribute & FA_DIREC);
}

int16_t confirm_overwrite() {
  snprintf(file_path, sizeof file_path, "%s%s", Path, save_name);
  if (!save_name[0]) return refuse_save_name();
  // The question goes with the name's existence, not with whether it can be read.
  if (dos_access(file_path, 0) != 0) return dos_errno() == EINVAL ? refuse_save_name() : 1;
  if (names_folder()) return refuse_save_name();
  snprintf(message_buffer, sizeof message_buffer, "A file with the name \"%s\" exists.", save_name);
  set_form(17, 7, 11, 63, "Warning", 2, 1);
  set_field_layout(0, 2, 1, FIELD_LABEL, message_buffer, 0, 0, 0);
  set_field_layout(1, 10, 3, FIELD_CHOICE, "Replace It", SCAN_ALT_R, 0, 0);
  set_choice_field(1, YES_NO, 2, CHOICE_YES);
  std_putchar('\a');
  return run_form(&shared_form) == 1 && get_choice_field(1) == CHOICE_YES;
}

bool source_work_unsaved() {
  return images_loaded && source_unsaved;
}

int16_t confirm_unsaved_source(const char* choice_label, uint8_t hotkey_scan) {
  if (!source_work_unsaved()) return 1;
  // One column wider than the overwrite question, so that the line has a blank before the frame.
  set_form(17, 7, 11, 64, "Warning", 2, 1);
  set_field_layout(0, 2, 1, FIELD_LABEL, "The aligned Source Image has not been saved.", 0, 0, 0);
  set_field_layout(1, 10, 3, FIELD_CHOICE, choice_label, hotkey_scan, 0, 0);
  set_choice_field(1, YES_NO, 2, CHOICE_NO);
  std_putchar('\a');
  return run_form(&shared_form) == 1 && get_choice_field(1) == CHOICE_YES;
}
