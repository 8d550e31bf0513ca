// The bytes of written messages, and every way a message, key or .LUX can
// be refused: malformed or truncated files, keys outside the engine's
// limits, wrong PINs, files that would overwrite their input, full disks.
#include <gtest/gtest.h>

#include <algorithm>

#include "cipher/harness.h"
#include "cipher/message_format.h"

namespace {

using zt::contains;

// ALICE (no PIN) and BOB (PIN "bobpin12"), 512 bits.
struct Scene {
  zt::TempDir dir;
  zt::KeyPair alice = zt::make_key_pair(512, 11);
  zt::KeyPair bob = zt::make_key_pair(512, 12, "bobpin12");
  Scene() {
    zt::install_key(dir, "ALICE", alice);
    zt::install_key(dir, "BOB", bob);
  }
  zt::RunResult zarn(const std::vector<std::string>& args, zt::Env env = {{"PIN", "bobpin12"}}) {
    return zt::run_zarn(dir.path(), args, env);
  }
  std::string make(const std::string& plain, const std::string& sw) {
    zt::write_file(dir / "PLAIN.TXT", plain);
    std::vector<std::string> args = {sw, "PLAIN.TXT"};
    if (contains(sw, "c")) args.push_back("ALICE");
    args.push_back("BOB");
    zt::RunResult r = zarn(args);
    EXPECT_EQ(r.status, 0) << r.output;
    return zt::read_text(dir / "PLAIN.ZAR");
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(Written, HeaderLinesOfEachMode) {
  Scene s;
  auto sc = lines_of(s.make("hello", "-sct"));
  EXPECT_EQ(sc[0], "-----BEGIN Zarn MESSAGE-----");
  EXPECT_EQ(sc[1], "Proc-Type: 3.3,SIGNED,EXPANDED,ENCRYPTED");
  EXPECT_EQ(sc[2], "Key-Info: LUC");
  EXPECT_EQ(sc[3].size(), 65u);  // the session key record of up to 64 bytes: 65 + 25 characters
  EXPECT_LE(sc[4].size(), 25u);
  EXPECT_EQ(sc[4][0], ' ');
  EXPECT_EQ(sc[5], "Originator-ID: BOB");
  EXPECT_EQ(sc[6], "Recipient-ID: ALICE");
  EXPECT_EQ(sc[7], "");
  EXPECT_EQ(sc[9], " ");
  EXPECT_EQ(sc[10], "MIC-Info: MD5,LUC");
  EXPECT_EQ(sc.back(), "-----END Zarn MESSAGE-----");

  auto c = lines_of(s.make("hello", "-ct"));
  EXPECT_EQ(c[1], "Proc-Type: 3.3,EXPANDED,ENCRYPTED");
  EXPECT_EQ(c[5], "Originator-ID: BOB");

  std::string so = s.make("", "-sb");
  EXPECT_TRUE(so.rfind("-----BEGIN Zarn MESSAGE-----\nProc-Type: 3.3,SIGNED\nOriginator-ID: BOB\n"
                       "Recipient-ID: \n\n" + std::string(4, '\0') + " \nMIC-Info: MD5,LUC\n\x40", 0) == 0)
      << so;

  // Cipher only with no sender: an empty originator, no PIN asked.
  zt::write_file(s.dir / "PLAIN.TXT", "x");
  zt::RunResult r = s.zarn({"-ct", "PLAIN.TXT", "ALICE"}, {});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(zt::read_text(s.dir / "PLAIN.ZAR"), "\nOriginator-ID: \nRecipient-ID: ALICE\n"));
  EXPECT_FALSE(contains(r.output, "Enter PIN"));
}

TEST(Written, BodiesOfSignOnlyMessages) {
  Scene s;
  // Empty input: the empty line is followed by " " at once.
  EXPECT_TRUE(contains(s.make("", "-s"), "Recipient-ID: \n\n \nMIC-Info"));
  // 10 bytes ending in "x": 16 bytes of body, 18 encoded, 24 characters.
  std::string ten = "abcdefghix";
  std::string body = ten + std::string(8, '\0');
  std::string expected;
  char alphabet[] = "abcdefghijklmnopqrstuvwxyz&0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ%";
  for (size_t i = 0; i < 18; i += 3) {
    uint32_t v = uint8_t(body[i]) | uint8_t(body[i + 1]) << 8 | uint8_t(body[i + 2]) << 16;
    for (int k = 0; k < 4; ++k) expected += alphabet[(v >> (6 * k)) & 63];
  }
  EXPECT_TRUE(contains(s.make(ten, "-s"), "Recipient-ID: \n\n" + expected + "\n \n"));
  // A last zero byte gets the end marker; 16 bytes give a body of 24.
  std::string bin = s.make(std::string("fifteen bytes..\0", 16), "-sb");
  size_t at = bin.find("Recipient-ID: \n\n") + 16;
  EXPECT_EQ(bin.substr(at, 4), std::string("\x18\0\0\0", 4));
  EXPECT_EQ(bin.substr(at + 4 + 16, 8), std::string("z\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(bin.substr(at + 4 + 24, 3), " \nM");
  // A zero byte and "z" at the end: end flag "z".
  EXPECT_TRUE(contains(s.make(std::string("ab\0z", 4), "-s"), "\n z\nMIC-Info"));
  // Exactly the working buffer, ending in zero: length rewritten to 62024.
  std::string block(62016, 'k');
  block.back() = '\0';
  bin = s.make(block, "-sb");
  at = bin.find("Recipient-ID: \n\n") + 16;
  EXPECT_EQ(bin.substr(at, 4), std::string("\x48\xF2\0\0", 4));
}

TEST(Refused, MalformedMessages) {
  Scene s;
  std::string msg = s.make("some text to sign", "-s");
  auto lines = lines_of(msg);
  auto join = [](const std::vector<std::string>& v) {
    std::string t;
    for (const auto& l : v) t += l + "\n";
    return t;
  };
  std::string header24, header25;
  for (int i = 0; i < 24; ++i) header24 += "Received: by mail " + std::to_string(i) + "\n";
  header25 = header24 + "X: one more\n";
  // An 8-byte body and one zero of armour fill, in clear.
  char plain_body[13] = {};
  const uint8_t eight[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
  for (int g = 0; g < 3; ++g) encode_group(eight + 3 * g, plain_body + 4 * g);
  auto with = [&](int index, const std::string& line) {
    auto v = lines;
    v[static_cast<size_t>(index)] = line;
    return join(v);
  };
  struct Case {
    const char* label;
    std::string content;
    int status;
  };
  const Case cases[] = {
      {"24 lines of mail header", header24 + msg, 0},
      {"25 lines of mail header", header25 + msg, 89},
      {"no Proc-Type", with(1, "Proc: 3.3,SIGNED"), 90},
      {"no ID", with(2, "Originator: BOB"), 98},
      {"no empty line", with(4, "x"), 94},
      {"body character outside the alphabet", with(5, lines[5].substr(0, 3) + "." + lines[5].substr(4)), 96},
      {"MIC-Info without algorithm", with(7, "MIC-Info: MD5,XYZ"), 92},
      {"body line of 65 characters", with(5, lines[5] + std::string(65 - lines[5].size(), 'a')), 96},
      {"signature character outside the alphabet", with(8, " ." + lines[8].substr(2)), 93},
      {"other version, expanded only", "-----BEGIN Zarn MESSAGE-----\nProc-Type: 9.9,EXPANDED\nOriginator-ID: \n"
                                       "Recipient-ID: \n\n" + std::string(plain_body) + "\n \n-----END Zarn MESSAGE-----\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zt::write_file(s.dir / "M.ZAR", c.content);
    zt::RunResult r = s.zarn({"M"}, {});
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status >= 89 && c.status <= 98) {
      EXPECT_TRUE(contains(r.output, " Input file not Zarn format")) << r.output;
    }
  }
  EXPECT_EQ(zt::read_text(s.dir / "M.ZAD"), "abcdefgh");

  // A key-algorithm line that names neither algorithm.
  std::string enciphered = s.make("some text", "-sct");
  enciphered.replace(enciphered.find("Key-Info: LUC"), 13, "Key-Info: DES");
  zt::write_file(s.dir / "M.ZAR", enciphered);
  zt::RunResult r = s.zarn({"M"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 92) << r.output;
  EXPECT_TRUE(contains(r.output, " Input file not Zarn format\n error 92 ")) << r.output;
}

TEST(Refused, MessagesThatEndEarly) {
  Scene s;
  std::string armoured = s.make("a text that is signed and enciphered", "-sct");
  auto lines = lines_of(armoured);
  // Cut after k lines: the error of the line or record expected next; a cut
  // inside the two-line signature is a message that ended early (93), while
  // a whole signature without the end line after it still verifies.
  const std::pair<int, int> cuts[] = {
      {0, 89}, {1, 90}, {2, 92}, {3, 98}, {5, 98}, {6, 98}, {7, 94},
      {8, 96}, {9, 96}, {10, 92}, {11, 93}, {12, 93}, {13, 0},
  };
  for (auto [k, status] : cuts) {
    SCOPED_TRACE("armoured, lines kept: " + std::to_string(k));
    std::string t;
    for (int i = 0; i < k; ++i) t += lines[static_cast<size_t>(i)] + "\n";
    zt::write_file(s.dir / "M.ZAR", t);
    zt::RunResult r = s.zarn({"M"}, {{"PIN", ""}});
    EXPECT_EQ(r.status, status) << r.output;
  }
  std::string binary = s.make(std::string(100, 'b'), "-sctb");
  size_t body_at = binary.find("Recipient-ID: ALICE\n\n") + 21;
  const std::pair<size_t, int> binary_cuts[] = {
      {body_at + 2, 139}, {body_at + 4 + 50, 96}, {body_at + 4 + 104, 96}, {body_at + 4 + 104 + 2, 92},
  };
  for (auto [size, status] : binary_cuts) {
    SCOPED_TRACE("binary, bytes kept: " + std::to_string(size));
    zt::write_file(s.dir / "M.ZAR", binary.substr(0, size));
    zt::RunResult r = s.zarn({"M"}, {{"PIN", ""}});
    EXPECT_EQ(r.status, status) << r.output;
  }
  // A .LUX that ends inside n.
  zt::write_file(s.dir / "K.LUX", "-----BEGIN Zarn Public Key-----\nbaqa\n \nIJfRHunexNRRO3zU\n");
  EXPECT_EQ(s.zarn({"-n", "K"}).status, 93);
}

// Numbers past the 135-byte record limit: one that fits its three lines
// comes back whole (and the next number starts after its " " line); one
// that goes on for another line is refused, not cut short.
TEST(Conversion, NumbersPastTheRecordLimit) {
  Scene s;
  std::string luc;
  for (int length : {137, 140}) {
    luc += static_cast<char>(length);
    for (int i = 0; i < length; ++i) luc += static_cast<char>(i * 6 + length / 2 * 2 + 1);  // odd bytes
  }
  zt::write_file(s.dir / "K.LUC", luc);
  ASSERT_EQ(s.zarn({"-x", "K"}).status, 0);
  const std::string lux = zt::read_text(s.dir / "K.LUX");
  std::filesystem::remove(s.dir / "K.LUC");
  zt::RunResult r = s.zarn({"-n", "K"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(s.dir / "K.LUC"), luc);

  std::vector<std::string> lines = lines_of(lux);
  ASSERT_EQ(lines[4], " ");  // begin line, three lines of e
  lines.insert(lines.begin() + 4, "baqa");
  std::string longer;
  for (const std::string& l : lines) longer += l + "\n";
  zt::write_file(s.dir / "K.LUX", longer);
  EXPECT_EQ(s.zarn({"-n", "K"}).status, 93);
}

TEST(Refused, KeyProblems) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  // Wrong PIN, and a PIN for a key that has none.
  zt::RunResult r = s.zarn({"-st", "PLAIN.TXT", "BOB"}, {{"PIN", "wrongpin"}});
  EXPECT_EQ(r.status, 99);
  EXPECT_TRUE(contains(r.output, " PIN or private key invalid")) << r.output;
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", "something"}}).status, 99);
  // The no-PIN marker and its setting.
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", "7316xyz"}}).status, 0);
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", "none"}, {"NO_PIN_MARKER", "none"}}).status, 0);
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", "7316"}, {"NO_PIN_MARKER", "none"}}).status, 99);
  // An empty setting is no marker at all: every PIN counts.
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", "7316"}, {"NO_PIN_MARKER", ""}}).status, 99);

  // A PIN beyond 24 characters keys triple DES with its first 24.
  const std::string long_pin = "abcdefghijklmnopqrstuvwxyz0123";
  zt::install_key(s.dir, "CAROL", zt::make_key_pair(512, 15, long_pin));
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "CAROL"}, {{"PIN", long_pin}}).status, 0);
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "CAROL"}, {{"PIN", long_pin.substr(0, 24)}}).status, 0);
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "CAROL"}, {{"PIN", long_pin.substr(0, 23)}}).status, 99);
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "CAROL"}, {{"PIN", long_pin + std::string(100, 'x')}}).status, 0);
  // A name with an extension is opened as it stands; the message names its base.
  std::filesystem::copy_file(s.dir / "BOB.LUV", s.dir / "BOB.KEY");
  std::filesystem::remove(s.dir / "BOB.LUV");
  EXPECT_EQ(s.zarn({"-st", "PLAIN.TXT", "BOB.KEY"}).status, 0);
  EXPECT_TRUE(contains(zt::read_text(s.dir / "PLAIN.ZAR"), "\nOriginator-ID: BOB\n"));
  zt::install_key(s.dir, "BOB", s.bob);

  // A receiver key of a shorter modulus: 95.
  s.make("for alice", "-sct");
  zt::KeyPair small = zt::make_key_pair(256, 13);
  zt::install_key(s.dir, "ALICE", small);
  r = s.zarn({"PLAIN"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 95);
  EXPECT_TRUE(contains(r.output, " PIN or private key invalid")) << r.output;
  // A receiver modulus not longer than the session key: 137.
  zt::install_key(s.dir, "ALICE", zt::make_key_pair(48, 14));
  EXPECT_EQ(s.zarn({"-ct", "PLAIN.TXT", "ALICE"}).status, 137);
}

// Key files whose numbers lie outside what the engine carries.
TEST(Refused, KeysBeyondTheEngineLimits) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  auto rec = [](size_t length, uint8_t fill) {
    std::string r(1, static_cast<char>(length));
    r += std::string(length, static_cast<char>(fill));
    return r;
  };
  // Public: n of 141 bytes (odd) → 110; n even → 109; e longer than n → 110.
  const std::pair<std::string, int> public_cases[] = {
      {rec(3, 1) + rec(141, 0xF1) + std::string(1, '\0'), 110},
      {rec(3, 1) + rec(64, 0xF0) + std::string(1, '\0'), 109},
      {rec(65, 1) + rec(64, 0xF1) + std::string(1, '\0'), 110},
  };
  for (const auto& [file, status] : public_cases) {
    zt::write_file(s.dir / "BAD.LUC", file);
    zt::RunResult r = s.zarn({"-ct", "PLAIN.TXT", "BAD"});
    EXPECT_EQ(r.status, status) << r.output;
    EXPECT_TRUE(contains(r.output, " Public key invalid")) << r.output;
  }
  // Private, without a PIN: records p, q, d1..d4, pi, qi, ns, comment.
  auto records = [](const std::string& luv) {
    std::vector<std::string> v;
    for (size_t at = 0; at < luv.size() && v.size() < 10;) {
      size_t l = static_cast<uint8_t>(luv[at]);
      v.push_back(luv.substr(at, l + 1));
      at += l + 1;
    }
    return v;
  };
  std::vector<std::string> alice = records(s.alice.luv);
  auto luv_with = [&](int index, const std::string& record) {
    auto v = alice;
    v[static_cast<size_t>(index)] = record;
    std::string t;
    for (const auto& r : v) t += r;
    return t;
  };
  size_t p_len = alice[0].size() - 1, q_len = alice[1].size() - 1;
  const std::pair<std::string, const char*> private_cases[] = {
      {luv_with(0, rec(71, 0xF1)) , "p * q beyond 140 bytes"},
      {luv_with(2, rec(65, 0x11)), "d1 longer than n"},
      {luv_with(5, rec(65, 0x11)), "d4 longer than n"},
      {luv_with(6, rec(p_len + 1, 0x11)), "pi longer than p"},
      {luv_with(7, rec(q_len + 1, 0x11)), "qi longer than q"},
  };
  for (const auto& [file, label] : private_cases) {
    SCOPED_TRACE(label);
    std::string f = file;
    if (std::string(label) == "p * q beyond 140 bytes") {
      // Make q long too, and ns match whatever p * q gives: the size check
      // must refuse before any multiplication.
      auto v = records(f);
      v[1] = rec(71, 0xF3);
      f.clear();
      for (const auto& r : v) f += r;
    }
    zt::write_file(s.dir / "BADKEY.LUV", f);
    zt::RunResult r = s.zarn({"-st", "PLAIN.TXT", "BADKEY"}, {{"PIN", ""}});
    EXPECT_EQ(r.status, 99) << r.output;
    EXPECT_TRUE(contains(r.output, " PIN or private key invalid")) << r.output;
  }
  // A key file that ends after its fifth value.
  std::string cut;
  for (int i = 0; i < 5; ++i) cut += alice[static_cast<size_t>(i)];
  zt::write_file(s.dir / "SHORT.LUV", cut);
  zt::RunResult r = s.zarn({"-st", "PLAIN.TXT", "SHORT"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 104);
  EXPECT_TRUE(contains(r.output, "\n error in file SHORT.LUV ")) << r.output;
  EXPECT_TRUE(contains(r.output, " Invalid key read")) << r.output;
}

TEST(Refused, MissingFiles) {
  Scene s;
  zt::RunResult r = s.zarn({"PLAIN"}, {});
  EXPECT_EQ(r.status, 125);
  EXPECT_TRUE(contains(r.output, "\n  Cannot open PLAIN.ZAR  errno  2   Not Found  ")) << r.output;
}

// Every file a flow opens, missing (or a folder), and every file it creates,
// where a folder of that name stands: the open-failure text with the system
// error number, and the code of that file.
TEST(Refused, FilesThatCannotBeOpenedOrCreated) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  std::string signed_by_nobody = s.make("text", "-s");
  signed_by_nobody.replace(signed_by_nobody.find("Originator-ID: BOB"), 18, "Originator-ID: NOBODY");
  zt::write_file(s.dir / "NOBODY.ZAR", signed_by_nobody);
  zt::write_file(s.dir / "OUT.ZAR", s.make("text", "-sct"));
  ASSERT_EQ(s.zarn({"-x", "ALICE"}).status, 0);
  std::filesystem::rename(s.dir / "ALICE.LUX", s.dir / "K.LUX");
  for (const char* folder : {"FOLDER.TXT", "TEXT.ZAR", "OUT.ZAD", "BOB.LUX", "K.LUC"})
    std::filesystem::create_directory(s.dir / folder);
  zt::write_file(s.dir / "TEXT", "text");
  const std::string not_found = "  errno  2   Not Found  ";
  const std::string a_folder = "  errno  " + std::to_string(EISDIR) + " ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {{"-st", "NOPE.TXT", "BOB"}, 128, "Cannot open NOPE.TXT" + not_found},
      {{"-st", "FOLDER.TXT", "BOB"}, 128, "Cannot open FOLDER.TXT" + a_folder},
      {{"-st", "PLAIN.TXT", "NOBODY"}, 127, "Cannot open NOBODY.LUV" + not_found},
      {{"-ct", "PLAIN.TXT", "NOBODY"}, 130, "Cannot open NOBODY.LUC" + not_found},
      {{"NOBODY"}, 130, "Cannot open NOBODY.LUC" + not_found},  // the sender's key, to verify
      {{"-x", "NOBODY"}, 130, "Cannot open NOBODY.LUC" + not_found},
      {{"-n", "NOBODY"}, 131, "Cannot open NOBODY.LUX" + not_found},
      {{"-st", "TEXT", "BOB"}, 129, "Cannot open TEXT.ZAR" + a_folder},
      {{"OUT"}, 126, "Cannot open OUT.ZAD" + a_folder},
      {{"-x", "BOB"}, 134, "Cannot open BOB.LUX" + a_folder},
      {{"-n", "K"}, 132, "Cannot open K.LUC" + a_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    zt::RunResult r = s.zarn(c.args, {{"PIN", "bobpin12"}});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(contains(r.output, c.text + "\n error " + std::to_string(c.status) + " ")) << r.output;
  }
}

// Key records and binary number records that end early or are empty: the
// error-in-file line naming the file, " Invalid key read" and 104 (no length
// byte), 105 (length 0) or 106 (fewer value bytes than the length).
TEST(Refused, KeyRecordsCutShortOrEmpty) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  const std::string e = std::string("\x03\x01\x00\x01", 4);
  // ALICE's private key file up to (not including) its record `index`.
  auto private_records = [&](int count) {
    std::string t;
    for (size_t at = 0; count > 0; --count) {
      size_t l = static_cast<uint8_t>(s.alice.luv[at]);
      t += s.alice.luv.substr(at, l + 1);
      at += l + 1;
    }
    return t;
  };
  std::string binary = s.make(std::string(20, 'b'), "-sctb");
  size_t key_at = binary.find("Key-Info: LUC\n") + 14;
  size_t key_length = static_cast<uint8_t>(binary[key_at]);
  size_t signature_at = binary.find("MIC-Info: MD5,LUC\n") + 18;
  struct Case {
    const char* what;
    const char* file;  // written, then used by `args`
    std::string content;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"public key empty", "BAD.LUC", "", {"-ct", "PLAIN.TXT", "BAD"}, 104},
      {"public e of length 0", "BAD.LUC", std::string(1, '\0'), {"-ct", "PLAIN.TXT", "BAD"}, 105},
      {"public e cut", "BAD.LUC", e.substr(0, 3), {"-ct", "PLAIN.TXT", "BAD"}, 106},
      {"public n missing", "BAD.LUC", e, {"-ct", "PLAIN.TXT", "BAD"}, 104},
      {"public n of length 0", "BAD.LUC", e + std::string(1, '\0'), {"-ct", "PLAIN.TXT", "BAD"}, 105},
      {"public n cut", "BAD.LUC", e + "\x40" + std::string(63, '\x11'), {"-ct", "PLAIN.TXT", "BAD"}, 106},
      {"private key empty", "BAD.LUV", "", {"-st", "PLAIN.TXT", "BAD"}, 104},
      {"private d1 of length 0", "BAD.LUV", private_records(2) + std::string(1, '\0'), {"-st", "PLAIN.TXT", "BAD"}, 105},
      {"private ns missing", "BAD.LUV", private_records(8), {"-st", "PLAIN.TXT", "BAD"}, 104},
      {"private ns cut", "BAD.LUV", private_records(8) + "\x05\x01\x02", {"-st", "PLAIN.TXT", "BAD"}, 106},
      {"message session key missing", "BAD.ZAR", binary.substr(0, key_at), {"BAD"}, 104},
      {"message session key of length 0", "BAD.ZAR", binary.substr(0, key_at) + std::string(1, '\0'), {"BAD"}, 105},
      {"message session key cut", "BAD.ZAR", binary.substr(0, key_at + key_length), {"BAD"}, 106},
      {"message signature missing", "BAD.ZAR", binary.substr(0, signature_at), {"BAD"}, 104},
      {"message signature cut", "BAD.ZAR", binary.substr(0, signature_at + 5), {"BAD"}, 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zt::write_file(s.dir / c.file, c.content);
    zt::RunResult r = s.zarn(c.args, {{"PIN", ""}});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(contains(r.output, std::string("\n error in file ") + c.file + "  Invalid key read")) << r.output;
  }
}

// A private key whose check value matches but whose p is even: 100.
TEST(Refused, EvenPrimeWithAMatchingCheckValue) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  std::vector<std::string> records;
  for (size_t at = 0; at < s.alice.luv.size();) {
    size_t l = static_cast<uint8_t>(s.alice.luv[at]);
    records.push_back(s.alice.luv.substr(at, l + 1));
    at += l + 1;
  }
  records[0][1] = static_cast<char>(records[0][1] & ~1);  // p - 1
  mpz_t p, q, n;
  mpz_inits(p, q, n, nullptr);
  mpz_import(p, records[0].size() - 1, -1, 1, 0, 0, records[0].data() + 1);
  mpz_import(q, records[1].size() - 1, -1, 1, 0, 0, records[1].data() + 1);
  mpz_mul(n, p, q);
  uint8_t low[256] = {};
  size_t count = 0;
  mpz_export(low, &count, -1, 1, 0, 0, n);
  mpz_clears(p, q, n, nullptr);
  records[8] = std::string(1, '\x05') + std::string(reinterpret_cast<char*>(low), 5);
  std::string file;
  for (const std::string& r : records) file += r;
  zt::write_file(s.dir / "EVEN.LUV", file);
  zt::RunResult r = s.zarn({"-st", "PLAIN.TXT", "EVEN"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 100) << r.output;
  EXPECT_TRUE(contains(r.output, " PIN or private key invalid\n error 100 ")) << r.output;
}

// DES keys that fail the weak-key test: from a PIN, and a session key that
// a message carries. Nothing is printed before the error line.
TEST(Refused, WeakDesKeys) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", "text");
  zt::RunResult r = s.zarn({"-st", "PLAIN.TXT", "ALICE"}, {{"PIN", std::string(8, '\x01')}});
  EXPECT_EQ(r.status, 101) << r.output;
  EXPECT_TRUE(contains(r.output, "\n error 101 ")) << r.output;
  EXPECT_FALSE(contains(r.output, "invalid")) << r.output;

  // An RSA message for ALICE whose session key is 01 01 01 01 01 01 01 01.
  mpz_t e, n, k;
  mpz_inits(e, n, k, nullptr);
  size_t n_length = static_cast<uint8_t>(s.alice.luc[4]);
  mpz_import(e, 3, -1, 1, 0, 0, s.alice.luc.data() + 1);
  mpz_import(n, n_length, -1, 1, 0, 0, s.alice.luc.data() + 5);
  mpz_set_str(k, "0101010101010101", 16);
  mpz_powm(k, k, e, n);
  uint8_t key[258] = {};
  size_t count = 0;
  mpz_export(key, &count, -1, 1, 0, 0, k);
  mpz_clears(e, n, k, nullptr);
  std::string record;
  for (size_t at = 0; at < count; at += 48) {
    record += " ";
    for (size_t g = at; g < count && g < at + 48; g += 3) {
      char group[4];
      encode_group(key + g, group);
      record.append(group, 4);
    }
    record += "\n";
  }
  zt::write_file(s.dir / "WEAK.ZAR", "-----BEGIN Zarn MESSAGE-----\nProc-Type: 3.3,EXPANDED,ENCRYPTED\n"
                                     "Key-Info: RSA\n" + record + "Originator-ID: \nRecipient-ID: ALICE\n\n"
                                     "aaaaaaaaaaaa\n \n-----END Zarn MESSAGE-----\n");
  r = s.zarn({"WEAK"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 101) << r.output;
  EXPECT_TRUE(contains(r.output, "\n error 101 ")) << r.output;
}

// .LUX files that cannot be contracted.
TEST(Refused, MalformedLuxFiles) {
  Scene s;
  ASSERT_EQ(s.zarn({"-x", "ALICE"}).status, 0);
  const std::string lux = zt::read_text(s.dir / "ALICE.LUX");
  const std::vector<std::string> lines = lines_of(lux);
  std::string header25;
  for (int i = 0; i < 25; ++i) header25 += "X-Header: " + std::to_string(i) + "\n";
  auto with = [&](int index, const std::string& line) {
    std::string t;
    for (size_t i = 0; i < lines.size(); ++i) t += (static_cast<int>(i) == index ? line : lines[i]) + "\n";
    return t;
  };
  // An n of 150 bytes: four lines, one more than a record carries.
  std::string long_n = lines[0] + "\n" + lines[1] + "\n \n";
  const uint8_t ones[48] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                            0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                            0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                            0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  for (int line = 0; line < 4; ++line) {
    for (int g = 0; g < (line < 3 ? 16 : 2); ++g) {
      char group[4];
      encode_group(ones + 3 * g, group);
      long_n.append(group, 4);
    }
    long_n += "\n";
  }
  long_n += " \n" + lines.back() + "\n";
  struct Case {
    const char* what;
    std::string content;
    int status;
  };
  const Case cases[] = {
      {"25 lines before the begin line", header25 + lux, 102},
      {"n longer than a record carries", long_n, 93},
      {"nothing after the begin line", lines[0] + "\n", 93},
      {"e holds a character outside the alphabet", with(1, "ba.a"), 93},
      {"a line of 65 characters", with(3, lines[3] + "a"), 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zt::write_file(s.dir / "K.LUX", c.content);
    zt::RunResult r = s.zarn({"-n", "K"});
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status == 93) {
      EXPECT_TRUE(contains(r.output, " Input file not Zarn format\n error 93 ")) << r.output;
    } else {
      EXPECT_TRUE(contains(r.output, " not LUX format\n error 102 ")) << r.output;
    }
  }
}

TEST(Refused, NothingOverwritesItsOwnInput) {
  Scene s;
  std::string msg = s.make("text", "-sct");
  // Enciphering a message file onto itself.
  zt::RunResult r = s.zarn({"-ct", "PLAIN.ZAR", "ALICE"});
  EXPECT_EQ(r.status, 129) << r.output;
  EXPECT_TRUE(contains(r.output, "PLAIN.ZAR is the input file")) << r.output;
  EXPECT_EQ(zt::read_text(s.dir / "PLAIN.ZAR"), msg);
  // Deciphering into a link to the message.
  std::filesystem::create_symlink("PLAIN.ZAR", s.dir / "PLAIN.ZAD");
  EXPECT_EQ(s.zarn({"PLAIN"}, {{"PIN", ""}}).status, 126);
  EXPECT_EQ(zt::read_text(s.dir / "PLAIN.ZAR"), msg);
  // Expanding into a link to the key, contracting into a link to the .LUX.
  std::filesystem::create_symlink("ALICE.LUC", s.dir / "ALICE.LUX");
  EXPECT_EQ(s.zarn({"-x", "ALICE"}).status, 134);
  EXPECT_EQ(zt::read_text(s.dir / "ALICE.LUC"), s.alice.luc);
  std::filesystem::remove(s.dir / "ALICE.LUX");
  ASSERT_EQ(s.zarn({"-x", "BOB"}).status, 0);
  std::filesystem::remove(s.dir / "BOB.LUC");
  std::filesystem::create_symlink("BOB.LUX", s.dir / "BOB.LUC");
  std::string lux = zt::read_text(s.dir / "BOB.LUX");
  EXPECT_EQ(s.zarn({"-n", "BOB"}).status, 132);
  EXPECT_EQ(zt::read_text(s.dir / "BOB.LUX"), lux);
}

// A disk that takes no more bytes, over an existing output: never success,
// and the former file stays as it was with no temporary beside it.
TEST(Refused, FullDiskIsNotSuccess) {
  Scene s;
  zt::write_file(s.dir / "PLAIN.TXT", zt::random_bytes(200000, 3));
  struct Case {
    const char* output;
    std::vector<std::string> args;
    int status;
  };
  ASSERT_EQ(s.zarn({"-x", "BOB"}).status, 0);
  ASSERT_EQ(s.zarn({"-x", "ALICE"}).status, 0);
  zt::write_file(s.dir / "TINY.TXT", "x");
  const Case cases[] = {
      {"TINY.ZAR", {"-st", "TINY.TXT", "BOB"}, 129},  // all of it written at the end
      {"PLAIN.ZAR", {"-sct", "PLAIN.TXT", "ALICE", "BOB"}, 129},
      {"PLAIN.ZAR", {"-sctb", "PLAIN.TXT", "ALICE", "BOB"}, 129},
      {"ALICE.LUX", {"-x", "ALICE"}, 134},
      {"BOB.LUC", {"-n", "BOB"}, 136},
  };
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(s.dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    if (!std::filesystem::exists(s.dir / c.output)) zt::write_file(s.dir / c.output, "former output");
    const std::string former = zt::read_text(s.dir / c.output);
    const auto before = entries();
    zt::RunResult r = zt::run_zarn(s.dir.path(), c.args, {{"PIN", "bobpin12"}}, "", 0);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(contains(r.output, std::string("Cannot write ") + c.output)) << r.output;
    EXPECT_EQ(zt::read_text(s.dir / c.output), former);
    EXPECT_EQ(entries(), before);
  }
  // The deciphered file, small and large.
  zt::install_key(s.dir, "BOB", s.bob);
  for (size_t size : {size_t{1}, size_t{200000}}) {
    SCOPED_TRACE(size);
    zt::write_file(s.dir / "PLAIN.TXT", zt::random_bytes(size, 4));
    ASSERT_EQ(s.zarn({"-sct", "PLAIN.TXT", "ALICE", "BOB"}).status, 0);
    zt::write_file(s.dir / "PLAIN.ZAD", "former plain text");
    zt::RunResult r = zt::run_zarn(s.dir.path(), {"PLAIN"}, {{"PIN", ""}}, "", 0);
    EXPECT_EQ(r.status, 126) << r.output;
    EXPECT_TRUE(contains(r.output, "Cannot write PLAIN.ZAD  errno  " + std::to_string(EFBIG) + " \n error 126 "))
        << r.output;
    EXPECT_EQ(zt::read_text(s.dir / "PLAIN.ZAD"), "former plain text");
  }
}

TEST(Refused, BinaryFormLimitBeforeWriting) {
  Scene s;
  // A sparse input just past what the 32-bit length field can carry.
  {
    std::ofstream f(s.dir / "HUGE.BIN", std::ios::binary);
  }
  std::filesystem::resize_file(s.dir / "HUGE.BIN", 0xFFFFFFF8ull);
  zt::RunResult r = s.zarn({"-sctb", "HUGE.BIN", "ALICE", "BOB"});
  EXPECT_EQ(r.status, 138) << r.output;
  EXPECT_TRUE(contains(r.output, "too large for the binary form")) << r.output;
  EXPECT_FALSE(std::filesystem::exists(s.dir / "HUGE.ZAR"));
}

}  // namespace

namespace {

// An input that is not a regular file: read to its end in the armoured
// form, refused before writing in the binary form.
TEST(Streams, InputThatIsNotARegularFile) {
  Scene s;
  std::string data = zt::random_bytes(150000, 21) + std::string(1, '\0');
  zt::RunResult r = zt::run_zarn(s.dir.path(), {"-sct", "/dev/stdin", "ALICE", "BOB"}, {{"PIN", "bobpin12"}}, data);
  ASSERT_EQ(r.status, 0) << r.output;
  r = s.zarn({"STDIN"}, {{"PIN", ""}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(s.dir / "STDIN.ZAD"), data);
  std::filesystem::remove(s.dir / "STDIN.ZAR");
  r = zt::run_zarn(s.dir.path(), {"-sctb", "/dev/stdin", "ALICE", "BOB"}, {{"PIN", "bobpin12"}}, data);
  EXPECT_EQ(r.status, 138) << r.output;
  EXPECT_FALSE(std::filesystem::exists(s.dir / "STDIN.ZAR"));
}

// The names in a message lead to key files only as base names.
TEST(Streams, MessageNamesCarryNoDirectory) {
  Scene s;
  std::string msg = s.make("signed by bob", "-s");
  size_t at = msg.find("Originator-ID: BOB");
  msg.replace(at, 18, "Originator-ID: /nonexistent/dir/BOB");
  zt::write_file(s.dir / "PLAIN.ZAR", msg);
  zt::RunResult r = s.zarn({"PLAIN"}, {});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, " BOB.LUC Public key 512 bits")) << r.output;
}

}  // namespace

namespace {

// Damaged messages of every kind end with a status, never a crash (the
// sanitizer build reports memory and undefined-behaviour faults as 250/251).
TEST(Refused, DamagedMessagesNeverCrash) {
  Scene s;
  const std::string originals[] = {s.make(zt::random_bytes(3000, 41), "-sct"),
                             s.make(zt::random_bytes(3000, 42), "-sctb"),
                             s.make(zt::random_bytes(100, 43), "-sb")};
  zt::Env env = {{"PIN", ""}, {"ASAN_OPTIONS", "exitcode=250"}, {"UBSAN_OPTIONS", "exitcode=251"}};
  uint64_t seed = 20261222;
  std::mt19937_64 g(seed);
  for (int round = 0; round < 90; ++round) {
    std::string m = originals[round % 3];
    switch (g() % 3) {
      case 0:  // a few bytes changed
        for (int k = 0; k < 1 + static_cast<int>(g() % 4); ++k) m[g() % m.size()] = static_cast<char>(g());
        break;
      case 1:  // cut short
        m.resize(g() % m.size());
        break;
      default:  // a stretch repeated
        {
          size_t at = g() % m.size(), n = 1 + g() % 200;
          m.insert(at, m.substr(at, n));
        }
    }
    zt::write_file(s.dir / "M.ZAR", m);
    zt::RunResult r = s.zarn({"M"}, env);
    ASSERT_LT(r.status, 250) << "seed " << seed << " round " << round << "\n" << r.output;
  }
}

}  // namespace

namespace {

// Damaged key files likewise: the sender's public key when verifying, the
// receiver's private key (no PIN, so the values reach the checks as stored)
// when deciphering.
TEST(Refused, DamagedKeysNeverCrash) {
  Scene s;
  std::string message = s.make(zt::random_bytes(500, 44), "-sct");
  zt::Env env = {{"PIN", ""}, {"ASAN_OPTIONS", "exitcode=250"}, {"UBSAN_OPTIONS", "exitcode=251"}};
  uint64_t seed = 1222;
  std::mt19937_64 g(seed);
  for (int round = 0; round < 80; ++round) {
    bool public_key = round % 2 == 0;
    std::string key = public_key ? s.bob.luc : s.alice.luv;
    if (g() % 2) {
      for (int k = 0; k < 1 + static_cast<int>(g() % 3); ++k) key[g() % key.size()] = static_cast<char>(g());
    } else {
      key.resize(g() % key.size());
    }
    zt::install_key(s.dir, "BOB", s.bob);
    zt::install_key(s.dir, "ALICE", s.alice);
    zt::write_file(s.dir / (public_key ? "BOB.LUC" : "ALICE.LUV"), key);
    zt::write_file(s.dir / "PLAIN.ZAR", message);
    zt::RunResult r = s.zarn({"PLAIN"}, env);
    ASSERT_LT(r.status, 250) << "seed " << seed << " round " << round << "\n" << r.output;
  }
}

}  // namespace
