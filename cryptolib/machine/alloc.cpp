#include <cstdlib>

#include "cryptolib/machine/machine.h"

static uint32_t free_memory_figure = lib_memory_unlimited;

uint32_t lib_free_memory() { return free_memory_figure; }
void lib_set_free_memory(uint32_t figure) { free_memory_figure = figure; }

// Whether the free-memory figure is below the size asked for.
static bool figure_short(size_t size) {
  uint32_t figure = lib_free_memory();
  return figure != lib_memory_unlimited && figure < size;
}

void* bn_alloc(size_t size, int code) {
  int failure = 0;
  if (figure_short(size)) failure = 185;
  void* block = std::calloc(size ? size : 1, 1);
  if (block == nullptr) failure = 186;
  if (failure != 0) {
    con_printf("\n\r Memory lack    error %u ", static_cast<unsigned>(failure));
    lib_fatal(code);
  }
  return block;
}

void* wn_alloc(size_t size, int code) {
  int failure = 0;
  void* block = nullptr;
  if (figure_short(size)) {
    failure = 161;
  } else {
    block = std::calloc(size ? size : 1, 1);
    if (block == nullptr) failure = 162;
  }
  if (failure != 0) {
    con_printf("\n\r  Memory lack  %u ", static_cast<unsigned>(failure));
    lib_fatal(code);
  }
  return block;
}

void lib_free(void* block) { std::free(block); }

void heap_check(int) {}
