// The session key's lengths and source, and the enciphered signature record
// whose top cipher bytes are zero.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "cipher/decipher_verify.h"
#include "cipher/session_key.h"
#include "cipher/zarn.h"
#include "cryptolib/symmetric/des.h"

namespace {

TEST(SessionKey, TargetLengthByStrokes) {
  // c = strokes accepted + 1.
  const std::pair<int, int> table[] = {{1, 8},   {8, 8},   {9, 0},   {10, 24}, {13, 24},
                                       {24, 24}, {25, 0},  {26, 32}, {32, 32}, {33, 0}};
  for (auto [c, target] : table) EXPECT_EQ(session_key_target(c), target) << c;
}

TEST(SessionKey, WithoutTimingEightRandomBytes) {
  options.key_timing = false;
  std::set<std::string> seen;
  int eight = 0;
  for (int i = 0; i < 64; ++i) {
    bnum key;
    enter_session_key(&key);
    ASSERT_GE(key.b[0], 1);
    ASSERT_LE(key.b[0], 8);
    eight += key.b[0] == 8;
    for (int j = key.b[0] + 1; j < 256; ++j) ASSERT_EQ(key.b[j], 0) << j;
    seen.insert(std::string(reinterpret_cast<char*>(key.b), 9));
  }
  EXPECT_EQ(seen.size(), 64u);  // never the same key twice
  EXPECT_GE(eight, 56);         // a zero top byte is rare
}

// A signature record is read normalised; when its last cipher bytes are zero
// the record looks shorter than its blocks, and deciphering must still take
// the whole last block.
TEST(SignatureRecord, TopCipherBytesZero) {
  uint8_t key[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  des_set_key(key, false, 101);
  std::memset(des_iv, 0, sizeof des_iv);
  std::mt19937 g(5);
  int found = 0;
  for (int attempt = 0; attempt < 20000 && found < 3; ++attempt) {
    bnum plain{};
    plain.b[0] = 64;
    for (int i = 1; i <= 64; ++i) plain.b[i] = static_cast<uint8_t>(g());
    plain.b[64] |= 1;
    bnum record = plain;
    std::memcpy(des_chain, des_iv, 8);
    des_encipher_buffer(record.b + 1, 64);
    if (record.b[64] != 0) continue;
    ++found;
    // As the reader leaves it: normalised, so shorter than 64 bytes.
    int length = 64;
    while (length > 1 && record.b[length] == 0) --length;
    record.b[0] = static_cast<uint8_t>(length);
    decipher_signature(&record);
    EXPECT_EQ(0, std::memcmp(record.b, plain.b, 65)) << attempt;
  }
  EXPECT_EQ(found, 3);
  des_wipe();
}

}  // namespace
