// The console and keyboard on a real pseudo-terminal.
#include <gtest/gtest.h>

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

#include "cryptolib/machine/machine.h"

namespace {

// A child on the slave side of a pseudo-terminal of 80x25. The parent side
// answers the console's cursor query with row 5, column 1, and keeps the
// slave open so that its modes can be read after the child ends.
struct PtyChild {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  std::string out;
  int wait_status = 0;

  explicit PtyChild(const std::function<void()>& body) {
    winsize ws = {25, 80, 0, 0};
    unsetenv("TERM");
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      con_detect();
      body();
      std::exit(0);
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PtyChild() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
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

}  // namespace

TEST(ConsoleTerminal, ColoursClearsWindowsAndTheirReset) {
  PtyChild child([] {
    con_set_attr(0x34);  // red on cyan
    con_puts("T");
    con_clear_eol();
    con_set_attr(0x1E);  // yellow (bright red+green) on blue
    con_printf("|row=%d|", con_where_y());
    con_window(1, 7, 80, 16);
    con_clear_screen();
    con_goto(5, 3);
    con_putc('Z');
    con_puts("\n");
    con_putc('\xCD');
  });
  child.finish();
  ASSERT_TRUE(WIFEXITED(child.wait_status));
  const std::string& o = child.out;
  // PC palette blue=1 green=2 red=4 against ANSI red=1 green=2 blue=4.
  EXPECT_NE(o.find("\x1b[0;31;46mT\x1b[K"), std::string::npos);
  EXPECT_NE(o.find("\x1b[0;93;44m"), std::string::npos);
  // The cursor's row was asked of the terminal.
  EXPECT_NE(o.find("|row=5|"), std::string::npos);
  // The window is a scroll region; its first row is cleared, then (5, 3)
  // is two rows down and four columns right from the window's (1, 1).
  EXPECT_NE(o.find("\x1b[7;16r\x1b[7;1H\x1b[K"), std::string::npos);
  EXPECT_NE(o.find("\x1b[2B\x1b[4CZ"), std::string::npos);
  // A line feed keeps the column: index, not a new line.
  EXPECT_NE(o.find("Z\x1b" "D"), std::string::npos);
  EXPECT_NE(o.find("\u2550"), std::string::npos);
  // At the end colours and the scroll region are reset, the cursor kept.
  EXPECT_NE(o.rfind("\x1b[0m\x1b" "7\x1b[r\x1b" "8"), std::string::npos);
}

TEST(ConsoleTerminal, LongLinesWrapAtColumn80) {
  PtyChild child([] {
    con_puts(std::string(85, 'a').c_str());
    con_printf("|x=%d", con_where_x());
  });
  child.finish();
  EXPECT_NE(child.out.find("|x=6"), std::string::npos) << child.out;
}

TEST(KeyboardTerminal, SpecialKeysReadAsZeroAndScanCode) {
  PtyChild child([] {
    con_kbhit();  // the keyboard mode is set from here on
    con_puts("ready");
    std::string seen;
    for (;;) {
      int k = con_getch();
      seen += std::to_string(k) + " ";
      if (k == key_enter || k == key_end_of_input) break;
    }
    con_puts(("keys " + seen + "end").c_str());
  });
  ASSERT_TRUE(child.read_until("ready"));
  child.send("\x1b[Ax\x1b[15~\x1b[3~\x1bOP\x1b[[A");
  child.send("\x1b");  // a lone Escape: nothing follows for a while
  usleep(200 * 1000);
  child.send("\x1b[1;5D\x1b[99~q\r");
  ASSERT_TRUE(child.read_until("end"));
  child.finish();
  // up, x, F5, delete, F1 (two forms), Escape, ctrl-left, an unknown key, q, Enter.
  EXPECT_NE(child.out.find("keys 0 72 120 0 63 0 83 0 59 0 59 27 0 75 27 113 13 end"), std::string::npos)
      << child.out;
  // Keys were not echoed.
  EXPECT_EQ(child.out.find("x"), std::string::npos);
  EXPECT_TRUE(child.input_restored());
}

TEST(KeyboardTerminal, ModeRestoredOnEveryWayOut) {
  struct {
    const char* what;
    std::function<void()> end;
    int signal;  // 0: exits with `code`
    int code;
  } cases[] = {
      {"normal end", [] { std::exit(0); }, 0, 0},
      {"lib_fatal", [] { lib_fatal(42); }, 0, 42},
      {"Escape at a prompt", [] { if (con_getch() == key_escape) std::exit(0); std::exit(1); }, 0, 0},
      {"SIGTERM", [] { con_getch(); }, SIGTERM, 0},
      {"SIGINT", [] { con_getch(); }, SIGINT, 0},
      {"SIGHUP", [] { con_getch(); }, SIGHUP, 0},
  };
  for (const auto& c : cases) {
    PtyChild child([&] {
      con_set_attr(0x70);
      con_kbhit();
      con_puts("ready");
      c.end();
    });
    ASSERT_TRUE(child.read_until("ready")) << c.what;
    if (c.signal != 0) kill(child.pid, c.signal);
    else child.send("\x1b");
    child.finish();
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(child.wait_status) && WTERMSIG(child.wait_status) == c.signal) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(child.wait_status) && WEXITSTATUS(child.wait_status) == c.code) << c.what;
    }
    EXPECT_TRUE(child.input_restored()) << c.what;
    EXPECT_NE(child.out.rfind("\x1b[0m"), std::string::npos) << c.what;
  }
}
