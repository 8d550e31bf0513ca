// The console and keyboard on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "cryptolib/machine/machine.h"
#include "support/pty.h"

namespace {

// Test code with a fresh console on an 80x25 terminal with no TERM, the
// terminal kept open after the child ends so that its modes can be read.
support::PtyOptions console_terminal() {
  support::PtyOptions o;
  o.env = {"TERM"};
  o.keep_slave = true;
  return o;
}

struct PtyChild : support::PtyProcess {
  explicit PtyChild(const std::function<void()>& body)
      : PtyProcess(
            [&body] {
              con_detect();
              body();
            },
            console_terminal()) {}
};

}  // namespace

// The test terminal itself: each cursor query is answered once, also when
// it arrives in two writes, and is not part of the output.
TEST(TestTerminal, AnswersEachCursorQueryOnceAndKeepsItOutOfTheOutput) {
  support::PtyOptions options;
  options.keep_slave = true;
  support::PtyProcess child(
      [] {
        termios raw{};
        tcgetattr(STDIN_FILENO, &raw);
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        std::string seen;
        for (int round = 0; round < 2; ++round) {
          if (write(STDOUT_FILENO, "\x1b[6", 3) != 3) std::exit(3);
          usleep(100 * 1000);  // the rest of the query comes in a read of its own
          if (write(STDOUT_FILENO, "n", 1) != 1) std::exit(3);
          for (char c = 0; c != 'R';) {
            pollfd p = {STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0 || read(STDIN_FILENO, &c, 1) != 1) std::exit(4);
            seen += c == '\x1b' ? '^' : c;
          }
        }
        // Nothing more than the two answers was typed.
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        seen += poll(&p, 1, 300) == 0 ? " only" : " more";
        if (write(STDOUT_FILENO, seen.data(), seen.size()) < 0) std::exit(3);
      },
      options);
  EXPECT_EQ(child.finish(), 0) << child.output();
  EXPECT_EQ(child.output(), "^[5;1R^[5;1R only");
}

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
  ASSERT_TRUE(WIFEXITED(child.wait_status()));
  const std::string& o = child.output();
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
  EXPECT_NE(child.output().find("|x=6"), std::string::npos) << child.output();
}

// Whether `text` is well-formed UTF-8 (RFC 3629).
bool is_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, n = text.size(); i < n;) {
    size_t length = s[i] < 0x80 ? 1 : s[i] >= 0xC2 && s[i] <= 0xDF ? 2 : s[i] >= 0xE0 && s[i] <= 0xEF ? 3
                                    : s[i] >= 0xF0 && s[i] <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > n) return false;
    for (size_t k = 1; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(ConsoleTerminal, ACharacterOfSeveralBytesWrapsAsOneCell) {
  PtyChild child([] {
    con_puts((std::string(79, 'a') + "\u2550\u2550").c_str());
    con_putc('\xCD');
    con_printf("|x=%d", con_where_x());
  });
  child.finish();
  EXPECT_TRUE(is_utf8(child.output())) << child.output();
  // The 80th cell is the first box character, whole; the wrap follows it.
  EXPECT_NE(child.output().find(std::string(79, 'a') + "\u2550\r\x1b" "D\u2550\u2550|x=3"), std::string::npos) << child.output();
}

TEST(ConsoleTerminal, TheFirstClearKeepsTheScreenInTheScrollback) {
  PtyChild child([] {
    con_window(1, 2, 80, 25);  // the terminal answers: cursor on row 5
    con_puts("a");
    con_goto(1, 10);
    con_puts("b");
    con_goto(1, 3);
  });
  child.finish();
  // Down to the last row, then five line feeds there: rows 1-5 scroll up
  // into the scrollback before the window is set.
  EXPECT_EQ(child.output().find("\x1b[20B\x1b" "D\x1b" "D\x1b" "D\x1b" "D\x1b" "D\x1b[2;25r"), 0u) << child.output();
  // At the end the region is the whole screen again and the cursor goes
  // below the lowest line written (window row 10: screen row 11; the
  // cursor is on screen row 4).
  EXPECT_NE(child.output().find("\x1b" "7\x1b[r\x1b" "8\x1b[7B\r"), std::string::npos) << child.output();
}

// The screen is the terminal's: a window down to row 25 reaches its last
// row, a change of size is followed, and on a narrow screen an item placed
// beyond the last column starts the next line.
TEST(ConsoleTerminal, TheScreenFollowsTheTerminalsSize) {
  PtyChild child([] {
    winsize tall = {40, 100, 0, 0};
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &tall);
    con_detect();
    con_window(1, 12, 80, 25);
    con_puts("|");
    winsize narrow = {20, 60, 0, 0};
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &narrow);  // the terminal tells the program
    con_puts("a");
    con_goto(70, 1);
    con_puts("b");
    con_printf("|x=%d y=%d", con_where_x(), con_where_y());
  });
  child.finish();
  EXPECT_NE(child.output().find("\x1b[12;40r"), std::string::npos) << child.output();
  EXPECT_NE(child.output().find("|\x1b" "7\x1b[12;20r\x1b" "8a"), std::string::npos) << child.output();
  EXPECT_NE(child.output().find("a\x1b[2D\x1b" "Db|x=2 y=2"), std::string::npos) << child.output();
}

TEST(ConsoleTerminal, NoColorWritesNoColourEscape) {
  setenv("NO_COLOR", "1", 1);
  PtyChild child([] {
    con_set_attr(0x34);
    con_normal_video();
    con_puts("T");
    con_goto(5, 1);
    con_puts("U");
  });
  unsetenv("NO_COLOR");
  child.finish();
  EXPECT_EQ(child.output().find("m"), std::string::npos) << child.output();
  EXPECT_NE(child.output().find("T\x1b[4A\x1b[3CU"), std::string::npos) << child.output();
}

// With standard output in a file, a prompt goes to the terminal that the
// keys come from; the other texts to the file.
TEST(ConsoleTerminal, PromptsGoToTheTerminalOfTheKeys) {
  char path[] = "/tmp/console-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  PtyChild child([&] {
    dup2(fd, STDOUT_FILENO);
    con_detect();
    con_puts("\n\r before");
    con_prompt_begin();
    con_puts("\n\r Enter PIN : ");
    con_putc('#');
    con_putc('#');
    con_rub_out();
    con_prompt_end();
    con_puts("\n\r after");
  });
  child.finish();
  std::string log(4096, '\0');
  log.resize(static_cast<size_t>(pread(fd, log.data(), log.size(), 0)));
  close(fd);
  unlink(path);
  EXPECT_EQ(log, "\n before\n after\n");
  EXPECT_NE(child.output().find(" Enter PIN : ##\b \b"), std::string::npos) << child.output();
  EXPECT_EQ(child.output().find("before"), std::string::npos) << child.output();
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
  ASSERT_TRUE(child.wait_for("ready"));
  child.send("\x1b[Ax\x1b[15~\x1b[3~\x1bOP\x1b[[A");
  child.send("\x1b");  // a lone Escape: nothing follows for a while
  usleep(200 * 1000);
  child.send("\x1b[1;5D\x1b[99~q\x7f\x13\r");
  ASSERT_TRUE(child.wait_for("end"));
  child.finish();
  // up, x, F5, delete, F1 (two forms), Escape, ctrl-left, an unknown key, q,
  // backspace, ctrl-S, Enter.
  EXPECT_NE(child.output().find("keys 0 72 120 0 63 0 83 0 59 0 59 27 0 75 27 113 8 19 13 end"), std::string::npos)
      << child.output();
  // Keys were not echoed.
  EXPECT_EQ(child.output().find("x"), std::string::npos);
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
    ASSERT_TRUE(child.wait_for("ready")) << c.what;
    if (c.signal != 0) child.signal(c.signal);
    else child.send("\x1b");
    child.finish();
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(child.wait_status()) && WTERMSIG(child.wait_status()) == c.signal) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(child.wait_status()) && WEXITSTATUS(child.wait_status()) == c.code) << c.what;
    }
    EXPECT_TRUE(child.input_restored()) << c.what;
    EXPECT_NE(child.output().rfind("\x1b[0m"), std::string::npos) << c.what;
  }
}
