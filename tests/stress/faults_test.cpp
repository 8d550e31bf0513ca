// Faults around the built programs: a file system that refuses to grow
// while the key files are written, signals during prompts and during the
// prime search, and standard input closed during a prompt.
//
// The signals arrive while the program holds the terminal in its raw,
// unechoed mode; afterwards the terminal must have its former modes again
// and the program must have ended with a non-zero status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "stress/stress_files.h"

namespace {

namespace fs = std::filesystem;

using stress::read_file;
using stress::write_file;

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/zarn-faults-XXXXXX";
    path = mkdtemp(pattern);
    for (const char* k : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "MSG1.ZAR"})
      fs::copy_file(fs::path(TEST_DATA_DIR) / "fixtures" / k, path / k);
    write_file(path / "HELLO.TXT", "hello\n");
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct Ended {
  bool exited = false;
  int code = -1;  // exit status or signal
  std::string output;
};

// What the child does between fork and exec: the folder, the environment
// (PIN removed unless given), then the program.
[[noreturn]] void exec_program(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
                               const std::vector<std::string>& env) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  unsetenv("PIN");
  unsetenv("SENDER");
  setenv("PATH", dir.c_str(), 1);
  setenv("TERM", "xterm", 1);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv{const_cast<char*>(exe)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe, argv.data());
  _exit(127);
}

Ended reap(pid_t pid, std::string output) {
  int st = 0;
  waitpid(pid, &st, 0);
  Ended e;
  e.exited = WIFEXITED(st);
  e.code = e.exited ? WEXITSTATUS(st) : WTERMSIG(st);
  e.output = std::move(output);
  return e;
}

// A program in a pseudo-terminal.
class PtyProgram {
 public:
  PtyProgram(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
             const std::vector<std::string>& env = {}) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) exec_program(exe, args, dir, env);
    tcgetattr(master_, &before_);
  }
  ~PtyProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until `text` has appeared (true) or 10 s have passed.
  bool wait_for(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !read_some(100)) return false;
    }
    return true;
  }

  void send(const std::string& keys) { [[maybe_unused]] ssize_t w = write(master_, keys.data(), keys.size()); }
  void signal(int sig) { kill(pid_, sig); }

  // The terminal's modes now (the program's raw mode while it runs).
  termios modes() const {
    termios t {};
    tcgetattr(master_, &t);
    return t;
  }
  const termios& modes_before() const { return before_; }

  // Closes the terminal, as when the line or the window goes away, and
  // waits up to 10 s for the program to end (then kills it: `exited` false,
  // `code` SIGKILL).
  Ended hang_up() {
    close(master_);
    master_ = -1;
    ended_ = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      siginfo_t info {};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
        break;
      if (std::chrono::steady_clock::now() > until) break;
      usleep(10000);
    }
    kill(pid_, SIGKILL);  // harmless when it has ended
    return reap(pid_, output_);
  }

  // Waits for the end (draining the output) and returns how it ended.
  Ended end() {
    while (read_some(100)) {
    }
    ended_ = true;
    return reap(pid_, output_);
  }

 private:
  // False at the end of the output (the program closed the terminal).
  bool read_some(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return waitpid(pid_, nullptr, WNOHANG) == 0;
    char buf[4096];
    ssize_t got = read(master_, buf, sizeof buf);
    if (got <= 0) return false;
    output_.append(buf, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  termios before_ {};
  std::string output_;
};

constexpr tcflag_t line_modes = ICANON | ECHO;

struct Prompt {
  const char* what;
  const char* exe;
  std::vector<std::string> args;
  const char* shown;   // text on screen once the program waits
  const char* keys;    // typed after that, then `then` awaited (or nothing)
  const char* then;
};

TEST(Faults, SignalsDuringPromptsAndSearchRestoreTheTerminal) {
  const Prompt prompts[] = {
      {"Zarn PIN prompt", ZARN_EXE, {"MSG1.ZAR"}, "Enter PIN for", "", ""},
      {"Zarn session key entry", ZARN_EXE, {"-c", "HELLO.TXT", "ALICE"}, "Strike any Key", "", ""},
      {"Morvet PIN prompt", MORVET_EXE, {"g", "key", "/p"}, "Enter PIN : ", "", ""},
      {"Morvet seed prompt", MORVET_EXE, {"g", "key", "/s"}, "Enter secret seed", "", ""},
      // The message that ends the seed entry comes right before the search.
      {"Morvet prime search", MORVET_EXE, {"g", "key", "/s", "/k1120"}, "Enter secret seed", "1F\r",
       "Seed is expanded"},
  };
  for (const Prompt& p : prompts) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(p.what) + ", signal " + strsignal(sig));
      TempDir dir;
      // Former outputs of the Zarn runs, which must survive the signal.
      write_file(dir.path / "MSG1.ZAD", "former plain text");
      write_file(dir.path / "HELLO.ZAR", "former message");
      PtyProgram run(p.exe, p.args, dir.path);
      ASSERT_TRUE(run.wait_for(p.shown));
      if (*p.keys != '\0') {
        run.send(p.keys);
        ASSERT_TRUE(run.wait_for(p.then));
      } else {
        // The program waits for a key: the terminal is in its raw mode.
        EXPECT_EQ(run.modes().c_lflag & line_modes, 0u);
      }
      run.signal(sig);
      Ended e = run.end();
      EXPECT_TRUE(!e.exited || e.code != 0) << e.output;
      EXPECT_EQ(run.modes().c_lflag & line_modes, run.modes_before().c_lflag & line_modes);
      // Nothing of the unfinished pair is left (the folder had none before).
      EXPECT_FALSE(fs::exists(dir.path / "KEY.LUC"));
      EXPECT_FALSE(fs::exists(dir.path / "KEY.LUV"));
      EXPECT_EQ(read_file(dir.path / "MSG1.ZAD"), "former plain text");
      EXPECT_EQ(read_file(dir.path / "HELLO.ZAR"), "former message");
      for (const auto& f : fs::directory_iterator(dir.path))
        EXPECT_NE(f.path().extension(), ".tmp") << "temporary left: " << f.path();
    }
  }
}

// The terminal going away (its master side closed) during the same prompts
// and the search: the program is told (SIGHUP) and ends at once, with a
// non-zero status or by the signal, leaving no part of a key pair.
TEST(Faults, TerminalGoingAwayEndsPromptsAndSearch) {
  const Prompt prompts[] = {
      {"Zarn PIN prompt", ZARN_EXE, {"MSG1.ZAR"}, "Enter PIN for", "", ""},
      {"Zarn session key entry", ZARN_EXE, {"-c", "HELLO.TXT", "ALICE"}, "Strike any Key", "", ""},
      {"Morvet PIN prompt", MORVET_EXE, {"g", "key", "/p"}, "Enter PIN : ", "", ""},
      {"Morvet seed prompt", MORVET_EXE, {"g", "key", "/s"}, "Enter secret seed", "", ""},
      {"Morvet prime search", MORVET_EXE, {"g", "key", "/s", "/k1120"}, "Enter secret seed", "1F\r",
       "Seed is expanded"},
  };
  for (const Prompt& p : prompts) {
    SCOPED_TRACE(p.what);
    TempDir dir;
    PtyProgram run(p.exe, p.args, dir.path);
    ASSERT_TRUE(run.wait_for(p.shown));
    if (*p.keys != '\0') {
      run.send(p.keys);
      ASSERT_TRUE(run.wait_for(p.then));
    }
    Ended e = run.hang_up();
    EXPECT_FALSE(!e.exited && e.code == SIGKILL) << "still running 10 s after the hang-up";
    EXPECT_TRUE(!e.exited || e.code != 0) << e.output;
    EXPECT_FALSE(fs::exists(dir.path / "KEY.LUC"));
    EXPECT_FALSE(fs::exists(dir.path / "KEY.LUV"));
  }
}

// Runs a program with standard input a pipe that is closed at once.
Ended run_with_closed_input(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
                            const std::vector<std::string>& env = {}) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    exec_program(exe, args, dir, env);
  }
  close(in[0]);
  close(in[1]);
  close(out[1]);
  return reap(pid, stress::read_to_end(out[0]));
}

TEST(Faults, ClosedInputEndsEveryPrompt) {
  struct Case {
    const char* what;
    const char* exe;
    std::vector<std::string> args;
    int status;
    const char* file;  // written by the run, or null
  };
  const Case cases[] = {
      // ALICE's key has no PIN: the empty entry unlocks it.
      {"Zarn PIN prompt", ZARN_EXE, {"MSG1.ZAR"}, 0, "MSG1.ZAD"},
      // The entry ends with no keystroke: a key of 8 generator bytes.
      {"Zarn session key entry", ZARN_EXE, {"-c", "HELLO.TXT", "ALICE"}, 0, "HELLO.ZAR"},
      // Both the PIN prompt and the pause at the end (-w) end; the status is the run's.
      {"Zarn pause at the end", ZARN_EXE, {"-w", "MSG1.ZAR"}, 0, "MSG1.ZAD"},
      // An empty PIN gives the all-zero DES key, which is weak.
      {"Morvet PIN prompt", MORVET_EXE, {"g", "key", "/p", "/k256"}, 80, nullptr},
      // An empty seed: the pool is expanded to the key size.
      {"Morvet seed prompt", MORVET_EXE, {"g", "key", "/s", "/k256"}, 0, "KEY.LUV"},
      {"Morvet timed seed", MORVET_EXE, {"g", "key", "/r", "/k256"}, 0, "KEY.LUV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Ended e = run_with_closed_input(c.exe, c.args, dir.path);
    EXPECT_TRUE(e.exited) << e.output;
    EXPECT_EQ(e.code, c.status) << e.output;
    if (c.file != nullptr) {
      EXPECT_TRUE(fs::exists(dir.path / c.file)) << e.output;
    }
  }
}

// A file system that takes no more bytes: the size limit of the process
// (RLIMIT_FSIZE, its signal ignored) makes every write that would grow a
// file fail with EFBIG.
Ended run_on_full_disk(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
                       const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 0};
    setrlimit(RLIMIT_FSIZE, &limit);
    exec_program(exe, args, dir, env);
  }
  close(out[1]);
  return reap(pid, stress::read_to_end(out[0]));
}

TEST(Faults, FullDiskWhileWritingKeyFilesIsAFailureAndKeepsTheFormerPair) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"plain pair", {"g", "key", "/k256", "/cnote"}, {}},
      {"PIN pair", {"g", "key", "/k256", "/p"}, {"PIN=pin12345"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.path / "KEY.LUC", "former public");
    write_file(dir.path / "KEY.LUV", "former private");
    Ended e = run_on_full_disk(MORVET_EXE, c.args, dir.path, c.env);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_NE(e.output.find("writing"), std::string::npos) << e.output;
    EXPECT_EQ(read_file(dir.path / "KEY.LUC"), "former public");
    EXPECT_EQ(read_file(dir.path / "KEY.LUV"), "former private");
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(dir.path)) left.push_back(f.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> before = {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV",
                                             "HELLO.TXT", "KEY.LUC",   "KEY.LUV", "MSG1.ZAR"};
    EXPECT_EQ(left, before) << "temporary files left behind";
  }
}

// Key files are written under temporary names and renamed into place, so a
// key file that is a link to a full device (/dev/full) is replaced by the
// new file, written whole; nothing is ever written through the link.
TEST(Faults, KeyFileLinkedToAFullDeviceIsReplacedWhole) {
  TempDir dir;
  fs::create_symlink("/dev/full", dir.path / "KEY.LUV");
  fs::create_symlink("/dev/full", dir.path / "KEY.LUC");
  Ended e = run_with_closed_input(MORVET_EXE, {"g", "key", "/k256", "/h"}, dir.path);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0) << e.output;
  for (const char* name : {"KEY.LUV", "KEY.LUC"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / name))) << name;
    EXPECT_GT(fs::file_size(dir.path / name), 30u) << name;
  }
}

}  // namespace
