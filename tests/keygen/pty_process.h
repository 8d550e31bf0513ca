// Test support: a program run on the slave side of a pseudo-terminal (80x25
// unless given) with TERM=xterm and no PIN in its environment. The parent side keeps the
// child's output, answers the console's cursor position query as a terminal
// would, and types keys.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The terminal's size, and a file for standard output instead of the
// terminal (empty: the terminal).
struct PtyScreen {
  unsigned short rows = 25, columns = 80;
  std::string stdout_file;
};

class PtyProcess {
 public:
  // Runs `program` with `args` in `cwd` (empty: this directory), with the
  // variables of `env` set.
  PtyProcess(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd = "",
             const std::vector<std::pair<std::string, std::string>>& env = {},
             const PtyScreen& screen = PtyScreen{}) {
    struct winsize ws = {screen.rows, screen.columns, 0, 0};
    std::fflush(stdout);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (!screen.stdout_file.empty()) {
        const int fd = ::open(screen.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
        ::close(fd);
      }
      ::unsetenv("PIN");
      ::setenv("TERM", "xterm", 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~PtyProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads output until `text` has appeared (true) or the time is up.
  bool wait_for(const std::string& text, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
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

  void send(const std::string& keys) {
    [[maybe_unused]] ssize_t w = ::write(master_, keys.data(), keys.size());
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status once the program has ended, 128 + the signal when a
  // signal ended it, -1 after 20 s.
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
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
};
