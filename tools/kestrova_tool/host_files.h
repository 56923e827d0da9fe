// Whole files on the host. Every output replaces its file only with a
// complete new one: the bytes go to a temporary file in the same folder,
// which is renamed over the target once it is written and closed, so an
// earlier file survives any failure untouched.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "PATH: reason", the form of every message about a file.
std::string file_error(const std::string& path, const std::string& reason);

// The part of a file name after its last dot, in lower case; empty without one.
std::string lower_extension(const std::string& path);

bool read_host_file(const std::string& path, Bytes* bytes, std::string* error);
bool write_replacing(const std::string& path, const Bytes& bytes, std::string* error);

// An image file of the program: 165 pixel rows and the trailer row, 31872
// bytes; of a longer file only the first 31872 bytes count, as in the program.
bool read_image_file(const std::string& path, Bytes* frame, std::string* error);

// A folder at `path`, made when it is missing (as mkdir makes one, under the
// umask); false when something else is there or it cannot be made.
bool make_folder(const std::string& path, std::string* error);
