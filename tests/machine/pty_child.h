// Test support: a child process on the slave side of a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cryptolib/machine/machine.h"


// A child on the slave side of a pseudo-terminal of 80x25. The parent side
// answers the console's cursor query with row 5, column 1, and keeps the
// slave open so that its modes can be read after the child ends.
struct PtyChild {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  std::string out;
  int wait_status = 0;

  // Runs `body` with a fresh console in the child; a body that returns ends
  // the child with status 0.
  explicit PtyChild(const std::function<void()>& body) : PtyChild(body, true) {}
  // Runs a program with arguments in the child.
  PtyChild(const std::string& program, const std::vector<std::string>& args)
      : PtyChild(
            [&] {
              std::vector<char*> argv;
              argv.push_back(const_cast<char*>(program.c_str()));
              for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
              argv.push_back(nullptr);
              execv(program.c_str(), argv.data());
              _exit(127);
            },
            false) {}
  ~PtyChild() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  PtyChild(const std::function<void()>& body, bool fresh_console) {
    winsize ws = {25, 80, 0, 0};
    unsetenv("TERM");
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (fresh_console) con_detect();
      body();
      std::exit(0);
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }

  // Reads what the child has written within timeout_ms; false if nothing.
  bool read_some(int timeout_ms) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    size_t q = out.find("\x1b[6n");
    if (q != std::string::npos) {
      out.erase(q, 4);
      send("\x1b[5;1R");
    }
    return true;
  }
  // Reads until `marker` appears; false on a timeout.
  bool read_until(const std::string& marker) {
    while (out.find(marker) == std::string::npos)
      if (!read_some(5000)) return false;
    return true;
  }
  void send(const std::string& keys) {
    ssize_t ignored = write(master, keys.data(), keys.size());
    (void)ignored;
  }
  // Waits for the child's end, reading the rest of its output.
  void finish() {
    bool reaped = false;
    for (int waited = 0; waited < 5000 && !reaped; waited += 20) {
      read_some(20);
      reaped = waitpid(pid, &wait_status, WNOHANG) == pid;
    }
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
    }
    while (read_some(0)) {
    }
  }
  bool input_restored() const {
    termios mode;
    if (tcgetattr(slave, &mode) != 0) return false;
    return (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON);
  }
};

