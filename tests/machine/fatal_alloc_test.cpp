// The fatal exit and the checked allocations, run in child processes.
#include <gtest/gtest.h>

#include <cstdint>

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
  }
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
    ChildResult r = run_in_child([&] {
      lib_set_free_memory(c.figure);
      if (c.word_form) wn_alloc(c.size, 77);
      else bn_alloc(c.size, 77);
      con_puts("survived");
    });
    EXPECT_EQ(r.code(), 77) << c.what;
    EXPECT_EQ(r.output, std::string(c.message) + "\n error 77 \n") << c.what;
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
