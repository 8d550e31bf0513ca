// A program, or a piece of test code, run on the slave side of a
// pseudo-terminal. The parent side keeps all the child's output, types keys
// and answers the console's cursor position query as a terminal would.
//
// One answer for every query: the cursor is at row 5, column 1, the start of
// a line as a shell leaves it, with rows above to scroll and below to fill.
// The query itself is taken out of the output, as a terminal does not show
// it. A terminal that does not answer at all can be chosen instead.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace support {

inline constexpr char cursor_query[] = "\x1b[6n";
inline constexpr char cursor_answer[] = "\x1b[5;1R";

struct PtyOptions {
  unsigned short rows = 25, columns = 80;
  std::string cwd;          // empty: this folder
  std::string stdout_file;  // standard output to this file; empty: the terminal
  // Applied in order in the child: "NAME=value" sets, "NAME" alone removes.
  // By default no PIN from this environment, and a terminal of the common
  // kind.
  std::vector<std::string> env = {"PIN", "TERM=xterm"};
  bool clean_env = false;  // start from an empty environment
  // The parent keeps the slave side open, so that the terminal's modes can
  // be read after the child ends; its end of output is then seen only by
  // waiting for the child.
  bool keep_slave = false;
  // False: a terminal that never answers the cursor query, as some do not;
  // the program then waits for the answer in vain and goes on without it.
  bool answer_cursor = true;
};

class PtyProcess {
 public:
  // Runs `program` with `args`.
  PtyProcess(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options = {})
      : PtyProcess(
            [&] {
              std::vector<char*> argv{const_cast<char*>(program.c_str())};
              for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
              argv.push_back(nullptr);
              ::execv(program.c_str(), argv.data());
              ::_exit(127);
            },
            options) {}

  // Runs `body` in the child; a body that returns ends it with status 0.
  PtyProcess(const std::function<void()>& body, const PtyOptions& options) {
    struct winsize ws = {options.rows, options.columns, 0, 0};
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
      if (!options.stdout_file.empty()) {
        const int fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
        ::close(fd);
      }
      if (options.clean_env) ::clearenv();
      for (const std::string& e : options.env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos)
          ::unsetenv(e.c_str());
        else
          ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
      body();
      std::exit(0);
    }
    if (pid_ < 0) std::abort();
    ::tcgetattr(master_, &before_);
    if (options.keep_slave) slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    answer_cursor_ = options.answer_cursor;
  }

  ~PtyProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads what the child writes within `timeout_ms`; false when nothing came
  // (the time ran out, or the terminal's output has ended).
  bool read_some(int timeout_ms) {
    if (master_ < 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t got = ::read(master_, buf, sizeof buf);
    if (got <= 0) return false;
    const size_t before = output_.size();
    output_.append(buf, static_cast<size_t>(got));
    if (!answer_cursor_) return true;
    size_t at = before > 3 ? before - 3 : 0;
    while ((at = output_.find(cursor_query, at)) != std::string::npos) {
      output_.erase(at, sizeof cursor_query - 1);
      send(cursor_answer);
    }
    return true;
  }

  // Reads until `text` has appeared (true), the time is up or the child has
  // ended without writing it (false).
  bool wait_for(const std::string& text, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      if (!read_some(static_cast<int>(std::min<long>(left, 100))) && ended() && !read_some(0)) return false;
    }
    return true;
  }

  void send(const std::string& keys) {
    [[maybe_unused]] ssize_t w = ::write(master_, keys.data(), keys.size());
  }
  void signal(int sig) { ::kill(pid_, sig); }

  // Waits up to `timeout_ms` for the child's end, reading its output; the
  // exit status, 128 + the signal that ended it, or -1 when it still runs.
  int status(int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reaped_) {
      read_some(10);
      if (::waitpid(pid_, &wait_status_, WNOHANG) == pid_) reaped_ = true;
      else if (std::chrono::steady_clock::now() > end) return -1;
    }
    while (read_some(10)) {
    }
    return WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : 128 + WTERMSIG(wait_status_);
  }

  // As status(), but a child still running after the time is killed.
  int finish(int timeout_ms = 20000) {
    const int s = status(timeout_ms);
    if (s != -1) return s;
    ::kill(pid_, SIGKILL);
    return status();
  }

  // Closes the terminal, as when the line or the window goes away, waits up
  // to `timeout_ms` for the child to end, then kills it if it has not;
  // returns its wait status.
  int hang_up(int timeout_ms = 10000) {
    if (slave_ >= 0) ::close(slave_);
    ::close(master_);
    master_ = slave_ = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended() && std::chrono::steady_clock::now() < end) ::usleep(10000);
    ::kill(pid_, SIGKILL);  // harmless when it has ended
    ::waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
    return wait_status_;
  }

  // The wait status once status(), finish() or hang_up() saw the end.
  int wait_status() const { return wait_status_; }
  const std::string& output() const { return output_; }

  // The terminal's modes now (the child's raw mode while it runs), and
  // before the child could change them.
  termios modes() const {
    termios t{};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return t;
  }
  const termios& modes_before() const { return before_; }
  // Line input with echo, as a shell expects it (needs keep_slave once the
  // child has ended).
  bool input_restored() const {
    termios mode;
    if (::tcgetattr(slave_ >= 0 ? slave_ : master_, &mode) != 0) return false;
    return (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON);
  }

 private:
  // Whether the child has ended, without reaping it.
  bool ended() const {
    if (reaped_) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  bool reaped_ = false;
  bool answer_cursor_ = true;
  int wait_status_ = 0;
  termios before_{};
  std::string output_;
};

}  // namespace support
