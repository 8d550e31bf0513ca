#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// The failure report of bn_alloc, for its code (185 or 186).
[[noreturn]] static void bn_alloc_failed(int failure, int code) {
  con_printf("\n\r Memory lack    error %u ", static_cast<unsigned>(failure));
  lib_fatal(code);
}

void* bn_alloc(size_t size, int code) {
  int failure = 0;
  if (figure_short(size)) failure = 185;
  void* block = std::calloc(size ? size : 1, 1);
  if (block == nullptr) failure = 186;
  if (failure != 0) bn_alloc_failed(failure, code);
  return block;
}

// The first page block that fits is served from zero-initialised static
// storage: its pages, like a mapping's, come from the system only when
// touched, and a run's one large block then costs no mapping of its own.
// Once released (wiped where touched) it holds zeros again and may be
// served once more.
namespace {
inline constexpr size_t page_reserve_size = 64 * 1024;
alignas(4096) unsigned char page_reserve[page_reserve_size];
bool page_reserve_taken = false;
}  // namespace

void* bn_alloc_pages(size_t size, int code) {
  int failure = 0;
  if (figure_short(size)) failure = 185;
  void* block = nullptr;
  if (failure == 0 && size <= page_reserve_size && !page_reserve_taken) {
    page_reserve_taken = true;
    return page_reserve;
  }
  // An anonymous private mapping reads as zero, and the system supplies a
  // page only when it is first touched (a heap block from calloc would be
  // cleared, and so touched, in full).
  block = ::mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    block = nullptr;
    failure = 186;
  }
  if (failure != 0) bn_alloc_failed(failure, code);
  return block;
}

void lib_wipe_touched_pages(void* block, size_t size) {
  if (block == nullptr || size == 0) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block), end = begin + size;
  // A page that is not resident was either never touched (it holds zeros)
  // or is swapped out, where wiping its copy in memory would not reach the
  // copy on the swap device either; every resident page is wiped. Where the
  // residency cannot be read, every page is.
  constexpr uintptr_t pages_per_query = 64;
  unsigned char resident[pages_per_query];
  for (uintptr_t first = begin & ~(page - 1); first < end;) {
    const uintptr_t span = std::min(end - first + page - 1, pages_per_query * page) & ~(page - 1);
    const bool known = ::mincore(reinterpret_cast<void*>(first), span, resident) == 0;
    for (uintptr_t i = 0; i * page < span; ++i) {
      if (known && (resident[i] & 1) == 0) continue;
      const uintptr_t from = std::max(begin, first + i * page), to = std::min(end, first + (i + 1) * page);
      secure_wipe(reinterpret_cast<void*>(from), to - from);
    }
    first += span;
  }
}

void lib_wipe_free_pages(void* block, size_t size) {
  if (block == nullptr) return;
  lib_wipe_touched_pages(block, size);
  if (block == page_reserve)
    page_reserve_taken = false;
  else
    ::munmap(block, size ? size : 1);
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
