// The console and keyboard on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "cryptolib/machine/machine.h"
#include "machine/pty_child.h"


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
  child.send("\x1b[1;5D\x1b[99~q\x7f\x13\r");
  ASSERT_TRUE(child.read_until("end"));
  child.finish();
  // up, x, F5, delete, F1 (two forms), Escape, ctrl-left, an unknown key, q,
  // backspace, ctrl-S, Enter.
  EXPECT_NE(child.out.find("keys 0 72 120 0 63 0 83 0 59 0 59 27 0 75 27 113 8 19 13 end"), std::string::npos)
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
