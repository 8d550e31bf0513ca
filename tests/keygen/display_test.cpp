// The display of existing key pairs (Morvet d), against the independent
// fixtures and against hand-made files.
#include <gtest/gtest.h>

#include "keygen/morvet_runner.h"
#include "support/seed.h"

using namespace morvet_test;

namespace {

// The display's hexadecimal form: most significant byte first, two digits a
// byte, only a zero high digit of the top byte left out.
std::string display_hex(const Bytes& le) {
  // Bytes come in least significant first, so the loop walks from the end. {01, 00, 01} gives "1",
  // "00", "01", that is 10001.
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = le.size(); i-- > 0;) {
    // Only the last byte of the array can lose its high digit. A zero top byte therefore still
    // prints one "0", and the zero bytes below it print in full.
    if (i + 1 != le.size() || (le[i] >> 4) != 0) s += digits[le[i] >> 4];
    s += digits[le[i] & 15];
  }
  return s;
}

// Counts the bits of the value, not of the storage: zero top bytes add nothing, so 0F 0F 0D 00 00
// is 0x0D0F0F with 20 bits.
size_t bit_length(const Bytes& le) { return Mpz(le).bits(); }

// What the display prints for a pair whose files are intact.
std::string expected_display(const std::string& name, const Bytes& luc, const Bytes& luv) {
  std::string s = "\n   Public Key file " + name + ".LUC";
  // The records are indexed without a check, so callers must pass files that hold at least two
  // public and nine private records.
  const auto pub = split_records(luc);
  s += "\n  e " + display_hex(pub[0]);
  s += "\n  n " + display_hex(pub[1]) + " bits = " + std::to_string(bit_length(pub[1]));
  // A missing comment record and an empty one look the same here: no Comments line at all.
  if (pub.size() > 2 && !pub[2].empty()) s += "\n  Comments " + std::string(pub[2].begin(), pub[2].end());
  s += "\n   Private Key file " + name + ".LUV";
  const auto priv = split_records(luv);
  // The labels follow the record order of the private file. The one-letter ones carry a leading
  // blank so that the values line up.
  const char* labels[] = {" p", " q", "d1", "d2", "d3", "d4", "pi", "qi"};
  for (int i = 0; i < 8; ++i) s += std::string("\n  ") + labels[i] + " " + display_hex(priv[static_cast<size_t>(i)]);
  s += "\n  ns " + display_hex(priv[8]) + " bits = " + std::to_string(bit_length(priv[8]));
  if (priv.size() > 9 && !priv[9].empty()) s += "\n  Comments " + std::string(priv[9].begin(), priv[9].end());
  return s;
}

// Drops what is printed before the public key heading. When the heading is missing the whole
// output comes back, so a failed comparison shows everything the program said.
std::string from_display(const std::string& output) {
  const size_t at = output.find("\n   Public Key file");
  return at == std::string::npos ? output : output.substr(at);
}

TEST(MorvetDisplay, ShowsTheFixturePairsAsStored) {
  for (const char* name : {"ALICE", "BOB", "CAROL"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const Bytes luc = read_file(std::string(TEST_DATA_DIR) + "/fixtures/" + name + ".LUC");
    const Bytes luv = read_file(std::string(TEST_DATA_DIR) + "/fixtures/" + name + ".LUV");
    // Stops here when a fixture could not be read, before expected_display indexes records that
    // would not exist.
    ASSERT_FALSE(luc.empty());
    write_file(dir / (std::string(name) + ".LUC"), luc);
    write_file(dir / (std::string(name) + ".LUV"), luv);
    // The argument is in lower case while the files and the expected headings are in upper case,
    // so the run also checks how the name is folded.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    const RunResult r = run_morvet({"d", lower}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Compares only as many characters as are expected; output that follows the private key's last
    // line is not judged.
    EXPECT_EQ(from_display(r.output).substr(0, expected_display(name, luc, luv).size()),
              expected_display(name, luc, luv));
  }
}

TEST(MorvetDisplay, AliceShowsExponentModulusSizeAndComment) {
  TempDir dir;
  write_file(dir / "ALICE.LUC", read_file(std::string(TEST_DATA_DIR) + "/fixtures/ALICE.LUC"));
  write_file(dir / "ALICE.LUV", read_file(std::string(TEST_DATA_DIR) + "/fixtures/ALICE.LUV"));
  const RunResult r = run_morvet({"D", "Alice"}, dir.path());
  // 65537 is stored as the bytes 01 00 01; only the top byte loses its zero digit, hence 10001 and
  // not 010001.
  EXPECT_NE(r.output.find("\n  e 10001\n  n "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" bits = 512\n  Comments Alice's test key\n   Private Key file ALICE.LUV"),
            std::string::npos);
}

TEST(MorvetDisplay, NsWithZeroTopBytesAndAnEmptyComment) {
  TempDir dir;
  // e = 3, n = 0x0A0B0C0D0F0F (bits 44), comment empty; ns = 0F 0F 0D 00 00.
  write_file(dir / "Z.LUC", {1, 3, 6, 0x0F, 0x0F, 0x0D, 0x0C, 0x0B, 0x0A, 0});
  Bytes luv;
  // Eight one-byte numbers, 1 to 8, fill the places of p to qi so that the ninth record is read as
  // ns.
  for (int i = 0; i < 8; ++i) luv.insert(luv.end(), {1, static_cast<uint8_t>(i + 1)});
  luv.insert(luv.end(), {5, 0x0F, 0x0F, 0x0D, 0x00, 0x00, 0});
  write_file(dir / "Z.LUV", luv);
  const RunResult r = run_morvet({"d", "z"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The top byte 0A prints as a single "A", and its 4 significant bits plus five full bytes make 4
  // + 40 = 44.
  EXPECT_NE(r.output.find("\n  n A0B0C0D0F0F bits = 44"), std::string::npos) << r.output;
  // From the top, 00 00 0D 0F 0F prints as "0", "00", "0D", "0F", "0F". The zeros stay visible in
  // the digits but are not counted in the 20 bits.
  EXPECT_NE(r.output.find("\n  ns 0000D0F0F bits = 20"), std::string::npos);
  EXPECT_EQ(r.output.find("Comments"), std::string::npos);
}

TEST(MorvetDisplay, MissingAndDamagedFiles) {
  TempDir dir;
  Bytes luv;
  // Nine records with the odd values 1 to 17: p is 1, and the last, ns, is 17, shown below as
  // hexadecimal 11 with 5 bits.
  for (int i = 0; i < 9; ++i) luv.insert(luv.end(), {1, static_cast<uint8_t>(2 * i + 1)});
  write_file(dir / "ONLYPRIV.LUV", luv);  // no comment record at all
  RunResult r = run_morvet({"d", "onlypriv"}, dir.path());
  // A missing public file is reported but does not fail the run: the private part is still shown
  // and the status stays 0. The next case shows that a missing private file gives 1.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("\n   Public Key file ONLYPRIV.LUC   error 2 opening ONLYPRIV.LUC\n    Not Found \n"
                          "\n   Private Key file ONLYPRIV.LUV\n   p 1"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n  ns 11 bits = 5"), std::string::npos);

  r = run_morvet({"d", "absent"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n   Private Key file ABSENT.LUV   error 2 opening ABSENT.LUV\n    Not Found \n"),
            std::string::npos)
      << r.output;

  // A zero-length number record, and a record cut short.
  write_file(dir / "ZERO.LUV", {1, 5, 0, 3});
  // The first record {1, 5} is shown as p; the length 0 after it ends the display, so the 3 is
  // never reached.
  r = run_morvet({"d", "zero"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n   p 5  \n malformed keyfile ZERO.LUV"), std::string::npos) << r.output;

  // After p = 5 a record announces 4 bytes, but only 2 are left in the file. This counts as a read
  // error, not as a malformed file.
  write_file(dir / "CUT.LUV", {1, 5, 4, 1, 2});
  r = run_morvet({"d", "cut"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("   error 0 reading CUT.LUV \n"), std::string::npos) << r.output;
}

TEST(MorvetDisplay, CommentControlCharactersCannotDriveTheTerminal) {
  TempDir dir;
  Bytes luv;
  // Nine one-byte numbers are the least that lets the display get as far as the comment.
  for (int i = 0; i < 9; ++i) luv.insert(luv.end(), {1, 1});
  // ESC [2J is the terminal sequence that clears the screen. The comment has a control byte in the
  // middle and one at the very end, so both places are checked.
  const std::string comment = "ok\x1b[2Jend\x01";
  luv.push_back(static_cast<uint8_t>(comment.size()));
  luv.insert(luv.end(), comment.begin(), comment.end());
  write_file(dir / "C.LUV", luv);
  const RunResult r = run_morvet({"d", "c"}, dir.path());
  // Each control byte turns into one "?", while the printable rest of the sequence stays as it
  // was.
  EXPECT_NE(r.output.find("\n  Comments ok?[2Jend?"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
}

TEST(MorvetDisplay, FindsFilesWhoseNamesDifferInCase) {
  TempDir dir;
  // Neither stored name equals the upper-case one asked for, and the two differ from each other,
  // so each file must be matched on its own.
  write_file(dir / "alice.luc", read_file(std::string(TEST_DATA_DIR) + "/fixtures/ALICE.LUC"));
  write_file(dir / "Alice.Luv", read_file(std::string(TEST_DATA_DIR) + "/fixtures/ALICE.LUV"));
  const RunResult r = run_morvet({"d", "ALICE"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Comments Alice's test key\n   Private Key file"), std::string::npos);
}

}  // namespace

namespace {

// Damaged and random key files: the display ends with 0 or 1, never by a
// signal, and shows nothing beyond the records it could read.
TEST(MorvetDisplay, RandomAndCutFilesNeverCrashIt) {
  const uint64_t seed = support::test_seed(20261222u);
  SEED_TRACE(seed);
  // All the random choices below come from this one seed, so the same seed repeats the same files.
  std::srand(static_cast<unsigned>(seed));
  const Bytes alice = read_file(std::string(TEST_DATA_DIR) + "/fixtures/ALICE.LUV");
  const Bytes carol_pub = read_file(std::string(TEST_DATA_DIR) + "/fixtures/CAROL.LUC");
  TempDir dir;
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(i);
    Bytes luv, luc;
    switch (i % 3) {
      case 0:  // a real file cut anywhere
        // The remainder is at most size - 1, so at least one byte is always cut off, and the file
        // may end up empty.
        luv.assign(alice.begin(), alice.begin() + std::rand() % static_cast<int>(alice.size()));
        luc.assign(carol_pub.begin(), carol_pub.begin() + std::rand() % static_cast<int>(carol_pub.size()));
        break;
      case 1:  // a real file with some bytes changed
        luv = alice;
        // The four positions may coincide and a new byte may equal the old one, so a round can
        // leave the file less changed than it seems, or not at all.
        for (int k = 0; k < 4; ++k) luv[static_cast<size_t>(std::rand()) % luv.size()] = static_cast<uint8_t>(std::rand());
        luc = carol_pub;
        luc[static_cast<size_t>(std::rand()) % luc.size()] = static_cast<uint8_t>(std::rand());
        break;
      default:  // random bytes
        luv.resize(static_cast<size_t>(std::rand() % 700));
        for (uint8_t& b : luv) b = static_cast<uint8_t>(std::rand());
        luc.resize(static_cast<size_t>(std::rand() % 300));
        for (uint8_t& b : luc) b = static_cast<uint8_t>(std::rand());
    }
    // Every round writes over the same two names, so a run sees only the pair of its own round.
    write_file(dir / "R.LUV", luv);
    write_file(dir / "R.LUC", luc);
    const RunResult r = run_morvet({"d", "r"}, dir.path());
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.output;
    // Intact number records in both files cannot fail (a cut or empty
    // number record ends the display, in either file).
    auto numbers_intact = [](const Bytes& file, size_t count) {
      const auto records = split_records(file);
      return records.size() >= count &&
             std::all_of(records.begin(), records.begin() + static_cast<long>(count),
                         [](const Bytes& x) { return !x.empty(); });
    };
    // The rule works one way only. Nine private and two public numbers must give status 0; with
    // fewer, either status is accepted. A damaged comment does not count.
    if (numbers_intact(luv, 9) && numbers_intact(luc, 2)) {
      EXPECT_EQ(r.status, 0) << r.output;
    }
  }
}

}  // namespace
