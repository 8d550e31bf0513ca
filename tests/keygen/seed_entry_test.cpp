// The secret seed entry: typed, timed and none, run in a child process whose
// keyboard is a pipe.
#include <gtest/gtest.h>

#include "keygen/morvet.h"
#include "keygen/morvet_runner.h"
#include "keygen/prime_search.h"

using namespace morvet_test;

namespace {

// The pool after a seed entry with these options.
auto seed_entry(bool typed, bool timed, int key_bits) {
  return [=] {
    keygen_options = KeygenOptions{};
    keygen_options.typed_seed = typed;
    keygen_options.timed_seed = timed;
    keygen_options.key_bits = static_cast<int16_t>(key_bits);
    bnum pool;
    std::memset(pool.b, 0x5A, sizeof pool.b);  // the entry must clear it first
    enter_secret_seed(&pool);
    return Bytes(pool.b, pool.b + sizeof pool.b);
  };
}

TEST(SeedEntry, TypedSeedIsExpandedToTheKeySize) {
  const ChildResult r = in_child({{0, "1F\r"}}, seed_entry(true, false, 512));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_EQ(r.result[0], 64);
  EXPECT_EQ(r.result[1], 0x1F);
  EXPECT_EQ(Bytes(r.result.begin() + 2, r.result.begin() + 64), Bytes(62, 0));
  EXPECT_EQ(r.result[64], 0x80);
  EXPECT_EQ(Bytes(r.result.begin() + 65, r.result.end()), Bytes(191, 0));
  EXPECT_NE(r.output.find("  Enter secret seed for Prime generation : 1F"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  Seed is expanded to key size \n\r"), std::string::npos);
}

TEST(SeedEntry, TypedSeedOfTheKeySizeIsUsedAsTyped) {
  // 128 hexadecimal digits: a 512-bit seed for a 512-bit key.
  std::string digits = "9";
  for (int i = 1; i < 128; ++i) digits += "0123456789ABCDEF"[i % 16];
  const ChildResult r = in_child({{0, digits + "\r"}}, seed_entry(true, false, 512));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_EQ(r.result[0], 64);
  EXPECT_EQ(r.result[64], 0x91);
  EXPECT_EQ(r.result[1], 0xEF);
  EXPECT_EQ(r.output.find("Seed is expanded"), std::string::npos);
}

TEST(SeedEntry, TypedSeedReachingTheTopByteHasItReplaced) {
  // 20-bit key, L = 3: the 19-bit seed 7FFFF gets byte 3 := 0x80.
  const ChildResult r = in_child({{0, "7ffff\r"}}, seed_entry(true, false, 20));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_EQ(Bytes(r.result.begin(), r.result.begin() + 5), (Bytes{3, 0xFF, 0xFF, 0x80, 0}));
}

TEST(SeedEntry, NoSeedOptionGivesZeroThenRandomBytesToTheTarget) {
  const struct {
    int bits;
    int target;
  } cases[] = {{512, 72}, {18, 11}, {1120, 148}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const ChildResult a = in_child({}, seed_entry(false, false, c.bits));
    const ChildResult b = in_child({}, seed_entry(false, false, c.bits));
    ASSERT_EQ(a.result.size(), 256u);
    EXPECT_EQ(a.result[0], c.target);
    EXPECT_EQ(a.result[1], 0);
    EXPECT_EQ(Bytes(a.result.begin() + c.target + 1, a.result.end()), Bytes(static_cast<size_t>(255 - c.target), 0));
    // Drawn from the system's random source: two runs differ.
    EXPECT_NE(a.result, b.result);
  }
}

TEST(SeedEntry, TimedSeedTakesSlowStrokesOfDifferentKeys) {
  // "|" first (the starting previous key), then a, a again, b, c slowly, and
  // a carriage return pressed too fast.
  const ChildResult r = in_child({{300, "|"}, {300, "a"}, {300, "a"}, {300, "b"}, {300, "c"}, {0, "\r"}},
                                 seed_entry(false, true, 512));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_NE(r.output.find("  press any keys to load secret seed  via Timer,  cr to finish \n\r bytes entered = "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  use a different key!"), std::string::npos);
  EXPECT_NE(r.output.find("  Not so Fast!"), std::string::npos);
  // a, b and c accepted: pool bytes 1-3 from their intervals, byte 4 zero,
  // then random bytes up to 72.
  EXPECT_NE(r.output.find("  3"), std::string::npos);
  EXPECT_EQ(r.output.find("  4"), std::string::npos);
  EXPECT_EQ(r.result[0], 72);
  EXPECT_EQ(r.result[4], 0);
}

TEST(SeedEntry, TimedSeedStoresALateCarriageReturn) {
  const ChildResult r = in_child({{300, "x"}, {300, "\r"}}, seed_entry(false, true, 64));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_NE(r.output.find("  2"), std::string::npos) << r.output;
  EXPECT_EQ(r.result[3], 0);  // byte k + 1 after k = 2 strokes
  EXPECT_EQ(r.result[0], 16);
}

TEST(SeedEntry, TimedSeedEndsAtTheEndOfInput) {
  const ChildResult r = in_child({{300, "x"}}, seed_entry(false, true, 64));
  ASSERT_EQ(r.result.size(), 256u);
  EXPECT_EQ(r.result[0], 16);
  EXPECT_EQ(r.result[2], 0);
}

}  // namespace
