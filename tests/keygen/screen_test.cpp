// Both programs as a user meets them: on terminals of 80, 60 and 132
// columns, with NO_COLOR, with standard output in a pipe or a file while the
// keys come from the terminal, and typing PINs with slips.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "keygen/morvet_runner.h"
#include "support/pty.h"
#include "support/run.h"

using namespace morvet_test;

namespace {

// The offset of the first byte that is not part of well-formed UTF-8
// (RFC 3629), or npos.
size_t first_bad_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else return i;
    if (i + length > n) return i;
    if (length > 1 && (s[i + 1] < low || s[i + 1] > high)) return i;
    for (size_t k = 2; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string::npos;
}

void copy_fixture(const TempDir& dir, const std::string& name) {
  write_file(dir / name, read_file(std::string(TEST_DATA_DIR) + "/fixtures/" + name));
}

// A program in a pseudo-terminal of `columns` x 25 in `dir`.
support::PtyOptions screen_options(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env,
                                   unsigned short columns, const std::string& stdout_file) {
  support::PtyOptions o;
  o.columns = columns;
  o.cwd = dir.path();
  o.stdout_file = stdout_file;
  for (const auto& [name, value] : env) o.env.push_back(name + "=" + value);
  return o;
}

struct ScreenRun : support::PtyProcess {
  ScreenRun(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
      const std::vector<std::pair<std::string, std::string>>& env = {}, unsigned short columns = 80,
      const std::string& stdout_file = "")
      : PtyProcess(program, args, screen_options(dir, env, columns, stdout_file)) {}
};

// A program with standard output and error in a pipe and standard input
// empty; its output.
std::string run_piped(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& env, int& status) {
  support::RunSpec spec;
  spec.args = args;
  spec.cwd = dir.path();
  spec.env = {"PIN", "TERM=xterm"};
  for (const auto& [name, value] : env) spec.env.push_back(name + "=" + value);
  const support::RunResult r = support::run_program(program, spec);
  status = r.status();
  return r.output;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_text(const std::string& path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// A comment of code page 437 bytes (0x82 e-acute, 0xE9 Theta, 0xC4 a box
// line) and of UTF-8 (e-acute, a box line), as Morvet stores it, and as it
// must appear.
const std::string mixed_comment = "\x82t\xE9 caf\xC3\xA9 \xC4\xE2\x94\x80";
const std::string mixed_shown = "\u00E9t\u0398 caf\u00E9 \u2500\u2500";

TEST(Screen, EverythingWrittenIsUtf8AtEveryWidth) {
  for (const unsigned short columns : {80, 60, 132}) {
    SCOPED_TRACE(columns);
    TempDir dir;
    // The shown search writes lines of box characters that wrap at the
    // screen's edge.
    ScreenRun gen(MORVET_EXE, {"g", "key", "/s", "/k384", "/c" + mixed_comment}, dir, {}, columns);
    ASSERT_TRUE(gen.wait_for("Enter secret seed")) << gen.output();
    gen.send("1F\r");
    ASSERT_EQ(gen.status(), 0) << gen.output();
    EXPECT_EQ(first_bad_utf8(gen.output()), std::string::npos) << gen.output();
    // The title's version is one item: on a narrow screen it moves to the
    // next line whole.
    EXPECT_NE(gen.output().find("v3.11"), std::string::npos) << gen.output();
    EXPECT_NE(gen.output().find(mixed_shown), std::string::npos) << gen.output();

    ScreenRun show(MORVET_EXE, {"d", "key"}, dir, {}, columns);
    ASSERT_EQ(show.status(), 0) << show.output();
    EXPECT_EQ(first_bad_utf8(show.output()), std::string::npos) << show.output();
    EXPECT_NE(show.output().find("Comments " + mixed_shown), std::string::npos) << show.output();

    for (const char* name : {"ALICE.LUC", "BOB.LUC", "BOB.LUV", "MSG1.TXT"}) copy_fixture(dir, name);
    ScreenRun zarn(ZARN_EXE, {"-sct", "MSG1.TXT", "ALICE", "BOB"}, dir, {{"PIN", "bobpin12"}}, columns);
    ASSERT_EQ(zarn.status(), 0) << zarn.output();
    EXPECT_EQ(first_bad_utf8(zarn.output()), std::string::npos) << zarn.output();
    // The placed items of the file pass stand whole, on a narrow screen too.
    EXPECT_NE(zarn.output().find("single DES"), std::string::npos) << zarn.output();
    EXPECT_TRUE(std::regex_search(zarn.output(), std::regex("[0-9]+ msec"))) << zarn.output();
  }
}

TEST(Screen, NoColorDropsEveryColourEscapeAndKeepsTheMoves) {
  const std::regex colour("\x1b\\[[0-9;]*m");
  for (const char* value : {"1", ""}) {
    SCOPED_TRACE(value);
    TempDir dir;
    ScreenRun gen(MORVET_EXE, {"g", "key", "/h", "/k256"}, dir, {{"NO_COLOR", value}});
    ASSERT_EQ(gen.status(), 0) << gen.output();
    const bool coloured = std::regex_search(gen.output(), colour);
    EXPECT_EQ(coloured, *value == '\0') << gen.output();
    EXPECT_NE(gen.output().find("\x1b[7;16r"), std::string::npos) << gen.output();  // the window
  }
}

// In a pipe each line comes once, in order, with no carriage return, no
// escape and nothing written over.
TEST(Screen, PipeLogReadsLineByLine) {
  TempDir dir;
  for (const char* name : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "MSG1.TXT"}) copy_fixture(dir, name);
  int status = -1;
  std::string log = run_piped(ZARN_EXE, {"-x", "alice"}, dir, {}, status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{
                               "",
                               "          Zarn      File Cipher & Sign          v3.3",
                               " ALICE.LUC Public key 512 bits",
                           }));

  // A name goes through the same conversion as the program's texts.
  write_file(dir / "K\xE9.LUC", read_file(dir / "ALICE.LUC"));
  write_file(dir / "CAF\xC3\xA9.LUC", read_file(dir / "ALICE.LUC"));
  for (const auto& [name, shown] : {std::pair<std::string, std::string>{"k\xE9", " K\u0398.LUC Public key 512 bits"},
                                    {"caf\xC3\xA9", " CAF\u00E9.LUC Public key 512 bits"}}) {
    log = run_piped(ZARN_EXE, {"-x", name}, dir, {}, status);
    EXPECT_EQ(status, 0) << log;
    ASSERT_EQ(lines_of(log).size(), 3u) << log;
    EXPECT_EQ(lines_of(log)[2], shown);
  }

  log = run_piped(ZARN_EXE, {"-sct", "MSG1.TXT", "ALICE", "BOB"}, dir, {{"PIN", "bobpin12"}}, status);
  EXPECT_EQ(status, 0) << log;
  std::vector<std::string> lines = lines_of(log);
  ASSERT_EQ(lines.size(), 6u) << log;
  EXPECT_EQ(lines[2], " Cipher MSG1.TXT ");
  EXPECT_EQ(lines[3], " ALICE.LUC Public key 512 bits");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(" Bytes read : {36}single DES 33 +[0-9]+ msec"))) << lines[4];
  EXPECT_EQ(lines[5], " Signing..");

  log = run_piped(ZARN_EXE, {"MSG1"}, dir, {{"PIN", "7316"}}, status);
  EXPECT_EQ(status, 0) << log;
  lines = lines_of(log);
  ASSERT_GE(lines.size(), 6u) << log;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 4),
            (std::vector<std::string>{" DeCipher MSG1.ZAR ", " Deciphering.."}));
  EXPECT_EQ(lines[4], " BOB.LUC Public key 512 bits");

  log = run_piped(MORVET_EXE, {"g", "key", "/h", "/k256"}, dir, {}, status);
  EXPECT_EQ(status, 0) << log;
  lines = lines_of(log);
  ASSERT_GE(lines.size(), 6u) << log;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"                        Morvet   C                      v3.11",
                                      "                  LUC key generation keysize 256 bits ",
                                      "                  Public  Key File = KEY.LUC",
                                      "                  Private Key File = KEY.LUV",
                                      "                  A key of 256 bits cannot carry a triple-DES session key ",
                                      "*"}));
  for (const std::string& text : {log}) {
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\b'), std::string::npos);
  }
}

// Standard output in a file, standard input the terminal: the PIN prompt,
// its echo and the keystroke entry appear on the terminal, the rest in the
// file.
TEST(Screen, PromptsGoToTheTerminalWhenOutputIsRedirected) {
  TempDir dir;
  for (const char* name : {"ALICE.LUC", "BOB.LUC", "BOB.LUV", "MSG1.TXT"}) copy_fixture(dir, name);
  const std::string log_path = dir / "log.txt";
  ScreenRun zarn(ZARN_EXE, {"-sc", "MSG1.TXT", "ALICE", "BOB"}, dir, {}, 80, log_path);
  ASSERT_TRUE(zarn.wait_for("Enter PIN for BOB: ")) << zarn.output();
  zarn.send("bobpin12\r");
  ASSERT_TRUE(zarn.wait_for("Strike any Key")) << zarn.output();
  zarn.send("\r");
  ASSERT_EQ(zarn.status(), 0) << zarn.output();
  EXPECT_NE(zarn.output().find("########"), std::string::npos) << zarn.output();
  EXPECT_EQ(zarn.output().find("Bytes read"), std::string::npos) << zarn.output();
  const std::string log = read_text(log_path);
  EXPECT_EQ(log.find("Enter PIN"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bytes entered"), std::string::npos) << log;
  EXPECT_EQ(log.find('#'), std::string::npos) << log;
  EXPECT_NE(log.find(" Cipher MSG1.TXT \n ALICE.LUC Public key 512 bits\n Bytes read : "), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;

  // Morvet's PIN prompts and seed entry likewise.
  ScreenRun gen(MORVET_EXE, {"g", "key", "/ps", "/k256"}, dir, {}, 80, log_path);
  ASSERT_TRUE(gen.wait_for("Enter PIN : ")) << gen.output();
  gen.send("pin12345\r");
  ASSERT_TRUE(gen.wait_for("Enter PIN again : ")) << gen.output();
  gen.send("pin12345\r");
  ASSERT_TRUE(gen.wait_for("Enter secret seed")) << gen.output();
  gen.send("abc\r");
  ASSERT_EQ(gen.status(), 0) << gen.output();
  const std::string morvet_log = read_text(log_path);
  EXPECT_EQ(morvet_log.find("Enter"), std::string::npos) << morvet_log;
  EXPECT_NE(morvet_log.find("                  Private Key File = KEY.LUV\n"), std::string::npos) << morvet_log;
  EXPECT_NE(morvet_log.find("\n DES encrypted keys \n p "), std::string::npos) << morvet_log;
  EXPECT_EQ(gen.output().find("DES encrypted keys"), std::string::npos) << gen.output();
}

// At a terminal the backspace key (DEL, or ^H) takes back the last
// character at both programs' PIN prompts, and Morvet starts over when the
// second entry differs.
TEST(Screen, BackspaceAndMismatchAtThePinPrompts) {
  TempDir dir;
  ScreenRun gen(MORVET_EXE, {"g", "key", "/ps", "/k256"}, dir);
  ASSERT_TRUE(gen.wait_for("Enter PIN : ")) << gen.output();
  gen.send("pin1x\x7f" "2345\r");
  ASSERT_TRUE(gen.wait_for("Enter PIN again : ")) << gen.output();
  gen.send("pin12346\r");
  ASSERT_TRUE(gen.wait_for("PINs differ")) << gen.output();
  const size_t again = gen.output().size();
  ASSERT_TRUE(gen.wait_for("Enter PIN : ")) << gen.output();
  gen.send("pin12345\r");
  ASSERT_TRUE(gen.wait_for("Enter PIN again : ")) << gen.output();
  gen.send("pin123x\b45\r");
  ASSERT_TRUE(gen.wait_for("Enter secret seed")) << gen.output();
  gen.send("abc\r");
  ASSERT_EQ(gen.status(), 0) << gen.output();
  EXPECT_NE(gen.output().find("#####\b \b"), std::string::npos) << gen.output();
  EXPECT_GT(gen.output().find("Enter PIN : ", again), again);
  const auto priv = unprotect(split_records(read_file(dir / "KEY.LUV")), "pin12345");
  ASSERT_EQ(priv.size(), 10u);
  Mpz n;
  mpz_mul(n.v, Mpz(priv[0]).v, Mpz(priv[1]).v);
  Bytes low = n.bytes();
  low.resize(5);
  EXPECT_EQ(low, priv[8]);

  for (const char* name : {"BOB.LUV", "MSG1.TXT"}) copy_fixture(dir, name);
  ScreenRun zarn(ZARN_EXE, {"-st", "MSG1.TXT", "BOB"}, dir);
  ASSERT_TRUE(zarn.wait_for("Enter PIN for BOB: ")) << zarn.output();
  zarn.send("bobpix\x7f\x7fin12\r");
  EXPECT_EQ(zarn.status(), 0) << zarn.output();
}

}  // namespace
