// Known answers of FIPS 46 (electronic codebook through a zero chain) and the
// FIPS 81 CBC example, read from tests/data/vectors/des-kat.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cryptolib/symmetric/des.h"
#include "support.h"

namespace {

struct KatLine {
  std::vector<Bytes> fields;
  int line;
};

// Sections of the vector file, by name, each a list of hexadecimal columns.
std::map<std::string, std::vector<KatLine>> read_kat() {
  std::ifstream in(TEST_DATA_DIR "/vectors/des-kat.txt");
  EXPECT_TRUE(in.good()) << "des-kat.txt missing";
  std::map<std::string, std::vector<KatLine>> sections;
  std::string line, section;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    std::istringstream words(line);
    KatLine k{{}, n};
    for (std::string w; words >> w;) k.fields.push_back(from_hex(w));
    sections[section].push_back(k);
  }
  return sections;
}

}  // namespace

TEST(DesKat, SingleBlocksThroughZeroChain) {
  auto sections = read_kat();
  size_t count = 0;
  for (const char* name : {"variable-plaintext", "variable-key", "classic"}) {
    ASSERT_FALSE(sections[name].empty()) << name;
    for (const KatLine& k : sections[name]) {
      SCOPED_TRACE(std::string(name) + " line " + std::to_string(k.line));
      ASSERT_EQ(k.fields.size(), 3u);
      des_key_schedule(&des_schedule_1, k.fields[0].data());
      uint8_t chain[8] = {};
      Bytes block = k.fields[1];
      des_encipher_cbc(chain, block.data());
      EXPECT_EQ(to_hex(block), to_hex(k.fields[2]));
      EXPECT_EQ(to_hex(chain, 8), to_hex(k.fields[2]));
      uint8_t back_chain[8] = {};
      des_decipher_cbc(back_chain, block.data());
      EXPECT_EQ(to_hex(block), to_hex(k.fields[1]));
      EXPECT_EQ(to_hex(back_chain, 8), to_hex(k.fields[2]));
      ++count;
    }
  }
  EXPECT_EQ(count, 64u + 56u + 3u);
}

// FIPS 81 Appendix C: "Now is the time for all " under 0123456789ABCDEF.
TEST(DesKat, Fips81CbcExampleThroughTheBufferHelpers) {
  auto sections = read_kat();
  ASSERT_EQ(sections["cbc"].size(), 1u);
  const KatLine& k = sections["cbc"][0];
  ASSERT_EQ(k.fields.size(), 4u);
  EXPECT_EQ(std::string(k.fields[2].begin(), k.fields[2].end()), "Now is the time for all ");

  des_set_key(k.fields[0].data(), false, 101);
  std::copy(k.fields[1].begin(), k.fields[1].end(), des_iv);
  std::copy(des_iv, des_iv + 8, des_chain);
  Bytes buf = k.fields[2];
  des_encipher_buffer(buf.data(), static_cast<uint16_t>(buf.size()));
  EXPECT_EQ(to_hex(buf), to_hex(k.fields[3]));
  EXPECT_EQ(to_hex(des_chain, 8), to_hex(k.fields[3].data() + 16, 8));

  std::copy(des_iv, des_iv + 8, des_chain);
  des_decipher_buffer(buf.data(), static_cast<uint16_t>(buf.size()));
  EXPECT_EQ(to_hex(buf), to_hex(k.fields[2]));
  des_wipe();
}

// The round keys of the classic worked example (key 133457799BBCDFF1), as
// FIPS 46 six-bit groups, against the schedule record: group j+1 in the upper
// six bits of byte j, low two bits zero.
TEST(DesKat, KeyScheduleRecordHoldsTheFipsGroups) {
  struct Case {
    int round;
    const char* groups;
  } cases[] = {
      {1, "000110 110000 001011 101111 111111 000111 000001 110010"},
      {16, "110010 110011 110110 001011 000011 100001 011111 110101"},
  };
  des_schedule s;
  des_key_schedule(&s, from_hex("133457799BBCDFF1").data());
  for (const Case& c : cases) {
    std::istringstream words(c.groups);
    std::string group;
    for (int j = 0; words >> group; ++j)
      EXPECT_EQ(s.k[c.round - 1][j], std::stoi(group, nullptr, 2) << 2) << "round " << c.round << " group " << j + 1;
  }
}

// The 64 variable-plaintext ciphertexts as one CBC run of 64 blocks from a
// zero chain, which is one whole group of the wide path: block i deciphers
// to plaintext i XOR ciphertext i - 1, so every bit position of IP and IP^-1
// is met alone, on each path.
TEST_P(DesDecipherPath, VariablePlaintextAsOneChainedRun) {
  auto sections = read_kat();
  const auto& lines = sections["variable-plaintext"];
  ASSERT_EQ(lines.size(), 64u);
  Bytes run, want;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(to_hex(lines[i].fields[0]), to_hex(lines[0].fields[0])) << "line " << lines[i].line;
    run.insert(run.end(), lines[i].fields[2].begin(), lines[i].fields[2].end());
    for (int b = 0; b < 8; ++b) want.push_back(lines[i].fields[1][b] ^ (i ? lines[i - 1].fields[2][b] : 0));
  }
  // The vectors' key is weak, which des_set_key refuses: the schedule is set
  // directly.
  des_key_schedule(&des_schedule_1, lines[0].fields[0].data());
  des_triple = false;
  uint8_t chain[8] = {};
  des_decipher_blocks(chain, run.data(), lines.size());
  EXPECT_EQ(to_hex(run), to_hex(want));
  EXPECT_EQ(to_hex(chain, 8), to_hex(lines.back().fields[2]));
  des_wipe();
}
