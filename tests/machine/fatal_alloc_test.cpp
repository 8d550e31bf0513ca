// The fatal exit and the checked allocations, run in child processes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cryptolib/machine/machine.h"
#include "machine/child_process.h"

// The allocation that fails (186/162) asks for more than any heap has; the
// sanitizers' allocator must then return null as the system's does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

TEST(LibFatal, PrintsTheErrorLineAndExitsWithTheCode) {
  for (int code : {1, 124, 255}) {
    ChildResult r = run_in_child([&] {
      con_puts("before");
      lib_fatal(code);
    });
    EXPECT_EQ(r.code(), code);
    EXPECT_EQ(r.output, "before\n error " + std::to_string(code) + " \n");
  }
}

TEST(Alloc, ReturnsZeroFilledBlocks) {
  for (size_t size : {1u, 256u, 288u, 62032u}) {
    auto* b = static_cast<unsigned char*>(bn_alloc(size, 1));
    auto* w = static_cast<unsigned char*>(wn_alloc(size, 1));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(b[i] | w[i], 0) << size << " " << i;
    lib_free(b);
    lib_free(w);
    auto* p = static_cast<unsigned char*>(bn_alloc_pages(size, 1));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " " << i;
    p[size - 1] = 1;  // every byte is writable
    lib_wipe_free_pages(p, size);
  }
}

TEST(Alloc, PageBlockWipeClearsWhatWasWrittenAndTouchesNothingElse) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // More pages than one residency query covers, and a part page at the end.
  const size_t pages = 70, size = pages * page - 5;
  auto* p = static_cast<unsigned char*>(bn_alloc_pages(size, 1));
  const size_t written[] = {0, 3, 64, 69};  // the last one, the part page
  for (size_t i : written) std::fill(p + i * page, p + std::min(size, (i + 1) * page), 0xA5);
  // A block that starts and ends inside pages: the bytes around it stay.
  const size_t skip = 100;
  lib_wipe_touched_pages(p + skip, size - 2 * skip);
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(p, size, resident.data()), 0);
  for (size_t i = 0; i < pages; ++i) {
    const bool was_written = std::find(std::begin(written), std::end(written), i) != std::end(written);
    EXPECT_EQ((resident[i] & 1) != 0, was_written) << "page " << i;
  }
  for (size_t i = 0; i < size; ++i) {
    const bool kept = i < skip || i >= size - skip;
    ASSERT_EQ(p[i], kept ? 0xA5 : 0) << i;
  }
  lib_wipe_free_pages(p, size);
  lib_wipe_free_pages(nullptr, 16);  // nothing to release
}

TEST(Alloc, FailuresPrintTheirNumberAndEndWithTheCallersCode) {
  const size_t huge = SIZE_MAX / 2;
  struct {
    const char* what;
    uint32_t figure;
    bool word_form;
    size_t size;
    const char* message;
  } cases[] = {
      // The figure below the size fails even though the allocation would succeed.
      {"bn figure short", 255, false, 256, "\n Memory lack    error 185 "},
      {"bn allocation fails", lib_memory_unlimited, false, huge, "\n Memory lack    error 186 "},
      // Both: the allocation's failure wins.
      {"bn both", 255, false, huge, "\n Memory lack    error 186 "},
      {"wn figure short", 287, true, 288, "\n  Memory lack  161 "},
      {"wn allocation fails", lib_memory_unlimited, true, huge, "\n  Memory lack  162 "},
      // A short figure means no allocation is tried at all.
      {"wn both", 287, true, huge, "\n  Memory lack  161 "},
  };
  for (const auto& c : cases) {
    // bn_alloc_pages reports exactly as bn_alloc does.
    for (bool pages : {false, true}) {
      if (pages && c.word_form) continue;
      ChildResult r = run_in_child([&] {
        lib_set_free_memory(c.figure);
        if (c.word_form) wn_alloc(c.size, 77);
        else if (pages) bn_alloc_pages(c.size, 77);
        else bn_alloc(c.size, 77);
        con_puts("survived");
      });
      EXPECT_EQ(r.code(), 77) << c.what << (pages ? " (pages)" : "");
      EXPECT_EQ(r.output, std::string(c.message) + "\n error 77 \n") << c.what << (pages ? " (pages)" : "");
    }
  }
}

TEST(Alloc, EnoughFigureAllocates) {
  ChildResult r = run_in_child([] {
    lib_set_free_memory(256);
    lib_free(bn_alloc(256, 77));
    lib_set_free_memory(288);
    lib_free(wn_alloc(288, 78));
    heap_check(79);
    con_puts("ok");
  });
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.output, "ok");
}
