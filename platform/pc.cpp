// The emulated PC's memory map, ports, heap, tick counter, Ctrl-Break and
// process end. A real-mode address is segment x 16 + offset. A0000h..AFFFFh
// belongs to the graphics controller (video.cpp); B0000h..BFFFFh is a plain
// 64 KiB array holding the text pages, CGA pixels and the Hercules page;
// everything else reads 0 and ignores writes. Ports go to the video
// hardware; a port nobody answers reads FFh, as an empty bus does.
#include "platform/pc.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/frontend.h"
#include "platform/machine.h"
#include "platform/video.h"

static uint8_t b_segment_memory[B_MEMORY_BYTES];  // B0000h..BFFFFh

// Allocation failures that tests ask for.
struct HeapHooks {
  int successes_left;  // allocations that still succeed; -1: no limit
  uint32_t fail_size;  // allocations of exactly this size fail; 0: none
};
static HeapHooks heap = {-1, 0};
// Blocks given out and not freed. The program keeps its frames to the end;
// a test process that runs it again still holds the earlier ones here (the
// list itself is never destroyed, so they stay reachable to the very end).
static std::vector<void*>& live_blocks = *new std::vector<void*>;

// Ctrl-Break: the flag a signal handler may set, and the program's handler.
static volatile sig_atomic_t ctrl_break_flag = 0;
static int (*ctrl_break_handler)() = nullptr;
static volatile sig_atomic_t input_end_flag = 0;
static int (*input_end_handler)() = nullptr;

static constexpr uint32_t A_MEMORY_BASE = 0xA0000;
static constexpr uint32_t A_MEMORY_BYTES = 0x10000;

uint8_t* b_memory() {
  return b_segment_memory;
}

static uint32_t unknown_accesses;  // ports and register indices no emulated device knows

void memory_reset() {
  std::memset(b_segment_memory, 0, sizeof b_segment_memory);
  unknown_accesses = 0;
}

void note_unknown_port_access() {
  unknown_accesses++;
}

uint32_t unknown_port_accesses() {
  return unknown_accesses;
}

static uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return ((uint32_t)segment << 4) + offset;
}

static bool in_b_memory(uint32_t address) {
  return address - B_MEMORY_BASE < B_MEMORY_BYTES;
}
static bool in_a_memory(uint32_t address) {
  return address - A_MEMORY_BASE < A_MEMORY_BYTES;
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
  uint32_t address = linear_address(segment, offset);
  if (in_b_memory(address)) return b_segment_memory[address - B_MEMORY_BASE];
  uint8_t value = 0;
  if (in_a_memory(address) && video_read(address, &value)) return value;
  return 0;
}

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t address = linear_address(segment, offset);
  if (in_b_memory(address)) {
    uint8_t& cell = b_segment_memory[address - B_MEMORY_BASE];
    if (cell == value) return;
    cell = value;
    note_text_change();
    video_touch();
    return;
  }
  if (in_a_memory(address) && video_write(address, value)) note_activity();
}

uint16_t peek(uint16_t segment, uint16_t offset) {
  return (uint16_t)(peekb(segment, offset) | peekb(segment, (uint16_t)(offset + 1)) << 8);
}

void poke(uint16_t segment, uint16_t offset, uint16_t value) {
  pokeb(segment, offset, (uint8_t)value);
  pokeb(segment, (uint16_t)(offset + 1), (uint8_t)(value >> 8));
}

void outportb(uint16_t port, uint8_t value) {
  note_activity();
  if (!video_port_write(port, value)) note_unknown_port_access();
}

uint8_t inportb(uint16_t port) {
  uint8_t value = 0xFF;
  if (video_port_read(port, &value)) return value;
  note_unknown_port_access();
  return 0xFF;
}

void heap_reset() {
  heap = {-1, 0};
}

static bool allocation_allowed(uint32_t bytes) {
  if (heap.fail_size != 0 && bytes == heap.fail_size) return false;
  if (heap.successes_left == 0) return false;
  if (heap.successes_left > 0) heap.successes_left--;
  return true;
}

void* dos_alloc(uint32_t bytes) {
  if (!allocation_allowed(bytes)) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (block) live_blocks.push_back(block);
  return block;
}

void dos_free(void* block) {
  if (!block) return;
  auto found = std::find(live_blocks.begin(), live_blocks.end(), block);
  if (found != live_blocks.end()) live_blocks.erase(found);
  std::free(block);
}

int heap_blocks_in_use() {
  return (int)live_blocks.size();
}

void heap_fail_after(int count) {
  heap.successes_left = count < 0 ? -1 : count;
}

void heap_fail_size(uint32_t bytes) {
  heap.fail_size = bytes;
}

uint32_t bios_ticks() {
  check_ctrl_break();
  return frontend()->ticks();
}

void ctrl_break_reset() {
  ctrl_break_flag = 0;
  ctrl_break_handler = nullptr;
  input_end_flag = 0;
  input_end_handler = nullptr;
}

void ctrlbrk(int (*handler)()) {
  ctrl_break_handler = handler;
}

void raise_ctrl_break() {
  ctrl_break_flag = 1;
}

bool ctrl_break_pending() {
  return ctrl_break_flag != 0;
}

// Without a handler a Ctrl-Break ends the program, as DOS does.
void check_ctrl_break() {
  if (!ctrl_break_flag) return;
  ctrl_break_flag = 0;
  int result = ctrl_break_handler ? ctrl_break_handler() : 0;
  if (result == 0) program_exit(0);
}

void on_input_end(int (*handler)()) {
  input_end_handler = handler;
}

void raise_input_end() {
  input_end_flag = 1;
}

void check_input_end() {
  if (!input_end_flag) return;
  input_end_flag = 0;
  program_exit(input_end_handler ? input_end_handler() : 0);
}

// The host notice not yet taken.
static char host_notice[96];
// The notice last taken, kept for the caller.
static char taken_notice[96];

void post_host_notice(const char* text) {
  std::snprintf(host_notice, sizeof host_notice, "%s", text);
  note_activity();
}

const char* take_host_notice() {
  std::memcpy(taken_notice, host_notice, sizeof taken_notice);
  host_notice[0] = '\0';
  return taken_notice;
}

[[noreturn]] void program_exit(int status) {
  const FrontendOps* ops = frontend();
  if (ops->exit_program) ops->exit_program(status);
  if (ops->shutdown) ops->shutdown();
  std::exit(status);
}
