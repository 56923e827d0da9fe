// Placeholder definitions, replaced as the parts are built.
#include "platform/dos.h"
#include <cstdlib>

// Gives the DOS calls fixed results, zero, null or nothing, without using their arguments or
// keeping state; platform/dos_files.cpp defines the same functions, so a program can link only one
// of the two.
int findfirst(const char* pattern, FindData* found, int attribute) { return {}; }
int findnext(FindData* found) { return {}; }
int dos_error_code{};
int getdisk() { return {}; }
void getdfree(uint8_t drive, DiskFree* space) {}
// Null is the failed-open result, so no DosFile is created here and the type can stay incomplete.
DosFile* dos_fopen(const char* path, const char* mode) { return nullptr; }
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file) { return {}; }
size_t dos_fwrite(const void* buffer, size_t size, size_t count, DosFile* file) { return {}; }
int dos_fclose(DosFile* file) { return {}; }
int dos_fflush(DosFile* file) { return {}; }
// Zero means no field was converted, which is distinct from EOF.
int dos_fscanf(DosFile* file, const char* format, ...) { return {}; }
int dos_fprintf(DosFile* file, const char* format, ...) { return {}; }
int dos_rename(const char* from, const char* to) { return {}; }
int dos_remove(const char* path) { return {}; }
int dos_errno() { return {}; }
void dos_set_errno(int value) {}
const char* dos_strerror(int value) { return nullptr; }
// The handler is not stored, so nothing here can call it.
void set_critical_error_handler(void (*handler)(int code)) {}
