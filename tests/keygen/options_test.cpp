// The command line of Morvet: the parse itself, and what the built program
// does with the command lines that end before any key work.
#include <gtest/gtest.h>

#include "keygen/morvet.h"
#include "keygen/morvet_runner.h"

using namespace morvet_test;

namespace {

// Checks the key generator's command line at two levels. The KeygenOptions tests call the parser
// in this process and read its result from the global keygen_options. The MorvetProgram tests run
// the built program in a temporary folder and look at its exit status, its output and the files it
// leaves. The two levels can differ: the parser accepts /kabc as a key of 18 bits, while the
// program refuses it with status 1.
struct ParseCase {
  std::vector<std::string> args;  // after the program name
  bool ok;
  // Upper case of the command's first letter, kept even when unknown, as with 'X'; 0 when no
  // command is stored, for example with too few arguments.
  char command;
  const char* key_name;
  int key_bits;
  bool hide, typed_seed, timed_seed, use_pin;
  const char* comment;
};

// Puts a program name in front, so that args[0] arrives as argv[1] like in a real run. The
// pointers borrow from args, which outlives the call.
bool parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"Morvet"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_keygen_arguments(static_cast<int>(argv.size()), argv.data());
}

// A key size is read as a leading number, taken as signed 16 bits and raised to at least 18. So
// 66000 becomes 66000 - 65536 = 464, while 40000 becomes -25536 and then 18. abc also ends at 18,
// and +300x5 stops at the x and gives 300. The last size given wins.
TEST(KeygenOptions, ParseTable) {
  // Letters in one word combine and unknown ones are skipped; c takes the rest of its word as
  // text, so /chps sets no flags. Within a word s wins over r in either order, but a separate
  // later /r replaces /s. A word without / or - fails the parse yet keeps what was read before it,
  // whereas a long word such as --hp leaves the defaults. After -- a name may begin with a dash. A
  // final .luc or .luv is dropped in upper or lower case, unless nothing would remain, as in
  // sub/.luc.
  const ParseCase cases[] = {
      {{}, false, 0, "", 512, false, false, false, false, ""},
      {{"g"}, false, 0, "", 512, false, false, false, false, ""},
      {{"g", "k", "/h", "/h", "/h", "/h", "/h", "/h"}, false, 0, "", 512, false, false, false, false, ""},
      {{"g", "k", "/h", "/h", "/h", "/h", "/h"}, true, 'G', "K", 512, true, false, false, false, ""},
      {{"gen", "MyKey"}, true, 'G', "MYKEY", 512, false, false, false, false, ""},
      {{"Display", "sub/Key"}, true, 'D', "SUB/KEY", 512, false, false, false, false, ""},
      {{"x", "key"}, false, 'X', "", 512, false, false, false, false, ""},
      {{"", "key"}, false, 0, "", 512, false, false, false, false, ""},
      {{"g", "key", "/k100"}, true, 'G', "KEY", 100, false, false, false, false, ""},
      {{"g", "key", "-K1024"}, true, 'G', "KEY", 1024, false, false, false, false, ""},
      {{"g", "key", "/k5"}, true, 'G', "KEY", 18, false, false, false, false, ""},
      {{"g", "key", "/kabc"}, true, 'G', "KEY", 18, false, false, false, false, ""},
      {{"g", "key", "/k-600"}, true, 'G', "KEY", 18, false, false, false, false, ""},
      {{"g", "key", "/k+300x5"}, true, 'G', "KEY", 300, false, false, false, false, ""},
      {{"g", "key", "/k66000"}, true, 'G', "KEY", 464, false, false, false, false, ""},  // wraps at 2^16
      {{"g", "key", "/k40000"}, true, 'G', "KEY", 18, false, false, false, false, ""},  // negative as 16 bits
      {{"g", "key", "/k300", "/k200"}, true, 'G', "KEY", 200, false, false, false, false, ""},
      {{"g", "key", "/rs"}, true, 'G', "KEY", 512, false, true, false, false, ""},
      {{"g", "key", "/sr"}, true, 'G', "KEY", 512, false, true, false, false, ""},
      {{"g", "key", "/s", "/r"}, true, 'G', "KEY", 512, false, false, true, false, ""},
      {{"g", "key", "/hp"}, true, 'G', "KEY", 512, true, false, false, true, ""},
      {{"g", "key", "-xhxsxp"}, true, 'G', "KEY", 512, true, true, false, true, ""},
      {{"g", "key", "/x"}, true, 'G', "KEY", 512, false, false, false, false, ""},
      {{"g", "key", "/"}, true, 'G', "KEY", 512, false, false, false, false, ""},
      {{"g", "key", "/cMixed Case"}, true, 'G', "KEY", 512, false, false, false, false, "Mixed Case"},
      {{"g", "key", "/CMixed Case"}, true, 'G', "KEY", 512, false, false, false, false, "Mixed Case"},
      {{"g", "key", "/cOne", "-cTwo"}, true, 'G', "KEY", 512, false, false, false, false, "Two"},
      {{"g", "key", "/chps"}, true, 'G', "KEY", 512, false, false, false, false, "hps"},
      {{"g", "key", "h"}, false, 'G', "KEY", 512, false, false, false, false, ""},
      {{"d", "key", "h"}, false, 'D', "KEY", 512, false, false, false, false, ""},
      {{"g", "key", "/h", "k100"}, false, 'G', "KEY", 512, true, false, false, false, ""},
      // Long words and names ending in a key file extension.
      {{"g", "key", "--hp"}, false, 0, "", 512, false, false, false, false, ""},
      {{"g", "key", "--help"}, false, 0, "", 512, false, false, false, false, ""},
      {{"g", "--", "-odd"}, true, 'G', "-ODD", 512, false, false, false, false, ""},
      {{"g", "key", "--", "/h"}, false, 'G', "KEY", 512, false, false, false, false, ""},
      {{"g", "seed1.luc"}, true, 'G', "SEED1", 512, false, false, false, false, ""},
      {{"d", "sub.d/Key.Luv"}, true, 'D', "SUB.D/KEY", 512, false, false, false, false, ""},
      {{"g", "keys.luc/k"}, true, 'G', "KEYS.LUC/K", 512, false, false, false, false, ""},
      {{"g", "sub/.luc"}, true, 'G', "SUB/.LUC", 512, false, false, false, false, ""},
  };
  // The rows share one global result, so each parse also has to clear what the row before it set.
  for (const ParseCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE("arguments:" + line);
    EXPECT_EQ(parse(c.args), c.ok);
    const KeygenOptions& o = keygen_options;
    EXPECT_EQ(o.command, c.command);
    if (c.command == 'G' || c.command == 'D') {
      EXPECT_EQ(o.key_name, c.key_name);
    }
    EXPECT_EQ(o.key_bits, c.key_bits);
    EXPECT_EQ(o.hide, c.hide);
    EXPECT_EQ(o.typed_seed, c.typed_seed);
    EXPECT_EQ(o.timed_seed, c.timed_seed);
    EXPECT_EQ(o.use_pin, c.use_pin);
    EXPECT_EQ(o.comment, c.comment);
  }
}

// The parse still succeeds when it cuts the text, so the caller gets no sign of the loss from its
// return value.
TEST(KeygenOptions, CommentIsCutTo119Characters) {
  const std::string text(200, 'x');
  ASSERT_TRUE(parse({"g", "key", "/c" + text}));
  EXPECT_EQ(keygen_options.comment, text.substr(0, 119));
}

// The second command line has no options, so a value left over from the first, such as 100 bits,
// would show up in place of the default.
TEST(KeygenOptions, ParseResetsThePreviousRun) {
  ASSERT_TRUE(parse({"g", "key", "/hps", "/k100", "/cX"}));
  ASSERT_TRUE(parse({"g", "other"}));
  EXPECT_FALSE(keygen_options.hide || keygen_options.typed_seed || keygen_options.use_pin);
  EXPECT_EQ(keygen_options.key_bits, 512);
  EXPECT_EQ(keygen_options.comment, "");
}

// The opening and closing lines of the usage screen. UsageScreenTextExactly spells them out again,
// so a change of wording has to be made in both places.
const char* const usage_first = "        Generate Keys for Luc Digital Signature";
const char* const usage_last = "     eg:    MORVET G MYKEY    - generate MYKEY.LUC and MYKEY.LUV";

TEST(MorvetProgram, UnusableCommandLinesShowTheUsageScreen) {
  TempDir dir;
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"g"},
      {"g", "key", "/h", "/h", "/h", "/h", "/h", "/h"},
      {"x", "key"},
      {"Make", "key"},
      {"g", "key", "hide"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = run_morvet(args, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(usage_first), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(usage_last), std::string::npos);
    EXPECT_EQ(r.output.find("LUC key generation"), std::string::npos);
  }
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(MorvetProgram, UsageScreenTextExactly) {
  TempDir dir;
  const RunResult r = run_morvet({}, dir.path());
  const std::string expected =
      "\n        Generate Keys for Luc Digital Signature"
      "\n\n     Usage:"
      "\n     Morvet  Command  Filename  [Params]"
      "\n\n     Command:   g           Generate Key files Filename.LUV & Filename.LUC"
      "\n     Or:        d           Display existing keys on screen"
      "\n\n     FileName:              File name for key files"
      "\n                            do NOT include extention"
      "\n\n    Params:    /h          Hide - No display while generating"
      "\n               /s          Input Secret Seed  for Prime selection"
      "\n               /r          Use keyboard latency as secret Seed"
      "\n               /cT..T      Append text T...T to keyfiles as comment"
      "\n               /knnn       keysize (bits) default = 512"
      "\n               /p          Ask for a PIN to guard the Private Key"
      "\n\n     eg:    MORVET G MYKEY    - generate MYKEY.LUC and MYKEY.LUV";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("                        Morvet   C                      v3.11"), std::string::npos);
}

// The parser returns false for the stray h but has already stored D and the name, and the display
// goes ahead on those. The same kind of word after g leads to the usage screen.
TEST(MorvetProgram, DisplayRunsDespiteABadParameter) {
  TempDir dir;
  const RunResult r = run_morvet({"d", "key", "h"}, dir.path());
  EXPECT_NE(r.output.find("Public Key file KEY.LUC"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(usage_first), std::string::npos);
  EXPECT_EQ(r.status, 1);  // no private key file
}

// The parser alone would turn these sizes into numbers; the program has to refuse them. Even +5 is
// refused, although the parser reads past a leading plus sign.
TEST(MorvetProgram, LongWordsAndKeySizesThatAreNotNumbers) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    const char* text;     // in the output
    const char* missing;  // not in the output
  } cases[] = {
      {{"--help"}, 0, usage_last, "LUC key generation"},
      {{"g", "key", "--help"}, 0, usage_last, "LUC key generation"},
      {{"g", "key", "--hide"}, 0, usage_last, "LUC key generation"},
      {{"--version"}, 0, "Morvet   C                      v3.11", usage_first},
      {{"g", "key", "/kabc", "/p", "/s"}, 1, "\n Key size abc is not a number \n", "Enter"},
      {{"g", "key", "/k0x200", "/p", "/s"}, 1, " Key size 0x200 is not a number ", "Enter"},
      {{"g", "key", "/k512x", "/p", "/s"}, 1, " Key size 512x is not a number ", "Enter"},
      {{"g", "key", "/k+5", "/p", "/s"}, 1, " Key size +5 is not a number ", "Enter"},
      {{"g", "key", "/k", "/p", "/s"}, 1, " Key size  is not a number ", "Enter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The typed keys could answer a PIN and a seed prompt, but a refused size must end the run
    // before either appears.
    const RunResult r = run_morvet(c.args, dir.path(), "1234\r1F\r");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(c.missing), std::string::npos) << r.output;
    EXPECT_TRUE(folder_entries(dir.path()).empty());
  }
}

// The notice is not a failure: each run must still end with status 0. A null text marks a size
// without a notice, where the word "cannot" may not appear at all.
TEST(MorvetProgram, SmallKeysSayWhatTheyCannotDo) {
  TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"/k64", "A key of 64 bits cannot sign, nor carry a session key "},
      {"/k128", "A key of 128 bits cannot sign, nor carry a triple-DES session key "},
      {"/k256", "A key of 256 bits cannot carry a triple-DES session key "},
      {"/k264", nullptr},
  };
  for (const auto& [size, text] : cases) {
    SCOPED_TRACE(size);
    const RunResult r = run_morvet({"g", "key", size, "/h"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    if (text != nullptr)
      EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    else
      EXPECT_EQ(r.output.find("cannot"), std::string::npos) << r.output;
  }
}

// 1120 bits is the largest size accepted, so 1121 is the first one refused. 30000 is below 32768
// and stays positive as 16 bits, so it is refused as too large; 40000 would turn negative in the
// parser and come out as 18.
TEST(MorvetProgram, KeySizeAboveTheLimitIsRefusedBeforeAnyPrompt) {
  TempDir dir;
  for (const char* size : {"/k1121", "/k2000", "/k30000"}) {
    SCOPED_TRACE(size);
    // The PIN prompt would come first; nothing is asked, nothing created.
    const RunResult r = run_morvet({"g", "key", size, "/p", "/s"}, dir.path(), "1234\r1F\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("1120 bits"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Enter PIN"), std::string::npos);
    EXPECT_EQ(r.output.find("Enter secret seed"), std::string::npos);
    EXPECT_TRUE(folder_entries(dir.path()).empty());
  }
}

}  // namespace
