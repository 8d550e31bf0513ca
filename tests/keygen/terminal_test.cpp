// Morvet at a real terminal (a pseudo-terminal): Esc during the prime search
// ends the run with status 51, and a killed run, like it, leaves the former
// pair as it was.
#include <gtest/gtest.h>

#include "keygen/morvet_runner.h"
#include "support/pty.h"

using namespace morvet_test;

namespace {

// Morvet on a pseudo-terminal in `cwd`.
support::PtyOptions in_folder(const std::string& cwd) {
  support::PtyOptions o;
  o.cwd = cwd;
  return o;
}

struct PtyRun : support::PtyProcess {
  PtyRun(const std::vector<std::string>& args, const std::string& cwd) : PtyProcess(MORVET_EXE, args, in_folder(cwd)) {}
};

TEST(MorvetTerminal, EscapeDuringTheSearchEndsWith51AndKeepsThePair) {
  TempDir dir;
  const Bytes former_luc = {3, 1, 0, 1, 2, 0x8F, 0x01, 0};
  const Bytes former_luv = {1, 0x11, 1, 0x13, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 0x8F, 1, 0, 0, 0, 0};
  write_file(dir / "KEY.LUC", former_luc);
  write_file(dir / "KEY.LUV", former_luv);
  PtyRun run({"g", "key", "/s", "/k1120"}, dir.path());
  ASSERT_TRUE(run.wait_for("Enter secret seed")) << run.output();
  // The seed and, waiting behind it, an Esc that the search's first
  // progress step finds.
  run.send("1F\r\x1b");
  EXPECT_EQ(run.status(), 51) << run.output();
  EXPECT_EQ(read_file(dir / "KEY.LUC"), former_luc);
  EXPECT_EQ(read_file(dir / "KEY.LUV"), former_luv);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEY.LUC", "KEY.LUV"}));
}

TEST(MorvetTerminal, AKilledRunKeepsThePairAndLeavesNothingBehind) {
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const Bytes former_luc = {3, 1, 0, 1, 2, 0x8F, 0x01, 0};
    const Bytes former_luv = {1, 0x11, 1, 0x13, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 0x8F, 1, 0, 0, 0, 0};
    write_file(dir / "KEY.LUC", former_luc);
    write_file(dir / "KEY.LUV", former_luv);
    // The timed seed entry waits for keys after the private key file has
    // been checked.
    PtyRun run({"g", "key", "/r"}, dir.path());
    ASSERT_TRUE(run.wait_for("bytes entered = ")) << run.output();
    run.signal(sig);
    EXPECT_EQ(run.status(), 128 + sig);
    EXPECT_EQ(read_file(dir / "KEY.LUC"), former_luc);
    EXPECT_EQ(read_file(dir / "KEY.LUV"), former_luv);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEY.LUC", "KEY.LUV"}));
  }
}

TEST(MorvetTerminal, GenerationAtATerminalWritesThePair) {
  TempDir dir;
  PtyRun run({"g", "key", "/ps", "/k256"}, dir.path());
  ASSERT_TRUE(run.wait_for("Enter PIN : ")) << run.output();
  run.send("pin12345\r");
  ASSERT_TRUE(run.wait_for("Enter PIN again : ")) << run.output();
  run.send("pin12345\r");
  ASSERT_TRUE(run.wait_for("Enter secret seed")) << run.output();
  run.send("abc\r");
  EXPECT_EQ(run.status(), 0) << run.output();
  EXPECT_NE(run.output().find("DES encrypted keys"), std::string::npos);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEY.LUC", "KEY.LUV"}));
}

}  // namespace
