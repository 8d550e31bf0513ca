// Outputs of both programs in a hostile or careless environment: runs that
// fail or are interrupted over an existing output, outputs that are
// symbolic links, standard descriptors closed, an input that changes while
// it is read, and two runs writing the same message at once. An existing
// output must stay byte-identical unless the run succeeds, and no temporary
// may be left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using support::write_file;
inline std::string read_file(const fs::path& p) { return support::read_text(p); }

// A temporary folder with the test keys, messages and a plain text.
struct TempDir : support::TempDir {
  TempDir() {
    for (const char* k : {"ALICE.LUC", "ALICE.LUV", "ALICE.LUX", "BOB.LUC", "BOB.LUV", "CAROL.LUC",
                          "CAROL.LUV", "MSG1.ZAR", "MSG1.TXT", "MSG4.ZAR", "MSG5.ZAR"})
      copy_fixture(k);
    write_file(*this / "HELLO.TXT", "hello\n");
  }
  std::vector<std::string> entries() const { return support::folder_entries(path()); }
  // The temporaries of the write rule (".NAME.PID-N.tmp") present now.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const std::string& n : entries())
      if (n[0] == '.' && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) found.push_back(n);
    return found;
  }
};

// A started program: its id, the write end of its standard input (or -1)
// and the read end of its output.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

enum class Stdin { null, pipe, closed };

// Starts `exe` in `dir` with a clean environment plus `env`; PATH is the
// folder. With `close_standard` the child runs with 0, 1 and 2 closed (its
// output is then not captured).
Child start(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
            const std::vector<std::string>& env, Stdin how = Stdin::null, bool close_standard = false) {
  int in[2] = {-1, -1}, out[2];
  if (how == Stdin::pipe && pipe(in) != 0) return {};
  if (pipe(out) != 0) return {};
  signal(SIGPIPE, SIG_IGN);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (close_standard) {
      close(0);
      close(1);
      close(2);
    } else {
      int source = how == Stdin::pipe ? in[0] : open("/dev/null", O_RDONLY);
      if (how == Stdin::closed) close(0);
      else dup2(source, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
    }
    std::vector<std::string> envs = {"LANG=C", "TERM=dumb", "PATH=" + dir.string()};
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(exe, argv.data(), envp.data());
    _exit(127);
  }
  if (how == Stdin::pipe) {
    close(in[0]);
    c.in = in[1];
  }
  close(out[1]);
  c.out = out[0];
  return c;
}

struct Ended {
  bool exited = false;
  int code = -1;  // exit status, or the signal
  std::string output;
};

Ended finish(Child& c, std::string output = "") {
  if (c.in >= 0) close(c.in);
  output += support::read_to_end(c.out);
  int st = 0;
  waitpid(c.pid, &st, 0);
  Ended e;
  e.exited = WIFEXITED(st);
  e.code = e.exited ? WEXITSTATUS(st) : WTERMSIG(st);
  e.output = std::move(output);
  return e;
}

Ended run(const char* exe, const std::vector<std::string>& args, const fs::path& dir,
          const std::vector<std::string>& env = {}) {
  std::vector<std::string> vars = {"LANG=C", "TERM=dumb", "PATH=" + dir.string()};
  vars.insert(vars.end(), env.begin(), env.end());
  const support::RunResult r =
      support::run_program(exe, {.args = args, .cwd = dir, .env = vars, .clean_env = true});
  Ended e;
  e.exited = r.exited();
  e.code = e.exited ? r.code() : WTERMSIG(r.wait_status);
  e.output = r.output;
  return e;
}

// Reads the child's output until it holds `text` (true) or 10 s pass.
bool wait_for(Child& c, std::string& output, const std::string& text) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t got = read(c.out, buf, sizeof buf);
    if (got <= 0) return false;
    output.append(buf, static_cast<size_t>(got));
  }
  return true;
}

const std::string former = "former output: must survive\n";

TEST(OutputSafety, FailedRunsLeaveTheFormerOutputAsItWas) {
  struct Case {
    const char* what;
    const char* exe;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> outputs;  // given the former content first
    int status;
    std::vector<std::string> removed = {};  // files taken away first
    std::pair<std::string, std::string> written = {};  // a file given other content first
  };
  const Case cases[] = {
      {"wrong PIN while signing", ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "BOB"}, {"PIN=wrong"},
       {"HELLO.ZAR"}, 99},
      {"wrong PIN while deciphering", ZARN_EXE, {"MSG5.ZAR"}, {"PIN=wrong"}, {"MSG5.ZAD"}, 99},
      {"a file that is no message", ZARN_EXE, {"HELLO.TXT"}, {}, {"HELLO.ZAD"}, 89},
      {"missing receiver private key", ZARN_EXE, {"MSG4.ZAR"}, {}, {"MSG4.ZAD"}, 127, {"CAROL.LUV"}},
      {"missing sender public key", ZARN_EXE, {"MSG5.ZAR"}, {"PIN=bobpin12"}, {"MSG5.ZAD"}, 130,
       {"CAROL.LUC"}},
      {"missing receiver public key", ZARN_EXE, {"-sct", "HELLO.TXT", "NOBODY", "BOB"},
       {"PIN=bobpin12"}, {"HELLO.ZAR"}, 130},
      {"missing sender private key", ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "NOBODY"}, {},
       {"HELLO.ZAR"}, 127},
      {"a message given to contraction", ZARN_EXE, {"-n", "MSG1.ZAR"}, {}, {"MSG1.LUC"}, 102},
      {"a damaged .LUX", ZARN_EXE, {"-n", "ALICE"}, {}, {"ALICE.LUC"}, 93, {},
       {"ALICE.LUX", "-----BEGIN Zarn Public Key-----\nbaqa\n \n!!!!\n \n"}},
      {"a weak PIN for a new pair", MORVET_EXE, {"g", "key", "/p", "/k256", "/h"}, {"PIN="},
       {"KEY.LUC", "KEY.LUV"}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& f : c.removed) fs::remove(dir / f);
    if (!c.written.first.empty()) write_file(dir / c.written.first, c.written.second);
    std::vector<std::string> kept;
    for (const std::string& f : c.outputs) {
      if (!fs::exists(dir / f)) write_file(dir / f, former + f);
      kept.push_back(read_file(dir / f));
    }
    const auto before = dir.entries();
    Ended e = run(c.exe, c.args, dir.path(), c.env);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, c.status) << e.output;
    for (size_t i = 0; i < c.outputs.size(); ++i) EXPECT_EQ(read_file(dir / c.outputs[i]), kept[i]) << c.outputs[i];
    EXPECT_EQ(dir.entries(), before) << "a temporary or a ~ copy was left";
  }
}

// The new file takes the mode of the file it replaces; a new name gets
// 0666 less the umask; a private key file is always 0600. A folder that
// takes no new file leaves a writable former output alone, and says so.
TEST(OutputSafety, ModesAndAFolderThatTakesNoNewFile) {
  TempDir dir;
  write_file(dir / "HELLO.ZAR", former);
  fs::permissions(dir / "HELLO.ZAR", fs::perms(0640));
  const mode_t mask = umask(027);
  Ended e = run(ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"});
  Ended m = run(MORVET_EXE, {"g", "key", "/k256", "/h"}, dir.path());
  Ended x = run(ZARN_EXE, {"-x", "BOB"}, dir.path());
  umask(mask);
  ASSERT_EQ(e.code, 0) << e.output;
  ASSERT_EQ(m.code, 0) << m.output;
  ASSERT_EQ(x.code, 0) << x.output;
  auto mode = [&](const char* name) { return static_cast<int>(fs::status(dir / name).permissions()); };
  EXPECT_EQ(mode("HELLO.ZAR"), 0640);
  EXPECT_EQ(mode("BOB.LUX"), 0640);
  EXPECT_EQ(mode("KEY.LUC"), 0640);
  EXPECT_EQ(mode("KEY.LUV"), 0600);

  if (geteuid() == 0) GTEST_SKIP() << "the superuser may make files in any folder";
  const std::string message = read_file(dir / "HELLO.ZAR");
  fs::permissions(dir.path(), fs::perms(0555));
  e = run(ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"});
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_EQ(e.code, 129) << e.output;
  EXPECT_NE(e.output.find("No new file can be made beside HELLO.ZAR"), std::string::npos) << e.output;
  EXPECT_EQ(read_file(dir / "HELLO.ZAR"), message);
}

// A new pair over a former one keeps the former files as NAME~ (0600) and
// says so in one line; a lone former file is kept the same way.
TEST(OutputSafety, MorvetKeepsThePairItReplaces) {
  TempDir dir;
  ASSERT_EQ(run(MORVET_EXE, {"g", "key", "/k256", "/h"}, dir.path()).code, 0);
  const std::string public_key = read_file(dir / "KEY.LUC"), private_key = read_file(dir / "KEY.LUV");
  Ended e = run(MORVET_EXE, {"g", "key", "/k256", "/h"}, dir.path());
  ASSERT_EQ(e.code, 0) << e.output;
  EXPECT_NE(e.output.find("Former keys kept as KEY.LUC~ and KEY.LUV~"), std::string::npos) << e.output;
  EXPECT_EQ(read_file(dir / "KEY.LUC~"), public_key);
  EXPECT_EQ(read_file(dir / "KEY.LUV~"), private_key);
  EXPECT_NE(read_file(dir / "KEY.LUV"), private_key);
  for (const char* kept : {"KEY.LUC~", "KEY.LUV~"})
    EXPECT_EQ(static_cast<int>(fs::status(dir / kept).permissions()), 0600) << kept;

  write_file(dir / "LONE.LUC", "a public key alone");
  e = run(MORVET_EXE, {"g", "lone", "/k256", "/h"}, dir.path());
  ASSERT_EQ(e.code, 0) << e.output;
  EXPECT_NE(e.output.find("Former key kept as LONE.LUC~"), std::string::npos) << e.output;
  EXPECT_EQ(read_file(dir / "LONE.LUC~"), "a public key alone");
  EXPECT_FALSE(fs::exists(dir / "LONE.LUV~"));
  EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
}

// Temporaries that killed runs left are removed by the next run that writes
// in their folder (the message goes to the current folder), whether the
// input was found by listing that folder or another; a live process's
// temporary, and those of a folder the run only reads, stay.
TEST(OutputSafety, StaleTemporariesGoWhenTheFolderIsWrittenIn) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string stale = "." + std::to_string(dead) + "-0.tmp";
  const std::string live = "." + std::to_string(getpid()) + "-0.tmp";
  for (const char* folder : {"", "sub/"}) {
    SCOPED_TRACE(std::string("input in '") + folder + "'");
    TempDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / folder / "HELLO.TXT", "hello\n");
    for (const char* at : {"", "sub/"}) {
      write_file(dir / at / (".HELLO.ZAR" + stale), "left");
      write_file(dir / at / (".OTHER.ZAR" + live), "in use");
    }
    ASSERT_EQ(run(ZARN_EXE, {"-sctb", std::string(folder) + "HELLO.TXT", "ALICE", "BOB"}, dir.path(),
                  {"PIN=bobpin12"}).code, 0);
    for (const char* at : {"", "sub/"}) {
      const bool written_in = std::string(at).empty();
      EXPECT_EQ(fs::exists(dir / at / (".HELLO.ZAR" + stale)), !written_in) << at;
      EXPECT_TRUE(fs::exists(dir / at / (".OTHER.ZAR" + live))) << at;
    }
  }
}

// A signal at a random point of a run over an existing output: the output
// is either the run's whole result (it ended first) or exactly the former
// file. SIGINT leaves no temporary; after SIGKILL the next run that writes
// in the folder removes what the killed one left.
TEST(OutputSafety, SignalsAtRandomPointsLeaveTheFormerOutput) {
  std::mt19937 random(20261224);
  const std::string big(10 << 20, 'x');
  for (int round = 0; round < 12; ++round) {
    const int sig = round % 2 == 0 ? SIGINT : SIGKILL;
    const bool morvet = round % 4 >= 2;
    // Spread over about the run's length: the writing of a message, the
    // whole generation of a large key.
    const int delay_us = std::uniform_int_distribution<int>(0, morvet ? 10000 : 150000)(random);
    SCOPED_TRACE(std::string(morvet ? "Morvet" : "Zarn") + ", " + strsignal(sig) + " after " +
                 std::to_string(delay_us) + " us");
    TempDir dir;
    write_file(dir / "BIG.TXT", big);
    write_file(dir / "BIG.ZAR", former);
    write_file(dir / "KEY.LUC", former + "public");
    write_file(dir / "KEY.LUV", former + "private");
    Child c = morvet ? start(MORVET_EXE, {"g", "key", "/k1120", "/h"}, dir.path(), {})
                     : start(ZARN_EXE, {"-sctb", "BIG.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"});
    usleep(static_cast<useconds_t>(delay_us));
    kill(c.pid, sig);
    Ended e = finish(c);
    const bool completed = e.exited && e.code == 0;
    if (morvet) {
      // The former pair, or files of the new one with the former pair kept
      // beside them (a signal held back during the renames is delivered
      // after them; only a kill can come between two of them).
      const bool former_public = read_file(dir / "KEY.LUC") == former + "public";
      const bool former_private = read_file(dir / "KEY.LUV") == former + "private";
      if (completed || !former_public || !former_private) {
        EXPECT_EQ(read_file(dir / "KEY.LUC~"), former + "public");
        EXPECT_EQ(read_file(dir / "KEY.LUV~"), former + "private");
        if (sig != SIGKILL) {
          EXPECT_FALSE(former_public || former_private) << "a pair split by " << strsignal(sig);
        }
      }
    } else if (completed) {
      EXPECT_EQ(run(ZARN_EXE, {"BIG.ZAR"}, dir.path()).code, 0);
      EXPECT_EQ(read_file(dir / "BIG.ZAD"), big);
    } else {
      EXPECT_EQ(read_file(dir / "BIG.ZAR"), former);
    }
    if (sig == SIGINT) {
      EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
    } else {
      ASSERT_EQ(run(ZARN_EXE, {"-x", "BOB"}, dir.path()).code, 0);
      EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
    }
  }
}

// A signal that comes as the message takes its name, while the run syncs
// its folder: the run has done what it was asked, so it ends with status 0
// and its whole message; ended by the signal, it would report an
// interrupted run over a former file that is already gone. The child is
// traced to the return of its rename, signalled there and let go.
TEST(OutputSafety, ASignalAsTheMessageTakesItsNameDoesNotFailTheRun) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the system-call stops are read from x86-64 registers";
#else
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    write_file(dir / "HELLO.ZAR", former);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (chdir(dir.path().c_str()) != 0 || null < 0) _exit(126);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
      std::string path_env = "PATH=" + dir.path().string();
      char* envp[] = {const_cast<char*>("LANG=C"), const_cast<char*>("PIN=bobpin12"), path_env.data(), nullptr};
      char* argv[] = {const_cast<char*>(ZARN_EXE), const_cast<char*>("-sctb"), const_cast<char*>("HELLO.TXT"),
                      const_cast<char*>("ALICE"), const_cast<char*>("BOB"), nullptr};
      execve(ZARN_EXE, argv, envp);
      _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSTOPPED(st));
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool signalled = false;
    for (int deliver = 0; !signalled;) {
      ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, deliver), 0);
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      ASSERT_TRUE(WIFSTOPPED(st)) << "the run ended before its rename";
      deliver = 0;
      if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
        if (WSTOPSIG(st) != SIGTRAP) deliver = WSTOPSIG(st);  // the stop after execve is the tracer's own
        continue;
      }
      user_regs_struct regs{};
      ASSERT_EQ(ptrace(PTRACE_GETREGS, pid, nullptr, &regs), 0);
      const bool at_return = regs.rax != static_cast<unsigned long long>(-ENOSYS);
      const auto call = static_cast<long>(regs.orig_rax);
      if (at_return && regs.rax == 0 && (call == SYS_rename || call == SYS_renameat || call == SYS_renameat2)) {
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_EQ(ptrace(PTRACE_DETACH, pid, nullptr, 0), 0);
        signalled = true;
      }
    }
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
        << (WIFSIGNALED(st) ? std::string("ended by ") + strsignal(WTERMSIG(st)) : "status " + std::to_string(WEXITSTATUS(st)));
    EXPECT_NE(read_file(dir / "HELLO.ZAR"), former);
    EXPECT_EQ(run(ZARN_EXE, {"HELLO.ZAR"}, dir.path()).code, 0);
    EXPECT_EQ(read_file(dir / "HELLO.ZAD"), "hello\n");
    EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
  }
#endif
}

// Every file of a folder and its bytes.
std::map<std::string, std::string> folder_contents(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) files[name] = read_file(dir / name);
  return files;
}

// A signal at any moment of a generation leaves the folder as it was (the
// former pair, or no pair) or holds the whole new pair, whose two files
// belong together, with the former pair kept as its ~ copies; never keys
// of two pairs, copies of two pairs, or a temporary. Half the signals come
// at a random time of the run, half just after its first rename, when the
// rest of the pair's files are being renamed.
TEST(OutputSafety, SignalsNeverSplitAKeyPair) {
  std::mt19937 random(20261225);
  const std::vector<std::string> generate = {"g", "key", "/k1120", "/h"};
  long run_us;
  {
    TempDir dir;
    const auto start_time = std::chrono::steady_clock::now();
    ASSERT_EQ(run(MORVET_EXE, generate, dir.path()).code, 0);
    run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_time)
                 .count();
  }
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int round = 0; round < 64; ++round) {
    const int sig = signals[round % 4];
    const bool over_pair = round % 8 >= 4;
    const bool at_rename = round % 16 >= 8;
    const long delay_us = std::uniform_int_distribution<long>(0, at_rename ? 400 : run_us)(random);
    SCOPED_TRACE(std::string(strsignal(sig)) + (over_pair ? " over a pair" : " on a fresh name") + ", " +
                 std::to_string(delay_us) + " us after " + (at_rename ? "the first rename" : "the start"));
    TempDir dir;
    if (over_pair) {
      write_file(dir / "KEY.LUC", read_file(dir / "ALICE.LUC"));
      write_file(dir / "KEY.LUV", read_file(dir / "ALICE.LUV"));
    }
    const auto before = folder_contents(dir);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);
    Child c = start(MORVET_EXE, generate, dir.path(), {});
    if (at_rename) {
      pollfd p{watch, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 10000), 1) << "no rename";
    }
    usleep(static_cast<useconds_t>(delay_us));
    kill(c.pid, sig);
    close(watch);
    Ended e = finish(c);
    EXPECT_TRUE(e.exited ? e.code == 0 : e.code == sig) << e.output;
    const auto after = folder_contents(dir);
    if (after == before) continue;  // the signal came first: nothing changed
    // Else the new pair is in place, and nothing else changed.
    auto expected = before;
    for (const char* name : {"KEY.LUC", "KEY.LUV"}) {
      ASSERT_TRUE(after.count(name)) << name << " is missing beside the other key file";
      EXPECT_NE(after.at(name), over_pair ? before.at(name) : "") << name << " is the former one";
      if (over_pair) expected[std::string(name) + "~"] = before.at(name);
      expected[name] = after.at(name);
    }
    std::vector<std::string> names_after, names_expected;
    for (const auto& [name, bytes] : after) names_after.push_back(name);
    for (const auto& [name, bytes] : expected) names_expected.push_back(name);
    EXPECT_EQ(names_after, names_expected) << "a temporary was left, or a file is missing";
    EXPECT_TRUE(after == expected) << "a file changed that should not have";
    // The two new files are one pair: a message to KEY signed by KEY
    // deciphers and verifies.
    ASSERT_EQ(run(ZARN_EXE, {"-sct", "HELLO.TXT", "KEY", "KEY"}, dir.path()).code, 0);
    const Ended d = run(ZARN_EXE, {"HELLO.ZAR"}, dir.path());
    EXPECT_EQ(d.code, 0) << d.output;
    EXPECT_EQ(read_file(dir / "HELLO.ZAD"), "hello\n");
  }
}

TEST(OutputSafety, LinksAreReplacedNotFollowed) {
  struct Case {
    const char* what;
    const char* target;  // the link's target, relative to the folder
    const char* exe;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* link;
  };
  const Case cases[] = {
      {"message over a link to a victim", "VICTIM.TXT", ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "BOB"},
       {"PIN=bobpin12"}, "HELLO.ZAR"},
      {"message over a link to the signing key", "BOB.LUV", ZARN_EXE,
       {"-sct", "HELLO.TXT", "ALICE", "BOB"}, {"PIN=bobpin12"}, "HELLO.ZAR"},
      {"deciphered file over a link", "VICTIM.TXT", ZARN_EXE, {"MSG1.ZAR"}, {}, "MSG1.ZAD"},
      {"deciphered file over a dangling link", "NOWHERE/X", ZARN_EXE, {"MSG1.ZAR"}, {}, "MSG1.ZAD"},
      {"private key over a link", "VICTIM.TXT", MORVET_EXE, {"g", "key", "/k256", "/h"}, {}, "KEY.LUV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "VICTIM.TXT", "the victim's own text\n");
    const bool target_exists = fs::exists(dir / c.target);
    const std::string target_bytes = target_exists ? read_file(dir / c.target) : "";
    fs::create_symlink(c.target, dir / c.link);
    Ended e = run(c.exe, c.args, dir.path(), c.env);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 0) << e.output;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.link)));
    if (target_exists) {
      EXPECT_EQ(read_file(dir / c.target), target_bytes);
    }
    EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
    EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
  }
  // The message written in place of the link is whole: it deciphers.
  TempDir dir;
  fs::create_symlink("BOB.LUV", dir / "HELLO.ZAR");
  ASSERT_EQ(run(ZARN_EXE, {"-sct", "HELLO.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"}).code, 0);
  Ended e = run(ZARN_EXE, {"HELLO.ZAR"}, dir.path());
  EXPECT_EQ(e.code, 0) << e.output;
  EXPECT_EQ(read_file(dir / "HELLO.ZAD"), "hello\n");
}

// With 0, 1 and 2 closed, no file may become standard input or output: the
// input is not read as keys and the console text does not go into the
// message. The messages decipher to what they came from.
TEST(OutputSafety, ClosedStandardDescriptors) {
  TempDir dir;
  std::string plain;
  for (int i = 0; i < 500; ++i) plain += "line " + std::to_string(i) + " of the input\n";
  write_file(dir / "F.TXT", plain);
  Child c = start(ZARN_EXE, {"-sc", "F.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"}, Stdin::null, true);
  Ended e = finish(c);
  ASSERT_TRUE(e.exited);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(read_file(dir / "F.ZAR").find("Cipher"), std::string::npos);
  e = run(ZARN_EXE, {"F.ZAR"}, dir.path());
  EXPECT_EQ(e.code, 0) << e.output;
  EXPECT_EQ(read_file(dir / "F.ZAD"), plain);
  // Deciphering with them closed, the PIN prompt at the end of input.
  c = start(ZARN_EXE, {"MSG1.ZAR"}, dir.path(), {}, Stdin::null, true);
  e = finish(c);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(read_file(dir / "MSG1.ZAD"), read_file(dir / "MSG1.TXT"));
}

// A program holding a private key (waiting at the PIN prompt) may not dump
// core: its limit for core files is 0.
TEST(OutputSafety, CoreDumpsAreOff) {
  TempDir dir;
  for (const char* exe : {ZARN_EXE, MORVET_EXE}) {
    SCOPED_TRACE(exe);
    const bool zarn = exe == std::string(ZARN_EXE);
    Child c = start(exe, zarn ? std::vector<std::string>{"MSG5.ZAR"}
                              : std::vector<std::string>{"g", "key", "/p", "/k256"},
                    dir.path(), {}, Stdin::pipe);
    std::string output;
    ASSERT_TRUE(wait_for(c, output, zarn ? "Enter PIN for" : "Enter PIN")) << output;
    const std::string limits = read_file("/proc/" + std::to_string(c.pid) + "/limits");
    kill(c.pid, SIGKILL);
    finish(c);
    const size_t at = limits.find("Max core file size");
    ASSERT_NE(at, std::string::npos) << limits;
    std::istringstream line(limits.substr(at + std::strlen("Max core file size")));
    std::string soft, hard;
    line >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
  }
}

// A file-size limit reached while the output is written ends the run by
// its signal (not ignored here, as a shell's `ulimit -f` leaves it): the
// former output stays and the temporary goes with the run.
TEST(OutputSafety, FileSizeLimitSignalLeavesNoTemporary) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* pin;
    const char* output;
  };
  const Case cases[] = {
      {"signing", {"-sctb", "BIG.DAT", "ALICE", "BOB"}, "PIN=bobpin12", "BIG.ZAR"},
      {"deciphering", {"MSG5.ZAR"}, "PIN=bobpin12", "MSG5.ZAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "BIG.DAT", std::string(200000, 'x'));
    write_file(dir / c.output, former);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{1024, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::vector<std::string> args = c.args;
      std::vector<char*> argv{const_cast<char*>(ZARN_EXE)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::string pin = c.pin, lang = "LANG=C", term = "TERM=dumb";
      char* envp[] = {pin.data(), lang.data(), term.data(), nullptr};
      execve(ZARN_EXE, argv.data(), envp);
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;
    EXPECT_EQ(WTERMSIG(st), SIGXFSZ);
    EXPECT_EQ(read_file(dir / c.output), former);
    EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
  }
}

// The binary form announces the size the input had when it was opened. The
// input is changed while the run waits at the PIN prompt, after it was
// opened: grown, the message holds its first bytes of that size; shrunk,
// the run fails with 210 and the former message stays.
TEST(OutputSafety, BinaryInputThatGrowsOrShrinks) {
  const std::string plain(100000, 'a');
  for (bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "grows" : "shrinks");
    TempDir dir;
    write_file(dir / "LOG.TXT", plain);
    write_file(dir / "LOG.ZAR", former);
    Child c = start(ZARN_EXE, {"-sctb", "LOG.TXT", "ALICE", "BOB"}, dir.path(), {}, Stdin::pipe);
    std::string output;
    ASSERT_TRUE(wait_for(c, output, "Enter PIN for BOB")) << output;
    if (grow) {
      write_file(dir / "LOG.TXT", plain + std::string(5000, 'b'));
    } else {
      ASSERT_EQ(truncate((dir / "LOG.TXT").c_str(), 40000), 0);
    }
    const std::string pin = "bobpin12\n";
    ASSERT_EQ(write(c.in, pin.data(), pin.size()), static_cast<ssize_t>(pin.size()));
    Ended e = finish(c, output);
    ASSERT_TRUE(e.exited);
    if (grow) {
      EXPECT_EQ(e.code, 0) << e.output;
      Ended d = run(ZARN_EXE, {"LOG.ZAR"}, dir.path());
      EXPECT_EQ(d.code, 0) << d.output;
      EXPECT_EQ(read_file(dir / "LOG.ZAD"), plain);
    } else {
      EXPECT_EQ(e.code, 210) << e.output;
      EXPECT_NE(e.output.find("LOG.TXT changed while it was read"), std::string::npos) << e.output;
      EXPECT_EQ(read_file(dir / "LOG.ZAR"), former);
    }
    EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
  }
}

// Two runs writing the same message at once both succeed; the message left
// is one of them, whole: it deciphers to one input and verifies.
TEST(OutputSafety, ConcurrentWritersLeaveOneWholeMessage) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "two");
    // Of different sizes, and long enough for the two runs to overlap.
    const std::string first(6 << 20, '1'), second(5 << 20, '2');
    write_file(dir / "one" / "SAME.TXT", first);
    write_file(dir / "two" / "SAME.TXT", second);
    Child a = start(ZARN_EXE, {"-sct", "one/SAME.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"});
    Child b = start(ZARN_EXE, {"-sct", "two/SAME.TXT", "ALICE", "BOB"}, dir.path(), {"PIN=bobpin12"});
    Ended ea = finish(a), eb = finish(b);
    EXPECT_EQ(ea.code, 0) << ea.output;
    EXPECT_EQ(eb.code, 0) << eb.output;
    Ended d = run(ZARN_EXE, {"SAME.ZAR"}, dir.path());
    EXPECT_EQ(d.code, 0) << d.output;
    const std::string got = read_file(dir / "SAME.ZAD");
    EXPECT_TRUE(got == first || got == second);
    EXPECT_EQ(dir.temporaries(), std::vector<std::string>{});
  }
}

}  // namespace
