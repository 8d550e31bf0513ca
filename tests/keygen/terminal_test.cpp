// Morvet at a real terminal (a pseudo-terminal): Esc during the prime search
// ends the run with status 51, and a killed run, like it, leaves the former
// pair as it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <chrono>

#include "keygen/morvet_runner.h"

using namespace morvet_test;

namespace {

class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::string& cwd) {
    struct winsize ws = {25, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::unsetenv("PIN");
      ::setenv("TERM", "xterm", 1);
      std::vector<char*> argv{const_cast<char*>(MORVET_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(MORVET_EXE, argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads output until `text` has appeared (true) or the time is up; answers
  // the terminal's cursor position query as a terminal would.
  bool wait_for(const std::string& text, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) return output_.find(text) != std::string::npos;
      const size_t before = output_.size();
      output_.append(buf, static_cast<size_t>(got));
      if (output_.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) send("\x1b[1;1R");
    }
    return true;
  }

  void signal(int sig) { ::kill(pid_, sig); }

  void send(const std::string& keys) { [[maybe_unused]] ssize_t w = ::write(master_, keys.data(), keys.size()); }

  // The exit status, once the program has ended (-1 after 20 s).
  int status() {
    for (int i = 0; i < 2000; ++i) {
      wait_for("\x01never\x01", 10);  // keeps the output drained
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
        reaped_ = true;
        wait_for("\x01never\x01", 10);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
      ::usleep(10000);
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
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
  ASSERT_TRUE(run.wait_for("Enter secret seed")) << run.output();
  run.send("abc\r");
  EXPECT_EQ(run.status(), 0) << run.output();
  EXPECT_NE(run.output().find("DES encrypted keys"), std::string::npos);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEY.LUC", "KEY.LUV"}));
}

}  // namespace
