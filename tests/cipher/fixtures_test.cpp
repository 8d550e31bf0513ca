// Messages and keys written by an independent implementation of the formats:
// every message deciphers to its text and verifies, the expanded key is
// written byte for byte as the fixture, and mail-converted (CR LF) copies
// read exactly like the files as written.
#include <gtest/gtest.h>

#include "cipher/harness.h"

namespace {

using zt::contains;

struct Message {
  const char* name;
  const char* pin;  // the receiver's PIN, nullptr when the message is not enciphered
  bool is_signed;
};

const Message messages[] = {
    {"MSG1", "", true},               // for ALICE, no PIN (PIN set empty)
    {"MSG2", "7316", true},           // for ALICE: the no-PIN marker
    {"MSG3", nullptr, true},          // signed only
    {"MSG4", "carol-pin-12", false},  // for CAROL, triple DES PIN
    {"MSG5", "bobpin12", true},       // for BOB, single DES PIN
};

void copy_keys(const zt::TempDir& dir) {
  for (const char* k : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "CAROL.LUC", "CAROL.LUV"})
    dir.copy_fixture(k);
}

std::string to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Fixtures, EveryMessageDeciphersAndVerifies) {
  for (const Message& m : messages) {
    SCOPED_TRACE(m.name);
    zt::TempDir dir;
    copy_keys(dir);
    dir.copy_fixture(std::string(m.name) + ".ZAR");
    zt::Env env;
    if (m.pin != nullptr) env["PIN"] = m.pin;
    zt::RunResult r = zt::run_zarn(dir.path(), {m.name}, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(contains(r.output, "Signature  Verified"), m.is_signed) << r.output;
    EXPECT_FALSE(contains(r.output, " NOT ")) << r.output;
    EXPECT_EQ(zt::read_text(dir / (std::string(m.name) + ".ZAD")),
              zt::read_text(zt::fixture_dir() / (std::string(m.name) + ".TXT")));
  }
}

// The message's own lines decide its form and algorithms, not the switches.
TEST(Fixtures, SwitchesDoNotChangeDeciphering) {
  zt::TempDir dir;
  copy_keys(dir);
  dir.copy_fixture("MSG1.ZAR");
  zt::RunResult r = zt::run_zarn(dir.path(), {"-rbt", "MSG1"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(dir / "MSG1.ZAD"), zt::read_text(zt::fixture_dir() / "MSG1.TXT"));
}

TEST(Fixtures, ChangedBodyDeciphersInFullButDoesNotVerify) {
  zt::TempDir dir;
  copy_keys(dir);
  dir.copy_fixture("BAD1.ZAR");
  zt::RunResult r = zt::run_zarn(dir.path(), {"BAD1.ZAR"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(contains(r.output, " NOT ")) << r.output;
  EXPECT_TRUE(contains(r.output, " Verified ")) << r.output;
  EXPECT_EQ(zt::read_text(dir / "BAD1.ZAD").size(), zt::read_text(zt::fixture_dir() / "MSG1.TXT").size());
}

TEST(Fixtures, CrLfMessagesReadLikeTheOriginals) {
  for (const char* name : {"MSG1", "MSG4", "MSG5"}) {
    SCOPED_TRACE(name);
    zt::TempDir dir;
    copy_keys(dir);
    zt::write_file(dir / (std::string(name) + ".ZAR"),
                   to_crlf(zt::read_text(zt::fixture_dir() / (std::string(name) + ".ZAR"))));
    const char* pin = std::string(name) == "MSG1" ? "" : std::string(name) == "MSG4" ? "carol-pin-12" : "bobpin12";
    zt::RunResult r = zt::run_zarn(dir.path(), {name}, {{"PIN", pin}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(zt::read_text(dir / (std::string(name) + ".ZAD")),
              zt::read_text(zt::fixture_dir() / (std::string(name) + ".TXT")));
  }
}

TEST(Fixtures, ExpansionWritesTheFixtureLux) {
  zt::TempDir dir;
  dir.copy_fixture("ALICE.LUC");
  zt::RunResult r = zt::run_zarn(dir.path(), {"-x", "ALICE"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, " ALICE.LUC Public key 512 bits")) << r.output;
  std::string lux = zt::read_text(dir / "ALICE.LUX");
  EXPECT_EQ(lux, zt::read_text(zt::fixture_dir() / "ALICE.LUX"));
  // e = 65537 is "baqa"; the 512-bit n takes lines of 64 and 24 characters.
  std::istringstream lines(lux);
  std::vector<std::string> v;
  for (std::string l; std::getline(lines, l);) v.push_back(l);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0], "-----BEGIN Zarn Public Key-----");
  EXPECT_EQ(v[1], "baqa");
  EXPECT_EQ(v[2], " ");
  EXPECT_EQ(v[3].size(), 64u);
  EXPECT_EQ(v[4].size(), 24u);
  EXPECT_EQ(v[5], " ");
  EXPECT_EQ(v[6], "-----END Zarn Public Key-----");
}

TEST(Fixtures, ContractionGivesTheKeyBack) {
  std::string luc = zt::read_text(zt::fixture_dir() / "ALICE.LUC");
  std::string e_and_n = luc.substr(0, 4 + 65);  // e (03 01 00 01) and n (40 + 64 bytes), no comment
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    zt::TempDir dir;
    std::string lux = zt::read_text(zt::fixture_dir() / "ALICE.LUX");
    // Mail header lines before the begin line are skipped.
    std::string mail;
    for (int i = 0; i < 24; ++i) mail += "X-Header-" + std::to_string(i) + ": text\n";
    zt::write_file(dir / "ALICE.LUX", crlf ? to_crlf(mail + lux) : mail + lux);
    zt::RunResult r = zt::run_zarn(dir.path(), {"-n", "ALICE"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(zt::read_text(dir / "ALICE.LUC"), e_and_n);
    EXPECT_TRUE(contains(r.output, "\n e : 10001")) << r.output;
    // The result loads as the key it came from.
    r = zt::run_zarn(dir.path(), {"-x", "ALICE"});
    EXPECT_TRUE(contains(r.output, " ALICE.LUC Public key 512 bits")) << r.output;
  }
}

// Switch B has no effect on a conversion: the .LUX is always printable and
// contraction always reads one.
TEST(Fixtures, BinarySwitchDoesNotChangeConversion) {
  zt::TempDir dir;
  dir.copy_fixture("ALICE.LUC");
  zt::RunResult r = zt::run_zarn(dir.path(), {"-xb", "ALICE"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(dir / "ALICE.LUX"), zt::read_text(zt::fixture_dir() / "ALICE.LUX"));
  r = zt::run_zarn(dir.path(), {"-nb", "ALICE"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(dir / "ALICE.LUC"), zt::read_text(zt::fixture_dir() / "ALICE.LUC").substr(0, 4 + 65));
}

TEST(Fixtures, MessageGivenToContractionIsNotLux) {
  zt::TempDir dir;
  dir.copy_fixture("MSG1.ZAR");
  zt::RunResult r = zt::run_zarn(dir.path(), {"-n", "MSG1.ZAR"});
  EXPECT_EQ(r.status, 102);
  EXPECT_TRUE(contains(r.output, " not LUX format")) << r.output;
}

}  // namespace
