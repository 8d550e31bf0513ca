// Zarn's start-up steps and end of run.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "machine/child_process.h"

// Checks the steps that prepare a run (sizing and allocating the working buffer, allocating the
// number registers, testing the processor) and the one that ends it. These steps share global
// state such as io_buffer, options, exit_status and output_file, and several end the process, so
// most tests run them in a child and compare exit code and output. The end-of-run tests allocate
// the buffer and registers first, as a real run would have done.
TEST(ZarnStartup, WorkingBufferSize) {
  struct {
    uint32_t free_memory;
    long size;
  } cases[] = {
      {lib_memory_unlimited, 62016},
      {12240 + 62028 + 1000, 62016},
      {12240 + 62015, 61992},
      {12240 + 250, 240},
      {12240 + 240, 240},
      {12240 + 263, 240},
      {12240 + 264, 264},
      {12240 + 239, 216},
  };
  // The expected size is what remains after 12240 bytes, rounded down to a multiple of 24 and
  // capped at 62016. With 62015 left, 2583 whole units give 61992; with 263 left, ten units give
  // 240.
  for (auto c : cases) EXPECT_EQ(io_buffer_size_for(c.free_memory), c.size) << c.free_memory;
  // Less memory than the 12240 deducted must not wrap round to a huge unsigned size.
  EXPECT_LT(io_buffer_size_for(0), 240);
  EXPECT_LT(io_buffer_size_for(12240), 240);
}

TEST(ZarnStartup, WorkingBufferAllocation) {
  ChildResult r = run_in_child([] {
    lib_set_free_memory(12240 + 250);
    allocate_io_buffer();
    io_buffer[io_buffer_size + io_buffer_spare - 1] = 1;  // the spare room is there
    con_printf("%u", io_buffer_size);
  });
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.output, "240");

  r = run_in_child([] {
    allocate_io_buffer();
    con_printf("%u", io_buffer_size);
  });
  EXPECT_EQ(r.output, "62016");

  r = run_in_child([] {
    // 239 bytes left round down to 216, below the minimum of 240, so the allocation ends the run.
    lib_set_free_memory(12240 + 239);
    allocate_io_buffer();
  });
  EXPECT_EQ(r.code(), err_memory_too_small);
  EXPECT_EQ(r.output, "  not enough memory\n error 124 \n");
}

TEST(ZarnStartup, RegisterAllocationFailureNamesTheRegister) {
  ChildResult r = run_in_child([] {
    lib_set_free_memory(255);
    allocate_registers();
  });
  EXPECT_EQ(r.code(), err_alloc_private_value_1);
  EXPECT_EQ(r.output, "\n Memory lack    error 185 \n error 121 \n");
}

TEST(ZarnStartup, RegistersAreZeroFilled) {
  allocate_registers();
  bnum* all[] = {private_key.p, private_key.qi, modulus, exponent, transfer};
  for (bnum* r : all) {
    ASSERT_NE(r, nullptr);
    for (uint8_t byte : r->b) ASSERT_EQ(byte, 0);
  }
}

TEST(ZarnStartup, OldProcessorIsRefused) {
  ChildResult r = run_in_child([] { check_processor(cpu_80286); });
  EXPECT_EQ(r.code(), err_old_processor);
  EXPECT_EQ(r.output, " \n Zarn contains 80386 code , current chip = 286 \n\n error 103 \n");
  r = run_in_child([] {
    check_processor(cpu_80386);
    // The processor running the test must pass too. A refusal would end the child before "ok", and
    // the exact match shows that a passed check prints nothing.
    check_processor(cpu_type());
    con_puts("ok");
  });
  EXPECT_EQ(r.output, "ok");
}

TEST(ZarnEndOfRun, WaitAtEndEscapeEndsWithZero) {
  struct {
    const char* keys;
    int status;
  } cases[] = {
      {"\x1b", 0},  // Escape: status 0 even after a failed verification
      {"a", 2},
      {"", 2},      // the end of input counts as the key
  };
  for (auto c : cases) {
    ChildResult r = run_in_child(
        [] {
          allocate_io_buffer();
          allocate_registers();
          options.wait_at_end = true;
          exit_status = 2;
          end_of_run();
        },
        c.keys);
    EXPECT_EQ(r.code(), c.status) << c.keys;
    EXPECT_EQ(r.output, "\n?") << c.keys;
  }
}

TEST(ZarnEndOfRun, ClosesTheFlowsFilesAndExitsWithTheStatus) {
  TempDir t;
  ChildResult r = run_in_child([&] {
    allocate_io_buffer();
    allocate_registers();
    output_file = open_output((t.path().string() + "/OUT.ZAD").c_str(), err_create_deciphered);
    std::fputs("kept", output_file);  // buffered until the end of run closes it
    exit_status = 2;
    // The test never closes the file itself, so the four bytes can reach OUT.ZAD only through
    // end_of_run, which keeps the output even with status 2.
    end_of_run();
  });
  EXPECT_EQ(r.code(), 2);
  EXPECT_EQ(r.output, "\n");
  FILE* f = std::fopen((t.path().string() + "/OUT.ZAD").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  std::fclose(f);
}

TEST(ZarnEndOfRun, AnOutputThatCannotBeWrittenOutIsAFailure) {
  // A file system that takes no more bytes: the process's file size limit
  // (its signal ignored) fails every write that would grow a file.
  TempDir t;
  t.file("OUT.ZAR", "former");
  const std::string name = t.path().string() + "/OUT.ZAR";
  ChildResult r = run_in_child([&] {
    allocate_io_buffer();
    allocate_registers();
    output_file = open_output(name.c_str(), err_create_message);
    // Past the size limit the default action of SIGXFSZ kills the process; ignored, the write
    // fails with EFBIG instead. The four bytes of "lost" fit the stdio buffer, so the failure
    // first shows when end_of_run writes them out.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit none{0, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    std::fputs("lost", output_file);
    end_of_run();
  });
  EXPECT_EQ(r.code(), err_create_message);
  EXPECT_EQ(r.output, "\n  Cannot open " + name + "  errno  " + std::to_string(EFBIG) + " \n error 129 \n");
  // The former file stays, and no temporary is left beside it.
  std::ifstream in(name);
  std::string former((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(former, "former");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);
}
