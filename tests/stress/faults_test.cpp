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
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using support::read_text;
using support::write_file;

// A temporary folder with the test keys, a message and a plain text.
struct KeyFolder : support::TempDir {
  KeyFolder() {
    for (const char* k : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "MSG1.ZAR"}) copy_fixture(k);
    write_file(*this / "HELLO.TXT", "hello\n");
  }
};

struct Ended {
  bool exited = false;
  int code = -1;  // exit status or signal
  std::string output;
};

Ended ended(int wait_status, const std::string& output) {
  Ended e;
  e.exited = WIFEXITED(wait_status);
  e.code = e.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
  e.output = output;
  return e;
}

// The environment of every run: no PIN or SENDER from this one, the folder
// as PATH, then `env`.
std::vector<std::string> run_env(const fs::path& dir, const std::vector<std::string>& env) {
  std::vector<std::string> out = {"PIN", "SENDER", "PATH=" + dir.string(), "TERM=xterm"};
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

// A program in a pseudo-terminal in `dir`. The child names its terminal
// before it starts the program, so that the test can stop the terminal's
// output as ^S does.
struct PtyProgram : support::PtyProcess {
  PtyProgram(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
             const std::vector<std::string>& env = {})
      : PtyProcess(
            [exe, args] {
              std::printf("terminal %s\n", ::ttyname(STDIN_FILENO));
              std::fflush(stdout);
              std::vector<char*> argv{const_cast<char*>(exe)};
              for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
              argv.push_back(nullptr);
              ::execv(exe, argv.data());
              ::_exit(127);
            },
            options(dir, env)) {}
  ~PtyProgram() {
    if (terminal_ >= 0) ::close(terminal_);
  }
  static support::PtyOptions options(const fs::path& dir, const std::vector<std::string>& env) {
    support::PtyOptions o;
    o.cwd = dir;
    o.env = run_env(dir, env);
    // A terminal that never answers the cursor query: the programs must
    // still prompt, and leave the terminal's modes as they found them.
    o.answer_cursor = false;
    return o;
  }
  bool wait_for(const std::string& text) { return PtyProcess::wait_for(text, 10000); }
  // Waits for the end (draining the output) and returns how it ended.
  Ended end() {
    finish();
    return ::ended(wait_status(), output());
  }
  // Closes the terminal, as when the line or the window goes away, and
  // waits up to 10 s for the program to end (then kills it: `exited` false,
  // `code` SIGKILL).
  Ended hang_up() {
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    return ::ended(PtyProcess::hang_up(10000), output());
  }
  // Stops the terminal's output (the program's next write waits), or lets
  // it go on.
  bool hold_output(bool hold) {
    if (terminal_ < 0) {
      const size_t at = output().find("terminal ");
      if (at == std::string::npos) return false;
      const size_t end = output().find_first_of("\r\n", at);
      terminal_ = ::open(output().substr(at + 9, end - at - 9).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0) return false;
    }
    return ::tcflow(terminal_, hold ? TCOOFF : TCOON) == 0;
  }
  // Waits up to 10 s until the program has read every key typed.
  bool keys_taken() {
    for (int i = 0; i < 1000; ++i) {
      int queued = 0;
      if (::ioctl(terminal_, TIOCINQ, &queued) != 0) return false;
      if (queued == 0) return true;
      ::usleep(10000);
    }
    return false;
  }

 private:
  int terminal_ = -1;  // the terminal's slave side, once opened
};

// Types `keys` at a prompt whose program then runs to its end unless a
// signal stops it: the last key is typed with the terminal's output
// stopped, so that the program can write nothing more and cannot finish
// before the test has sent its signal, however fast it runs.
void type_and_hold(PtyProgram& run, const std::string& keys) {
  run.send(keys.substr(0, keys.size() - 1));
  ASSERT_TRUE(run.wait_for(keys.substr(0, keys.size() - 1)));  // the echo
  ASSERT_TRUE(run.hold_output(true));
  run.send(keys.substr(keys.size() - 1));
  ASSERT_TRUE(run.keys_taken());
}

constexpr tcflag_t line_modes = ICANON | ECHO;

struct Prompt {
  const char* what;
  const char* exe;
  std::vector<std::string> args;
  const char* shown;  // text on screen once the program waits
  const char* keys;   // typed after that with type_and_hold (or nothing)
};

TEST(Faults, SignalsDuringPromptsAndSearchRestoreTheTerminal) {
  const Prompt prompts[] = {
      {"Zarn PIN prompt", ZARN_EXE, {"MSG1.ZAR"}, "Enter PIN for", ""},
      {"Zarn session key entry", ZARN_EXE, {"-c", "HELLO.TXT", "ALICE"}, "Strike any Key", ""},
      {"Morvet PIN prompt", MORVET_EXE, {"g", "key", "/p"}, "Enter PIN : ", ""},
      {"Morvet seed prompt", MORVET_EXE, {"g", "key", "/s"}, "Enter secret seed", ""},
      // The search follows the seed at once, and ends within milliseconds.
      {"Morvet prime search", MORVET_EXE, {"g", "key", "/s", "/k1120"}, "Enter secret seed", "1F\r"},
  };
  for (const Prompt& p : prompts) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(p.what) + ", signal " + strsignal(sig));
      KeyFolder dir;
      // Former outputs of the Zarn runs, which must survive the signal.
      write_file(dir.path() / "MSG1.ZAD", "former plain text");
      write_file(dir.path() / "HELLO.ZAR", "former message");
      PtyProgram run(p.exe, p.args, dir.path());
      ASSERT_TRUE(run.wait_for(p.shown));
      if (*p.keys != '\0') {
        type_and_hold(run, p.keys);
      } else {
        // The program waits for a key: the terminal is in its raw mode.
        EXPECT_EQ(run.modes().c_lflag & line_modes, 0u);
      }
      run.signal(sig);
      if (*p.keys != '\0') {
        ASSERT_TRUE(run.hold_output(false));
      }
      Ended e = run.end();
      EXPECT_TRUE(!e.exited || e.code != 0) << e.output;
      // The line modes a new terminal has. (The modes read after the start
      // may already be the program's raw ones.)
      EXPECT_EQ(run.modes().c_lflag & line_modes, line_modes);
      // Nothing of the unfinished pair is left (the folder had none before).
      EXPECT_FALSE(fs::exists(dir.path() / "KEY.LUC"));
      EXPECT_FALSE(fs::exists(dir.path() / "KEY.LUV"));
      EXPECT_EQ(read_text(dir.path() / "MSG1.ZAD"), "former plain text");
      EXPECT_EQ(read_text(dir.path() / "HELLO.ZAR"), "former message");
      for (const auto& f : fs::directory_iterator(dir.path()))
        EXPECT_NE(f.path().extension(), ".tmp") << "temporary left: " << f.path();
    }
  }
}

// The terminal going away (its master side closed) during the same prompts
// and the search: the program is told (SIGHUP) and ends at once, with a
// non-zero status or by the signal, leaving no part of a key pair.
TEST(Faults, TerminalGoingAwayEndsPromptsAndSearch) {
  const Prompt prompts[] = {
      {"Zarn PIN prompt", ZARN_EXE, {"MSG1.ZAR"}, "Enter PIN for", ""},
      {"Zarn session key entry", ZARN_EXE, {"-c", "HELLO.TXT", "ALICE"}, "Strike any Key", ""},
      {"Morvet PIN prompt", MORVET_EXE, {"g", "key", "/p"}, "Enter PIN : ", ""},
      {"Morvet seed prompt", MORVET_EXE, {"g", "key", "/s"}, "Enter secret seed", ""},
      {"Morvet prime search", MORVET_EXE, {"g", "key", "/s", "/k1120"}, "Enter secret seed", "1F\r"},
  };
  for (const Prompt& p : prompts) {
    SCOPED_TRACE(p.what);
    KeyFolder dir;
    PtyProgram run(p.exe, p.args, dir.path());
    ASSERT_TRUE(run.wait_for(p.shown));
    if (*p.keys != '\0') type_and_hold(run, p.keys);
    Ended e = run.hang_up();
    EXPECT_FALSE(!e.exited && e.code == SIGKILL) << "still running 10 s after the hang-up";
    EXPECT_TRUE(!e.exited || e.code != 0) << e.output;
    EXPECT_FALSE(fs::exists(dir.path() / "KEY.LUC"));
    EXPECT_FALSE(fs::exists(dir.path() / "KEY.LUV"));
  }
}

// Runs a program with standard input a pipe that is closed at once.
Ended run_with_closed_input(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
                            const std::vector<std::string>& env = {}) {
  const support::RunResult r = support::run_program(exe, {.args = args, .cwd = dir, .env = run_env(dir, env)});
  return ended(r.wait_status, r.output);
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
    KeyFolder dir;
    Ended e = run_with_closed_input(c.exe, c.args, dir.path());
    EXPECT_TRUE(e.exited) << e.output;
    EXPECT_EQ(e.code, c.status) << e.output;
    if (c.file != nullptr) {
      EXPECT_TRUE(fs::exists(dir.path() / c.file)) << e.output;
    }
  }
}

// A file system that takes no more bytes: the size limit of the process
// (RLIMIT_FSIZE, its signal ignored) makes every write that would grow a
// file fail with EFBIG.
Ended run_on_full_disk(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
                       const std::vector<std::string>& env) {
  const support::RunResult r = support::run_program(
      exe, {.args = args, .cwd = dir, .env = run_env(dir, env), .file_size_limit = 0});
  return ended(r.wait_status, r.output);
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
    KeyFolder dir;
    write_file(dir.path() / "KEY.LUC", "former public");
    write_file(dir.path() / "KEY.LUV", "former private");
    Ended e = run_on_full_disk(MORVET_EXE, c.args, dir.path(), c.env);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_NE(e.output.find("writing"), std::string::npos) << e.output;
    EXPECT_EQ(read_text(dir.path() / "KEY.LUC"), "former public");
    EXPECT_EQ(read_text(dir.path() / "KEY.LUV"), "former private");
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(dir.path())) left.push_back(f.path().filename().string());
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
  KeyFolder dir;
  fs::create_symlink("/dev/full", dir.path() / "KEY.LUV");
  fs::create_symlink("/dev/full", dir.path() / "KEY.LUC");
  Ended e = run_with_closed_input(MORVET_EXE, {"g", "key", "/k256", "/h"}, dir.path());
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0) << e.output;
  for (const char* name : {"KEY.LUV", "KEY.LUC"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / name))) << name;
    EXPECT_GT(fs::file_size(dir.path() / name), 30u) << name;
  }
}

}  // namespace
