// Terminal modes and the exit paths that restore them.
//
// The state below is written by ordinary code and read by the signal
// handler; the handler only uses write(2) and tcsetattr(3), both
// async-signal-safe, and then lets the signal take its default course.
#include "cryptolib/machine/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cryptolib/machine/machine.h"

static struct termios saved_input_mode;
static volatile sig_atomic_t input_is_raw = 0;
struct OutputReset {
  char bytes[64];
  volatile sig_atomic_t length;
  volatile sig_atomic_t fd;
};
static OutputReset output_reset[2] = {{{}, 0, STDOUT_FILENO}, {{}, 0, -1}};
static volatile sig_atomic_t resize_count = 0;
static bool handlers_installed = false;
static bool signals_guarded = false;

static const int exit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void terminal_restore() {
  if (input_is_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_input_mode);
    input_is_raw = 0;
  }
  for (OutputReset& reset : output_reset) {
    int n = reset.length;
    if (n > 0 && reset.fd >= 0) {
      reset.length = 0;
      ssize_t ignored = write(reset.fd, reset.bytes, static_cast<size_t>(n));
      (void)ignored;
    }
  }
}

static void on_exit_signal(int sig) {
  terminal_restore();
  // Default action from here: the process ends as killed by the signal, so
  // the parent sees it (a shell reports 128 + signal).
  signal(sig, SIG_DFL);
  raise(sig);
}

static void restore_at_exit() {
  // Whatever stdio still holds must reach the terminal before the reset.
  std::fflush(stdout);
  terminal_restore();
}

void terminal_install_exit_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  std::atexit(restore_at_exit);
  if (signals_guarded) return;  // the guard's handler restores the terminal
  for (int sig : exit_signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigaction(sig, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;  // keep what the parent asked
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
}

void terminal_signals_guarded() { signals_guarded = true; }

void terminal_raw_input() {
  if (input_is_raw || !isatty(STDIN_FILENO)) return;
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  terminal_install_exit_handlers();
  saved_input_mode = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) input_is_raw = 1;
}

void terminal_set_output_reset(TerminalOutput slot, int fd, const char* sequence) {
  OutputReset& reset = output_reset[slot];
  size_t n = std::strlen(sequence);
  if (n >= sizeof reset.bytes) n = sizeof reset.bytes - 1;
  reset.length = 0;
  std::memcpy(reset.bytes, sequence, n);
  reset.fd = fd;
  reset.length = static_cast<sig_atomic_t>(n);
  if (n > 0) terminal_install_exit_handlers();
}

static void on_resize(int) { resize_count = resize_count + 1; }

int terminal_resize_count() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
  }
  return resize_count;
}

bool terminal_query_cursor(int out_fd, int& row, int& column) {
  if (!isatty(STDIN_FILENO) || !isatty(out_fd)) return false;
  // A program in the background must not stop on the terminal's mode change
  // merely to ask.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  terminal_raw_input();
  if (!input_is_raw) return false;
  static const char query[] = "\x1b[6n";
  if (write(out_fd, query, sizeof query - 1) != static_cast<ssize_t>(sizeof query - 1))
    return false;
  // The answer is ESC [ row ; column R. Anything before it was typed ahead.
  unsigned char seen[64];
  size_t n = 0;
  for (;;) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    unsigned char c;
    if (read(STDIN_FILENO, &c, 1) != 1) break;
    if (n == sizeof seen) {  // not an answer: hand it all to the keyboard
      keyboard_push_bytes(seen, n);
      n = 0;
    }
    seen[n++] = c;
    if (c != 'R') continue;
    // Look for the start of the answer in what was seen.
    for (size_t start = n; start-- > 0;) {
      if (seen[start] != 0x1b) continue;
      int r = 0, col = 0;
      char tail;
      std::string text(reinterpret_cast<char*>(seen + start), n - start);
      if (std::sscanf(text.c_str(), "\x1b[%d;%d%c", &r, &col, &tail) == 3 && tail == 'R') {
        keyboard_push_bytes(seen, start);
        row = r;
        column = col;
        return true;
      }
      break;
    }
  }
  keyboard_push_bytes(seen, n);
  return false;
}
