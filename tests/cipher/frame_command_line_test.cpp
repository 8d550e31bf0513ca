// Zarn's command line: the built program's statuses and usage screen, and
// the parsed options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/zarn.h"
#include "machine/child_process.h"
#include "programs.h"

namespace {

// The tests compare the output with these texts exactly, so each space and leading line break
// counts. The closing line break is not part of them and is added where they are compared.
const std::string title = "\n          Zarn      File Cipher & Sign          v3.3";
const std::string required = "\n  Parameter(s) required ";
const std::string usage =
    "\n                    Zarn                 File Cipher & Sign"
    "\n\n     Usage:"
    "\n   Sign & Cipher          Zarn -sc Infile Receiver Sender"
    "\n   Cipher:                Zarn -c  Infile Receiver Sender"
    "\n   Sign                   Zarn -s  Infile Sender"
    "\n   Decipher & Verify      Zarn     Infile"
    "\n\n   Expand   a Public Key  Zarn -x  Sender"
    "\n   Contract a Public Key  Zarn -n  Sender"
    "\n\n   InFile:                     Input Filename"
    "\n   Output File                 is named InFile.ZAR"
    "\n   Option        -t            use clock for secret seed"
    "\n   Option        -b            binary output not 3to4 expanded"
    "\n   Environment   PIN=...       can replace PIN"
    "\n\n  example: "
    "\n            Zarn -sc  Plain.Txt  Alice Bob"
    "\n\n             Cipher and Sign      Plain.Txt  to give  Plain.Zar"
    "\n            uses   Alice.LUC     Public key"
    "\n            and    Bob.LUV       Private key";

}  // namespace

TEST(ZarnCommandLine, NoArgumentsAsksForParametersThenShowsUsage) {
  ChildResult r = support::run_program(ZARN_EXE, {.env = {"SENDER"}, .merge_stderr = false});
  EXPECT_EQ(r.code(), 2);
  // The line asking for parameters appears only when there are no arguments at all; the table test
  // below requires it to be absent for every other bad command line.
  EXPECT_EQ(r.output, title + required + usage + "\n");
}

// Runs the built program once per row. Two rows with f, r and no SENDER show how a leading slash
// is read: /SC means sign and cipher, lacks a sender and is refused, while /s/c is accepted and so
// cannot have been taken for the same switches. After a dash a slash does no harm, as -s/c shows.
TEST(ZarnCommandLine, ValidityAndExitStatus) {
  TempDir t;
  struct {
    std::vector<std::string> args;
    std::string sender;  // "" leaves SENDER unset
    bool valid;
  } cases[] = {
      {{"-sc", "file", "bob"}, "", false},       // no sender
      {{"-sc", "file", "bob"}, "ALICE", true},
      {{"-sc", "file", "bob", "carol"}, "", true},
      {{"-sc", "file"}, "ALICE", false},         // no receiver
      {{"-s", "file", "bob"}, "", true},         // signs as BOB
      {{"-s", "file"}, "", false},
      {{"-s"}, "", false},
      {{"-c", "file"}, "", true},                // cipher only checks nothing
      {{"a", "b", "c", "d"}, "", false},         // a fourth name
      {{"-sc", "a", "b", "c", "d"}, "X", false},
      {{"-xn", "key"}, "", true},
      {{"-q", "-o"}, "", true},                  // unknown letters change nothing
      {{"/SC", "f", "r", "s"}, "", true},
      {{"-s/c", "f", "r"}, "S", true},
      {{"/SC", "f", "r"}, "", false},
      {{"/tmp/plain.zar"}, "", true},            // an absolute path is a name
      {{"/s/c", "f", "r"}, "", true},            // ... and so is this: decipher f
  };
  for (const auto& c : cases) {
    // A bare name in the environment list removes the variable, so a SENDER set where the tests
    // are run cannot make a row without a sender valid.
    std::string env = c.sender.empty() ? "SENDER" : "SENDER=" + c.sender;
    ChildResult r = support::run_program(ZARN_EXE, {.args = c.args, .cwd = t.path(), .env = {env, "PATH="}, .merge_stderr = false});
    std::string what = ::testing::PrintToString(c.args) + " SENDER=" + c.sender;
    ASSERT_TRUE(r.exited()) << what;
    // A reverse search limited to position 0 finds the title only at the very start of the output.
    EXPECT_EQ(r.output.rfind(title, 0), 0u) << what;
    EXPECT_EQ(r.output.find(required), std::string::npos) << what;
    if (c.valid) {
      // The test creates none of the input files, so a valid row is not expected to succeed. It
      // must only end with some status other than 2 and without the usage screen.
      EXPECT_NE(r.code(), 2) << what;
      EXPECT_EQ(r.output.find("Usage:"), std::string::npos) << what;
    } else {
      EXPECT_EQ(r.code(), 2) << what;
      EXPECT_EQ(r.output, title + usage + "\n") << what;
    }
  }
}

namespace {

// Parses in this process with SENDER set as given ("" unsets it).
bool parse(std::vector<std::string> args, const char* sender = "") {
  if (*sender) setenv("SENDER", sender, 1);
  else unsetenv("SENDER");
  // The pointers lead to the strings of args, which is a copy, so changes made in place would not
  // reach the caller's table. No null pointer ends the list; the parser has to stop at the count.
  std::vector<char*> argv;
  static char program[] = "Zarn";
  argv.push_back(program);
  for (std::string& a : args) argv.push_back(a.data());
  bool valid = parse_command_line(static_cast<int>(argv.size()), argv.data());
  // Clears the variable again so that one test's sender does not reach the next.
  unsetenv("SENDER");
  return valid;
}

}  // namespace

// The rows fix which sender wins. A third name comes first and is put in capitals, then SENDER
// with its letters unchanged, and when only signing the second name serves as a last resort: -s
// file bob gives BOB, alice with SENDER=alice, and CAROL once Carol is added.
TEST(ZarnOptions, NamesAndSender) {
  struct {
    std::vector<std::string> args;
    const char* sender_env;
    const char *input, *receiver, *sender;
  } cases[] = {
      {{"-s", "file", "bob"}, "", "FILE", "BOB", "BOB"},
      {{"-s", "file", "bob"}, "alice", "FILE", "BOB", "alice"},  // SENDER as it stands
      {{"-s", "file", "bob", "Carol"}, "alice", "FILE", "BOB", "CAROL"},
      {{"-sc", "Plain.Txt", "Alice", "Bob"}, "", "PLAIN.TXT", "ALICE", "BOB"},
      {{"file", "-c", "alice"}, "", "FILE", "ALICE", ""},        // any order
      {{"/home/u/plain.txt"}, "", "/HOME/U/PLAIN.TXT", "", ""},
  };
  for (const auto& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    ASSERT_TRUE(parse(c.args, c.sender_env)) << what;
    EXPECT_STREQ(options.input_name, c.input) << what;
    EXPECT_STREQ(options.receiver, c.receiver) << what;
    EXPECT_STREQ(options.sender, c.sender) << what;
  }
}

TEST(ZarnOptions, NamesAndSenderAreCutTo66Characters) {
  std::string long_name(80, 'k');
  // The 73 characters are cut inside the run of s, so neither XYZ nor the last four s may remain.
  // The missing capitals show that SENDER is cut but not converted.
  std::string long_sender = std::string(70, 's') + "XYZ";
  ASSERT_TRUE(parse({"-c", long_name, long_name}, long_sender.c_str()));
  EXPECT_EQ(std::string(options.input_name), std::string(66, 'K'));
  EXPECT_EQ(std::string(options.receiver), std::string(66, 'K'));
  EXPECT_EQ(std::string(options.sender), std::string(66, 's'));
}

TEST(ZarnOptions, SwitchLetters) {
  ASSERT_TRUE(parse({"f"}));
  EXPECT_FALSE(options.cipher || options.sign || options.wait_at_end);
  // These two are on by default and their letters B and T switch them off, unlike the other
  // switches, which turn something on.
  EXPECT_TRUE(options.armour && options.key_timing);
  EXPECT_EQ(options.convert, Convert::none);
  EXPECT_STREQ(options.algorithm, "LUC");

  ASSERT_TRUE(parse({"-bt", "/w", "-r", "f"}));
  EXPECT_FALSE(options.armour || options.key_timing);
  EXPECT_TRUE(options.wait_at_end);
  EXPECT_STREQ(options.algorithm, "RSA");

  ASSERT_TRUE(parse({"-xn", "key"}));
  EXPECT_EQ(options.convert, Convert::contract);  // N wins over X
  // X alone gives expand straight after a parse that gave contract, so each parse has to start
  // again from the defaults.
  ASSERT_TRUE(parse({"-X", "key"}));
  EXPECT_EQ(options.convert, Convert::expand);
  // A letter beyond the 66 characters of a switch argument does not count.
  ASSERT_TRUE(parse({std::string("-").append(64, 'q') + "c", "f"}));
  // The dash and 64 q make 65 characters, so c is the 66th and still counts. With one more q it is
  // the 67th and is dropped, and cipher must also fall back from the true left by this parse.
  EXPECT_TRUE(options.cipher);
  ASSERT_TRUE(parse({std::string("-").append(65, 'q') + "c", "f"}));
  EXPECT_FALSE(options.cipher);
}
