// What Zarn refuses rather than report a useless success, through the built
// program: public keys that give no protection, private key files given as
// public ones, keys too short to sign, names that match several files,
// mistyped long switch words. Each refusal comes before any output file
// exists. Beside them, the command lines these rules must keep working.
#include <gtest/gtest.h>

#include <filesystem>

#include "cipher/harness.h"

namespace {

using zt::contains;
namespace fs = std::filesystem;

// A .LUC holding `e_record`, the n of `luc` and an empty comment.
std::string with_exponent(const std::string& luc, const std::string& e_record) {
  size_t e_length = static_cast<uint8_t>(luc[0]);
  size_t n_length = static_cast<uint8_t>(luc[e_length + 1]);
  return e_record + luc.substr(e_length + 1, n_length + 1) + std::string(1, '\0');
}

std::string lux(const std::string& e_lines, const std::string& n_lines) {
  return "-----BEGIN Zarn Public Key-----\n" + e_lines + " \n" + n_lines +
         " \n-----END Zarn Public Key-----\n";
}

struct Row {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string text;                 // in the output
  std::vector<std::string> absent;  // output files that must not exist afterwards
};

TEST(Refusals, EachBeforeAnyOutputFileIsCreated) {
  zt::TempDir dir;
  const zt::KeyPair alice = zt::make_key_pair(512, 21);
  const zt::KeyPair small = zt::make_key_pair(128, 22);
  const zt::KeyPair carol = zt::make_key_pair(520, 23);
  zt::install_key(dir, "ALICE", alice);
  zt::install_key(dir, "SMALL", small);
  zt::write_file(dir / "M.TXT", "a message");
  const std::string e65537 = std::string("\x03\x01\x00\x01", 4);
  zt::write_file(dir / "E0.LUC", with_exponent(alice.luc, std::string("\x01\x00", 2)));
  zt::write_file(dir / "E1.LUC", with_exponent(alice.luc, std::string("\x01\x01", 2)));
  zt::write_file(dir / "E2.LUC", with_exponent(alice.luc, std::string("\x01\x02", 2)));
  zt::write_file(dir / "EVEN.LUC", with_exponent(alice.luc, std::string("\x03\x02\x00\x01", 4)));
  // The private key file under a public key's name; a public key file with
  // one stray byte after its comment, as a private one would have.
  zt::write_file(dir / "PRIV.LUC", alice.luv);
  zt::write_file(dir / "LONG.LUC", alice.luc + std::string(1, '\x01'));
  zt::write_file(dir / "LE0.LUX", lux("aaaa\n", "%%%%\n"));  // e = 0, n = 0xFFFFFF
  zt::write_file(dir / "LE4.LUX", lux("eaaa\n", "%%%%\n"));  // e = 4
  zt::write_file(dir / "LN.LUX", lux("baqa\n", ""));        // n empty
  zt::write_file(dir / "LN0.LUX", lux("baqa\n", "aaaa\n"));  // n zero
  zt::write_file(dir / "carol.luc", carol.luc);
  zt::write_file(dir / "Carol.Luc", alice.luc);

  const Row rows[] = {
      {"e = 0", {"-ct", "M.TXT", "E0"}, 110, " Public key invalid", {"M.ZAR"}},
      {"e = 1", {"-ct", "M.TXT", "E1"}, 110, " Public key invalid", {"M.ZAR"}},
      {"e = 2", {"-ct", "M.TXT", "E2"}, 110, " Public key invalid", {"M.ZAR"}},
      {"even e", {"-ct", "M.TXT", "EVEN"}, 110, " Public key invalid", {"M.ZAR"}},
      {"even e, expanding", {"-x", "EVEN"}, 110, " Public key invalid", {"EVEN.LUX"}},
      {"contracting e = 0", {"-n", "LE0"}, 110, " Public key invalid", {"LE0.LUC"}},
      {"contracting e = 4", {"-n", "LE4"}, 110, " Public key invalid", {"LE4.LUC"}},
      {"contracting an empty n", {"-n", "LN"}, 110, " Public key invalid", {"LN.LUC"}},
      {"contracting n = 0", {"-n", "LN0"}, 110, " Public key invalid", {"LN0.LUC"}},
      {"a .LUV named as receiver", {"-sct", "M.TXT", "alice.luv", "ALICE"}, 212,
       "\n  ALICE.LUV is a private key file \n error 212 ", {"M.ZAR"}},
      {"a private key file named .LUC", {"-ct", "M.TXT", "PRIV"}, 212,
       "\n  PRIV.LUC is a private key file ", {"M.ZAR"}},
      {"more than three records", {"-x", "LONG"}, 212, "LONG.LUC is a private key file",
       {"LONG.LUX"}},
      {"128-bit key signs", {"-st", "M.TXT", "SMALL"}, 211,
       "\n  SMALL is too short to sign with \n error 211 ", {"M.ZAR"}},
      {"128-bit key signs and enciphers", {"-sct", "M.TXT", "ALICE", "SMALL"}, 211,
       "SMALL is too short to sign with", {"M.ZAR"}},
      {"two files differ in case only", {"-ct", "M.TXT", "CAROL"}, 213,
       "\n  CAROL.LUC matches more than one file \n  Carol.Luc  carol.luc \n error 213 ",
       {"M.ZAR"}},
      {"--encrypt", {"--encrypt", "M.TXT", "ALICE"}, 2, "Usage:", {"M.ZAR"}},
      {"--sign", {"-t", "--sign", "M.TXT", "ALICE"}, 2, "Usage:", {"M.ZAR"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    zt::RunResult r = zt::run_zarn(dir.path(), row.args, {{"PIN", "7316"}});
    EXPECT_EQ(r.status, row.status) << r.output;
    EXPECT_TRUE(contains(r.output, row.text)) << r.output;
    for (const std::string& name : row.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

TEST(Refusals, WhatTheRulesKeepWorking) {
  zt::TempDir dir;
  const zt::KeyPair alice = zt::make_key_pair(512, 31);
  const zt::KeyPair bob = zt::make_key_pair(520, 32);
  const zt::KeyPair tiny = zt::make_key_pair(136, 33);  // 17 bytes: signs
  fs::create_directories(dir / "keys.d");
  fs::create_directories(dir / "work.d");
  for (const auto& [name, kp] : {std::pair{"ALICE", &alice}, std::pair{"BOB", &bob}}) {
    zt::write_file(dir / "keys.d" / (std::string(name) + ".LUC"), kp->luc);
    zt::write_file(dir / "keys.d" / (std::string(name) + ".LUV"), kp->luv);
  }
  zt::install_key(dir, "TINY", tiny);
  zt::write_file(dir / "work.d" / "m.txt", "a message");
  zt::write_file(dir / "-odd.txt", "a name with a dash");
  // Two spellings of one name, different keys: the one typed, or in upper
  // case, is the one used.
  zt::write_file(dir / "dave.luc", alice.luc);
  zt::write_file(dir / "DAVE.LUC", bob.luc);
  // The decipher flow finds the keys the message names along PATH.
  const zt::Env env = {{"PIN", "7316"}, {"PATH", (dir / "keys.d").string()}};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string text;
    const char* created;
  } cases[] = {
      {"dots in folder names", {"-sct", "work.d/m.txt", "./keys.d/alice", "keys.d/bob"},
       "KEYS.D/ALICE.LUC Public key 512 bits", "M.ZAR"},
      {"deciphering ./m", {"./M"}, " Verified ", "M.ZAD"},
      {"expanding ./keys.d/bob", {"-x", "./keys.d/bob"}, "KEYS.D/BOB.LUC Public key 520 bits",
       "keys.d/BOB.LUX"},
      {"17-byte key signs", {"-st", "work.d/m.txt", "TINY"}, " Signing..", "M.ZAR"},
      {"spelt as typed", {"-ct", "work.d/m.txt", "dave.luc"}, " Public key 512 bits", "M.ZAR"},
      {"spelt in upper case", {"-ct", "work.d/m.txt", "dave"}, " Public key 520 bits", "M.ZAR"},
      {"-- ends the switches", {"-st", "--", "-odd.txt", "TINY"}, " Cipher -ODD.TXT", "-ODD.ZAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.created) != "M.ZAD") fs::remove(dir / c.created);
    zt::RunResult r = zt::run_zarn(dir.path(), c.args, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, c.text)) << r.output;
    EXPECT_TRUE(fs::exists(dir / c.created)) << c.created;
  }
}

TEST(Refusals, HelpAndVersionEndWithZero) {
  zt::TempDir dir;
  const std::string title = "\n          Zarn      File Cipher & Sign          v3.3";
  for (const char* word : {"--help", "-h", "-H"}) {
    SCOPED_TRACE(word);
    zt::RunResult r = zt::run_zarn(dir.path(), {word});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "     Usage:")) << r.output;
    EXPECT_TRUE(contains(r.output, "and    Bob.LUV       Private key")) << r.output;
  }
  zt::RunResult r = zt::run_zarn(dir.path(), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.output, title)) << r.output;
  EXPECT_FALSE(contains(r.output, "Usage:")) << r.output;
  // After "--" they are names like any other.
  r = zt::run_zarn(dir.path(), {"--", "--help"});
  EXPECT_EQ(r.status, 125) << r.output;
  EXPECT_TRUE(contains(r.output, "Cannot open --HELP.ZAR")) << r.output;
  // -h among other letters keeps the letter rule: h is no switch letter.
  r = zt::run_zarn(dir.path(), {"-hx", "nothing"});
  EXPECT_EQ(r.status, 130) << r.output;
  EXPECT_FALSE(contains(r.output, "Usage:")) << r.output;
}

}  // namespace
