// Zarn at a keyboard: the PIN prompt, the keystroke session key with its
// two warnings, and the pause at the end, in a real pseudo-terminal.
#include <gtest/gtest.h>

#include "cipher/harness.h"

namespace {

using zt::contains;

struct Scene {
  zt::TempDir dir;
  Scene() {
    zt::install_key(dir, "ALICE", zt::make_key_pair(512, 31));
    zt::install_key(dir, "BOB", zt::make_key_pair(512, 32, "bobpin12"));
    zt::write_file(dir / "PLAIN.TXT", zt::random_bytes(5000, 9) + std::string(1, '\0'));
  }
  // Deciphers PLAIN.ZAR (ALICE has no PIN) and checks the result.
  void check_round_trip() {
    zt::RunResult r = zt::run_zarn(dir.path(), {"PLAIN"}, {{"PIN", ""}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Signature  Verified")) << r.output;
    EXPECT_EQ(zt::read_text(dir / "PLAIN.ZAD"), zt::read_text(dir / "PLAIN.TXT"));
  }
};

// Keys that never repeat the one before, struck `gap_ms` apart.
std::vector<zt::Stroke> strokes(int count, int gap_ms) {
  std::vector<zt::Stroke> v;
  for (int i = 0; i < count; ++i) v.push_back({gap_ms, std::string(1, static_cast<char>('a' + i % 26))});
  return v;
}

TEST(Terminal, PinTypedAtThePrompt) {
  Scene s;
  std::vector<zt::Stroke> typed = {{50, "bobpin12"}, {50, "\r"}};
  zt::RunResult r = zt::run_in_pty(s.dir.path(), {"-st", "PLAIN.TXT", "BOB"}, {}, "Enter PIN", typed);
  EXPECT_EQ(r.status, 0) << r.output;
  // The console renders the line feeds of the prompt its own way on a terminal.
  EXPECT_TRUE(contains(r.output, " Enter PIN for BOB: ########")) << r.output;
  EXPECT_FALSE(contains(r.output, "bobpin12")) << r.output;
  s.check_round_trip();
}

TEST(Terminal, KeystrokeSessionKeys) {
  struct Case {
    int accepted;
    const char* des;
  };
  const Case cases[] = {{8, "single DES"}, {12, "triple DES"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted);
    Scene s;
    std::vector<zt::Stroke> typed = strokes(c.accepted, 330);
    if (c.accepted == 8) {
      // A repeat and a stroke too soon are refused and not counted.
      typed.insert(typed.begin() + 3, {330, std::string(1, 'c')});
      typed.insert(typed.begin() + 5, {40, "x"});
    }
    typed.push_back({330, "\r"});
    zt::RunResult r = zt::run_in_pty(s.dir.path(), {"-sc", "PLAIN.TXT", "ALICE", "BOB"}, {{"PIN", "bobpin12"}},
                                     "Strike any Key", typed);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "  press any keys to load DES key  via Timer,  cr to finish ")) << r.output;
    EXPECT_TRUE(contains(r.output, "  1-8 = DES       9-24 = triple-DES ")) << r.output;
    EXPECT_TRUE(contains(r.output, c.des)) << r.output;
    char count[8];
    std::snprintf(count, sizeof count, "%3d", c.accepted);
    EXPECT_TRUE(contains(r.output, count)) << r.output;
    if (c.accepted == 8) {
      EXPECT_TRUE(contains(r.output, "  use a different key!")) << r.output;
      EXPECT_TRUE(contains(r.output, "  Not so Fast!")) << r.output;
      // Had the two refused strokes counted, ten bytes would give triple DES.
    }
    s.check_round_trip();
  }
}

TEST(Terminal, ThirtyTwoStrokesEndTheEntryByThemselves) {
  Scene s;
  zt::RunResult r = zt::run_in_pty(s.dir.path(), {"-sc", "PLAIN.TXT", "ALICE", "BOB"}, {{"PIN", "bobpin12"}},
                                   "Strike any Key", strokes(32, 300));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, " 32")) << r.output;
  EXPECT_TRUE(contains(r.output, "triple DES")) << r.output;
  s.check_round_trip();
}

TEST(Terminal, PauseAtTheEndEscapeGivesZero) {
  Scene s;
  ASSERT_EQ(zt::run_zarn(s.dir.path(), {"-sct", "PLAIN.TXT", "ALICE", "BOB"}, {{"PIN", "bobpin12"}}).status, 0);
  // Spoil one body character: the signature fails, status 2 ...
  std::string msg = zt::read_text(s.dir / "PLAIN.ZAR");
  size_t body = msg.find("Recipient-ID: ALICE\n\n") + 22;
  msg[body] = msg[body] == 'a' ? 'b' : 'a';
  zt::write_file(s.dir / "PLAIN.ZAR", msg);
  zt::RunResult r = zt::run_in_pty(s.dir.path(), {"-w", "PLAIN"}, {{"PIN", ""}}, "Verified", {{100, "q"}});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(contains(r.output, " NOT ")) << r.output;
  // ... unless Escape answers the pause.
  r = zt::run_in_pty(s.dir.path(), {"-w", "PLAIN"}, {{"PIN", ""}}, "Verified", {{100, "\x1b"}});
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace

namespace {

// Without a terminal the prompt stands as written, and piped keys answer it.
TEST(Terminal, PinPromptInALog) {
  Scene s;
  zt::RunResult r = zt::run_zarn(s.dir.path(), {"-st", "PLAIN.TXT", "BOB"}, {}, "bobpin12\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n Enter PIN for BOB: ########\n Bytes read : ")) << r.output;
  // The end of input ends the entry with what was typed, which does not unlock BOB.
  r = zt::run_zarn(s.dir.path(), {"-st", "PLAIN.TXT", "BOB"}, {}, "bob");
  EXPECT_EQ(r.status, 99) << r.output;
  // The 33rd character ends the entry by itself: the rest is never read.
  r = zt::run_zarn(s.dir.path(), {"-st", "PLAIN.TXT", "BOB"}, {}, std::string(40, 'p') + "\n");
  EXPECT_EQ(r.status, 99) << r.output;
  EXPECT_TRUE(contains(r.output, " Enter PIN for BOB: " + std::string(33, '#') + " PIN or private key invalid"))
      << r.output;
}

}  // namespace
