// Zarn on a pseudo-terminal: the title's colours, the usage screen's moves,
// and a terminal left as it was found.
#include <gtest/gtest.h>

#include <string>

#include "support/pty.h"
#include "programs.h"

namespace {

// A program on an 80x25 terminal with no TERM, the terminal kept open after
// it ends so that its modes can be read.
support::PtyOptions plain_terminal() {
  support::PtyOptions o;
  o.env = {"TERM"};
  o.keep_slave = true;
  return o;
}

struct PtyChild : support::PtyProcess {
  PtyChild(const std::string& program, const std::vector<std::string>& args)
      : PtyProcess(program, args, plain_terminal()) {}
};

}  // namespace

TEST(ZarnTerminal, TitleColoursAndUsageOnATerminal) {
  PtyChild zarn(ZARN_EXE, {});
  zarn.finish();
  ASSERT_TRUE(WIFEXITED(zarn.wait_status()));
  EXPECT_EQ(WEXITSTATUS(zarn.wait_status()), 2);
  const std::string& o = zarn.output();
  // 0x34 red on cyan for the title, cleared to the end of its line, then
  // 0x70 black on light grey.
  EXPECT_NE(o.find("\x1b[0;31;46m\x1b" "D\r          Zarn      File Cipher & Sign          v3.3\x1b[K\x1b[0;30;47m"),
            std::string::npos)
      << o;
  // A usage line at column 4: a line feed that keeps the column (after
  // "     Usage:", column 12), then eight columns back.
  EXPECT_NE(o.find("Usage:\x1b" "D\x1b[8DSign & Cipher"), std::string::npos);
  // The end: the prompt on a fresh line, colours reset.
  EXPECT_NE(o.find("Private key\r\r\n\x1b[0m"), std::string::npos);
  EXPECT_TRUE(zarn.input_restored());
}

// TERM=dumb: a terminal that takes no escape sequences gets the texts as
// they stand, as a log does.
TEST(ZarnTerminal, DumbTerminalGetsPlainText) {
  PtyChild zarn("/usr/bin/env", {"TERM=dumb", ZARN_EXE});
  zarn.finish();
  ASSERT_TRUE(WIFEXITED(zarn.wait_status()));
  EXPECT_EQ(WEXITSTATUS(zarn.wait_status()), 2);
  EXPECT_EQ(zarn.output().find('\x1b'), std::string::npos) << zarn.output();
  EXPECT_NE(zarn.output().find("Zarn      File Cipher & Sign          v3.3"), std::string::npos) << zarn.output();
  EXPECT_TRUE(zarn.input_restored());
}
