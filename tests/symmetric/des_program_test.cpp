// The program-side DES helpers: key set-up with the weak-key refusal, the
// single/triple choice, buffers and their chaining, length rounding, wiping.
#include <gtest/gtest.h>

#include <cstring>

#include "cryptolib/symmetric/des.h"
#include "support.h"

namespace {

// Leaves the schedules, des_chain and des_triple set for the caller to inspect; data comes in by
// value, so the caller's copy stays plaintext. A weak first key would end the process with code
// 101.
Bytes encipher_with(const Bytes& material, bool triple, Bytes data) {
  des_set_key(material.data(), triple, 101);
  std::memset(des_chain, 0, 8);
  des_encipher_buffer(data.data(), static_cast<uint16_t>(data.size()));
  return data;
}

bool schedules_equal(const des_schedule& a, const des_schedule& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(DesKeySchedule, ParityBitsAreIgnored) {
  uint64_t seed = test_seed() + 10;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes key = rnd.bytes(8), flipped = key;
    // & binds tighter than ^=, so just the lowest bit of a byte, its parity bit, is flipped or
    // left: 0x12 may become 0x13.
    for (auto& b : flipped) b ^= rnd.byte() & 1;
    des_schedule a, b;
    des_key_schedule(&a, key.data());
    des_key_schedule(&b, flipped.data());
    ASSERT_TRUE(schedules_equal(a, b)) << to_hex(key) << " vs " << to_hex(flipped);
    // The round-key form leaves the low two bits of every byte zero.
    for (auto& round : a.k)
      for (uint8_t g : round) ASSERT_EQ(g & 3, 0);
  }
}

TEST(DesWeakKeys, FipsWeakAndSemiWeakKeysAreRefused) {
  // The four weak and twelve semi-weak keys of FIPS 74, and keys that are
  // made only of the weak byte values with their parity bits changed.
  const char* refused[] = {
      "0101010101010101", "FEFEFEFEFEFEFEFE", "1F1F1F1F0E0E0E0E", "E0E0E0E0F1F1F1F1",
      "01FE01FE01FE01FE", "FE01FE01FE01FE01", "1FE01FE00EF10EF1", "E01FE01FF10EF10E",
      "01E001E001F101F1", "E001E001F101F101", "1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E",
      "011F011F010E010E", "1F011F010E010E01", "E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1",
      "0000000000000000", "1E1E1E1E0F0F0F0F", "FFFFFFFFFFFFFFFF", "00FF1E1FE0E10EF0",
  };
  // The check goes byte by byte, wider than the sixteen FIPS keys: 00FF1E1FE0E10EF0 is on neither
  // FIPS list and is refused because each of its bytes is a weak value once parity is ignored.
  for (const char* hex : refused) EXPECT_TRUE(is_weak_des_key(from_hex(hex).data())) << hex;
}

TEST(DesWeakKeys, AnyOtherByteAmongTheFirstEightIsAccepted) {
  // Bytes 8..23 do not matter, and one byte outside the set in any position
  // makes the key acceptable.
  for (int pos = 0; pos < 8; ++pos) {
    // With the parity bit cleared, each of these is one bit away from a weak value, such as 0x1C
    // from 0x1E or 0xEE from 0xFE, so they probe how exact the comparison is.
    for (uint8_t other : {0x02, 0x10, 0x1C, 0x20, 0x80, 0xEE, 0xFC}) {
      Bytes key = from_hex("0101010101010101" "FEFEFEFEFEFEFEFE" "0000000000000000");
      key[pos] = other;
      EXPECT_FALSE(is_weak_des_key(key.data())) << "byte " << pos << " = " << int(other);
    }
  }
  Bytes weak_first = from_hex("0101010101010101" "0123456789ABCDEF" "FEDCBA9876543210");
  EXPECT_TRUE(is_weak_des_key(weak_first.data()));
}

TEST(DesWeakKeysDeathTest, SetKeyEndsWithTheCallersCode) {
  // The threadsafe style starts the test binary afresh for each death test instead of carrying on
  // in a forked copy. The exits happen in that child, so this process and its DES globals are left
  // alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bytes weak = from_hex("1F1F1F1F0E0E0E0E" "0123456789ABCDEF" "0123456789ABCDEF");
  EXPECT_EXIT(des_set_key(weak.data(), true, 101), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(des_set_key(weak.data(), false, 80), testing::ExitedWithCode(80), "");
  Bytes zero(24, 0);  // an empty PIN
  EXPECT_EXIT(des_set_key(zero.data(), false, 80), testing::ExitedWithCode(80), "");
}

TEST(DesSetKey, EightBytesAreSingleNineAreTripleWithZeroPadding) {
  uint64_t seed = test_seed() + 11;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  Bytes data = rnd.bytes(64);
  Bytes material(24, 0);
  for (int i = 0; i < 9; ++i) material[i] = rnd.byte() | 0x40;  // never weak

  // 8 bytes: triple = false, only schedule 1, whatever lies beyond.
  Bytes single = encipher_with(material, false, data);
  EXPECT_FALSE(des_triple);
  // material[8] is not zero and lies past this key, so equality with OpenSSL under the first eight
  // bytes shows that single mode ignores it.
  const Bytes key(material.begin(), material.begin() + 8);
  EXPECT_EQ(to_hex(single), to_hex(openssl_cbc_encipher(key, Bytes(8, 0), data)));

  // 9 bytes: schedule 2 from byte 8 and seven zeros, schedule 3 all zero.
  Bytes triple = encipher_with(material, true, data);
  EXPECT_TRUE(des_triple);
  des_schedule k2, k3;
  Bytes second(8, 0);
  second[0] = material[8];
  des_key_schedule(&k2, second.data());
  // des_key_schedule does no weak-key check, so the all-zero third key can be expanded here, and
  // des_set_key accepts it because it looks at the first eight bytes alone.
  des_key_schedule(&k3, Bytes(8, 0).data());
  EXPECT_TRUE(schedules_equal(des_schedule_2, k2));
  EXPECT_TRUE(schedules_equal(des_schedule_3, k3));
  EXPECT_NE(to_hex(triple), to_hex(single));

  // Going back to 8 bytes selects single DES again.
  EXPECT_EQ(to_hex(encipher_with(material, false, data)), to_hex(single));
  des_wipe();
}

TEST(DesBuffer, LengthsProcessWholeBlocksOnly) {
  // len -> blocks processed: 0 -> 0, 1..8 -> 1, 9 -> 2; bytes beyond 8n untouched.
  struct Case {
    uint16_t len;
    size_t blocks;
  } cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  Bytes key = from_hex("133457799BBCDFF1");
  for (bool triple : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("len " + std::to_string(c.len) + (triple ? " triple" : " single"));
      Bytes material(24, 0x5A);
      std::copy(key.begin(), key.end(), material.begin());
      des_set_key(material.data(), triple, 101);
      // 40 bytes leave at least 16 beyond the longest case: length 17 rounds up to three blocks,
      // 24 bytes. The buffer must have room for the rounded length, since all 24 are written.
      Bytes buf(40, 0xA5), original = buf;
      std::memset(des_chain, 0, 8);
      des_encipher_buffer(buf.data(), c.len);
      for (size_t i = 0; i < buf.size(); ++i) {
        bool inside = i < 8 * c.blocks;
        if (!inside) {
          EXPECT_EQ(buf[i], original[i]) << "byte " << i << " changed";
        }
      }
      if (c.blocks == 0) EXPECT_EQ(to_hex(des_chain, 8), "0000000000000000");
      else EXPECT_EQ(to_hex(des_chain, 8), to_hex(&buf[8 * (c.blocks - 1)], 8));
      std::memset(des_chain, 0, 8);
      // The same length covers the same blocks, so the bytes between len and the end of its last
      // block are restored too.
      des_decipher_buffer(buf.data(), c.len);
      EXPECT_EQ(to_hex(buf), to_hex(original));
    }
  }
  des_wipe();
}

TEST(DesBuffer, RunSplitOverSeveralCallsEqualsOneCall) {
  uint64_t seed = test_seed() + 12;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (bool triple : {false, true}) {
    Bytes material = rnd.bytes(24);
    material[0] = 0x23;
    des_set_key(material.data(), triple, 101);
    Bytes iv = rnd.bytes(8), data = rnd.bytes(8 * 600);

    Bytes whole = data;
    std::copy(iv.begin(), iv.end(), des_chain);
    des_encipher_buffer(whole.data(), static_cast<uint16_t>(whole.size()));

    Bytes pieces = data;
    std::copy(iv.begin(), iv.end(), des_chain);
    for (size_t at = 0; at < pieces.size();) {
      // Pieces are 1 to 70 whole blocks. A length off a multiple of 8 would be rounded up inside
      // the call, and the next piece would encipher those bytes a second time.
      size_t n = std::min(pieces.size() - at, 8 * (1 + rnd.below(70)));
      des_encipher_buffer(&pieces[at], static_cast<uint16_t>(n));
      at += n;
    }
    EXPECT_EQ(to_hex(pieces), to_hex(whole));

    std::copy(iv.begin(), iv.end(), des_chain);
    for (size_t at = 0; at < pieces.size();) {
      size_t n = std::min(pieces.size() - at, 8 * (1 + rnd.below(70)));
      des_decipher_buffer(&pieces[at], static_cast<uint16_t>(n));
      at += n;
    }
    EXPECT_EQ(to_hex(pieces), to_hex(data));
  }
  des_wipe();
}

TEST(DesBuffer, ManyBlocksInFlightEqualTheOneBlockRoutines) {
  // Every count up to a few groups of blocks in flight, so that each split
  // between whole groups and the blocks left over is met, single and triple.
  uint64_t seed = test_seed() + 13;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (bool triple : {false, true}) {
    Bytes material = rnd.bytes(24);
    material[0] = 0x23;
    des_set_key(material.data(), triple, 101);
    for (size_t blocks = 0; blocks <= 40; ++blocks) {
      SCOPED_TRACE(std::to_string(blocks) + (triple ? " triple blocks" : " single blocks"));
      Bytes iv = rnd.bytes(8), data = rnd.bytes(8 * blocks);
      Bytes expect = data, chain = iv;
      for (size_t b = 0; b < blocks; ++b) {
        // The one-block routines are picked by name, while des_decipher_blocks follows the
        // des_triple that des_set_key stored.
        if (triple) des3_decipher_cbc(chain.data(), &expect[8 * b]);
        else des_decipher_cbc(chain.data(), &expect[8 * b]);
      }
      Bytes ours = data, our_chain = iv;
      des_decipher_blocks(our_chain.data(), ours.data(), blocks);
      ASSERT_EQ(to_hex(ours), to_hex(expect));
      ASSERT_EQ(to_hex(our_chain), to_hex(chain));
    }
  }
  des_wipe();
}

TEST(DesBuffer, LongestSixteenBitLengthCoversAllItsBlocks) {
  // 65535 bytes are 8192 blocks; the count must not wrap in 16 bits.
  Bytes material = from_hex("0123456789ABCDEF");
  des_set_key(material.data(), false, 101);
  // The last block is written whole, so the buffer needs one byte more than the length. Adding 7
  // to 65535 in 16 bits would wrap to 6 and give no blocks at all.
  Bytes buf(65536, 0), original = buf;
  std::memset(des_chain, 0, 8);
  des_encipher_buffer(buf.data(), 65535);
  // A change in the last block, bytes 65528 to 65535, shows that the run got to the end; the round
  // trip alone would also pass if both directions stopped short.
  EXPECT_NE(to_hex(&buf[65528], 8), to_hex(&original[65528], 8));
  std::memset(des_chain, 0, 8);
  des_decipher_buffer(buf.data(), 65535);
  EXPECT_TRUE(buf == original);
  des_wipe();
}

TEST(DesHelpers, RoundUpLength) {
  struct Case {
    uint16_t len, m, want;
  } cases[] = {{0, 8, 0}, {1, 8, 8}, {7, 8, 8}, {8, 8, 8}, {9, 8, 16},
               {33, 8, 40}, {255, 8, 256}, {5, 3, 6}, {65528, 8, 65528}};
  for (const Case& c : cases) {
    uint16_t len = c.len;
    // round_up_length alters its first argument in place, hence the copy. 65528 is the largest
    // multiple of 8 that 16 bits hold, and 5 to 6 shows that m need not be a power of two.
    round_up_length(len, c.m);
    EXPECT_EQ(len, c.want) << c.len << " to a multiple of " << c.m;
  }
}

TEST(DesHelpers, WipeClearsChainAndSchedulesOnly) {
  Bytes material = from_hex("0123456789ABCDEF" "FEDCBA9876543210" "89ABCDEF01234567");
  des_set_key(material.data(), true, 101);
  std::memset(des_chain, 0x77, 8);
  std::memset(des_iv, 0x66, 8);
  des_wipe();
  des_schedule zero{};
  EXPECT_TRUE(schedules_equal(des_schedule_1, zero));
  EXPECT_TRUE(schedules_equal(des_schedule_2, zero));
  EXPECT_TRUE(schedules_equal(des_schedule_3, zero));
  EXPECT_EQ(to_hex(des_chain, 8), "0000000000000000");
  EXPECT_EQ(to_hex(des_iv, 8), "6666666666666666");
  // The mode outlives the keys: after a wipe the schedules are zero but des_triple still says
  // triple, so des_set_key has to run before the next use.
  EXPECT_TRUE(des_triple);
}
