// Placeholder definitions, replaced as the parts are built.
#include "platform/pc.h"
#include <cstdlib>

uint8_t peekb(uint16_t segment, uint16_t offset) { return {}; }
void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {}
uint16_t peek(uint16_t segment, uint16_t offset) { return {}; }
void poke(uint16_t segment, uint16_t offset, uint16_t value) {}
void outportb(uint16_t port, uint8_t value) {}
uint8_t inportb(uint16_t port) { return {}; }
void* dos_alloc(uint32_t bytes) { return nullptr; }
void dos_free(void* block) {}
void heap_fail_after(int count) {}
void heap_fail_size(uint32_t bytes) {}
uint32_t bios_ticks() { return {}; }
void ctrlbrk(int (*handler)()) {}
void raise_ctrl_break() {}
void check_ctrl_break() {}
[[noreturn]] void program_exit(int status) { std::abort(); }
