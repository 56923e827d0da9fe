// What the fuzz targets share: a private working folder, the headless
// machine the program's code runs on, and a check that stops the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Creates a fresh temporary folder, makes it the working directory, points
// the program's start-up hooks at their handlers and starts the headless
// machine in text mode 3; once per process.
void fuzz_start_machine();
// Writes a host file in the working directory.
void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);
// Reports a broken property with the input's own words and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const std::string& what);
