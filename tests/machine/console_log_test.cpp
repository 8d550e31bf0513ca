// Console output when standard output is not a terminal: a plain log.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cryptolib/machine/machine.h"
#include "machine/child_process.h"

// Columns follow characters shown, not bytes. In the control character case 15 columns precede the
// first tab, so it adds one space to reach column 17, and the next adds seven to reach 25. In the
// UTF-8 case 19 characters are shown, so x reads 20.
TEST(ConsoleLog, RendersTextsMovesAsSpaces) {
  struct {
    const char* what;
    std::function<void()> body;
    std::string expected;
  } cases[] = {
      {"move right on the line", [] { con_puts("ab"); con_goto(5, con_where_y()); con_puts("c"); }, "ab  c"},
      {"a line feed starts the log's column at 1",
       [] { con_puts("abc\n"); con_goto(4, con_where_y()); con_puts("A"); }, "abc\n   A"},
      {"move left shows as one space", [] { con_puts("abcdef"); con_goto(2, con_where_y()); con_puts("x"); }, "abcdef x"},
      {"move to another row starts a new line", [] { con_puts("ab"); con_goto(10, 5); con_puts("x"); }, "ab\nx"},
      {"colours, clears and windows dropped",
       [] {
         con_set_attr(0x34);
         con_puts("\n x");
         con_clear_eol();
         // The window and the clear leave only a line break in the log: the cursor goes to the
         // window's first row, so y starts a new line.
         con_window(1, 7, 80, 16);
         con_clear_screen();
         con_set_attr(0x70);
         con_normal_video();
         con_puts("y");
       },
       "\n x\ny"},
      {"the progress line of a file pass",
       [] {
         con_puts("\n Bytes read : ");
         // The position is saved before the jump to column 50, because the count is written back
         // here, at column 15.
         int x = con_where_x(), y = con_where_y();
         con_clear_eol();
         con_goto(50, y);
         con_puts("single DES");
         con_goto(x, y);
         con_printf("%lu  ", 1234ul);
         // The log measures a move from the end of its own line. The cursor stands at column 21,
         // but the log has already written 66 columns, so column 61 lies behind it and the move
         // shows as one space. With the two spaces after 1234 that makes three.
         con_goto(61, con_where_y());
         con_printf("%lu msec", 5ul);
       },
       "\n Bytes read : " + std::string(35, ' ') + "single DES 1234   5 msec"},
      {"control characters of a name are shown, not obeyed",
       [] { con_printf("\n name %s|\ta\tb", "A\x1b[2J\x7f\x01Z"); }, "\n name A?[2J??Z| a       b"},
      {"a log's line does not wrap", [] { con_puts(std::string(85, 'a').c_str()); con_goto(90, con_where_y()); con_puts("b"); },
       std::string(85, 'a') + "b"},
      {"well-formed UTF-8 passes, other high bytes are code page 437, C1 controls are shown",
       [] { con_puts("caf\xC3\xA9 \x82\xE9 \xC2\x9B[2J \xED\xA0\x80 \xE2\x95"); con_printf("|x=%d", con_where_x()); },
       "caf\u00E9 \u00E9\u0398 ?[2J \u03C6\u00E1\u00C7 \u0393\u00F2|x=20"},
      {"a carriage return after text starts a new line", [] { con_puts("title\r key\n\r\rnext"); },
       "title\n key\nnext"},
      {"backspaces are dropped; a character rewritten over itself shows once",
       [] { con_puts("*\b*\b*\b 512\b\b\b\b 384"); }, "* 512 384"},
      {"code page 437 box characters as UTF-8",
       [] { con_putc('s'); con_putc('\xCD'); con_putc('\xD8'); con_putc('\xB9'); con_putc('p'); con_putc('\b'); },
       "s\u2550\u256A\u2563p"},
  };
  for (const auto& c : cases) {
    // A child for each case gives it a fresh cursor and colours, so no case depends on the one
    // before.
    ChildResult r = run_in_child(c.body);
    EXPECT_EQ(r.code(), 0) << c.what;
    EXPECT_EQ(r.output, c.expected) << c.what;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << c.what;
  }
}

// Three characters leave x at 4, and two line feeds lead from row 1 to row 3. The window then
// restarts the count at 1, and as it spans screen rows 7 to 16, its last row is 10.
TEST(ConsoleLog, TracksTheCursorInWindowCoordinates) {
  ChildResult r = run_in_child([] {
    EXPECT_FALSE(con_is_terminal());
    con_puts("abc");
    int x1 = con_where_x();
    con_puts("\n\n");
    int y1 = con_where_y();
    con_window(1, 7, 80, 16);
    int y2 = con_where_y();
    for (int i = 0; i < 30; ++i) con_puts("\n");
    int y3 = con_where_y();  // stays on the window's last row
    con_printf("|%d %d %d %d", x1, y1, y2, y3);
  });
  ASSERT_EQ(r.code(), 0);
  EXPECT_NE(r.output.find("|4 3 1 10"), std::string::npos) << r.output;
}

TEST(KeyboardNotTerminal, BytesAreKeysAndTheEndIsFinal) {
  ChildResult r = run_in_child(
      [] {
        std::string seen;
        seen += con_kbhit() ? "hit " : "none ";
        // Seven reads for five input bytes: the last two show that the end of input is reported
        // again on a repeated read.
        for (int i = 0; i < 7; ++i) seen += std::to_string(con_getch()) + " ";
        seen += con_kbhit() ? "hit" : "none";
        con_puts(seen.c_str());
      },
      "a\n\x1b[A");
  ASSERT_EQ(r.code(), 0);
  // Escape sequences are not special off a terminal; a line feed reads as 13.
  EXPECT_EQ(r.output, "hit 97 13 27 91 65 -1 -1 none");
}

TEST(KeyboardNotTerminal, EmptyInput) {
  ChildResult r = run_in_child([] {
    std::string seen = con_kbhit() ? "hit " : "none ";
    // The order in which the two reads are evaluated does not matter, as both must return -1.
    seen += std::to_string(con_getch()) + " " + std::to_string(con_getch());
    con_puts(seen.c_str());
  });
  EXPECT_EQ(r.output, "none -1 -1");
}
