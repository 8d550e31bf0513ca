// The secret seed entry. A typed seed decides the key, so its expansion is
// seen in the keys the built program makes; the timed entry is driven
// through a pipe with real pauses; the pool of the no-seed path is looked at
// directly in a child process.
#include <gtest/gtest.h>

#include "keygen/morvet.h"
#include "keygen/morvet_runner.h"
#include "keygen/prime_search.h"

using namespace morvet_test;

namespace {

Bytes generated_luv(const TempDir& dir, const std::string& name, int bits, const std::string& seed,
                    std::string* output = nullptr) {
  const RunResult r = run_morvet({"g", name, "/k" + std::to_string(bits), "/s", "/h"}, dir.path(), seed + "\r");
  EXPECT_EQ(r.status, 0) << r.output;
  if (output) *output = r.output;
  return read_file(dir / (name + ".LUV"));
}

TEST(SeedEntry, TypedSeedIsExpandedToTheKeySize) {
  TempDir dir;
  std::string output;
  // 1F for a 512-bit key becomes the 64-byte pool 1F 00 ... 00 80: the same
  // key as that pool typed in full.
  const Bytes short_seed = generated_luv(dir, "A", 512, "1F", &output);
  EXPECT_NE(output.find("  Enter secret seed for Prime generation : 1F"), std::string::npos) << output;
  EXPECT_NE(output.find("  Seed is expanded to key size \n"), std::string::npos);
  const Bytes full_seed = generated_luv(dir, "B", 512, "80" + std::string(124, '0') + "1F", &output);
  EXPECT_EQ(output.find("Seed is expanded"), std::string::npos);
  EXPECT_EQ(short_seed, full_seed);
  // Digits that are no hexadecimal digits are ignored, lower case is taken.
  EXPECT_EQ(generated_luv(dir, "C", 512, "x1z f"), short_seed);
}

TEST(SeedEntry, TypedSeedReachingTheTopByteHasItReplaced) {
  TempDir dir;
  std::string output;
  // 20-bit key, L = 3: the 19-bit seed 7FFFF becomes 80FFFF.
  const Bytes replaced = generated_luv(dir, "A", 20, "7FFFF", &output);
  EXPECT_NE(output.find("Seed is expanded"), std::string::npos);
  EXPECT_EQ(generated_luv(dir, "B", 20, "80FFFF"), replaced);
}

// The pool after a seed entry that reads no keys.
Bytes unseeded_pool(int key_bits) {
  keygen_options = KeygenOptions{};
  keygen_options.key_bits = static_cast<int16_t>(key_bits);
  bnum pool;
  std::memset(pool.b, 0x5A, sizeof pool.b);  // the entry must clear it first
  enter_secret_seed(&pool);
  return Bytes(pool.b, pool.b + sizeof pool.b);
}

TEST(SeedEntry, NoSeedOptionGivesZeroThenRandomBytesToTheTarget) {
  const struct {
    int bits;
    int target;
  } cases[] = {{512, 72}, {18, 11}, {1120, 148}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const Bytes a = in_child({}, [&] { return unseeded_pool(c.bits); }).result;
    const Bytes b = in_child({}, [&] { return unseeded_pool(c.bits); }).result;
    ASSERT_EQ(a.size(), 256u);
    EXPECT_EQ(a[0], c.target);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(Bytes(a.begin() + c.target + 1, a.end()), Bytes(static_cast<size_t>(255 - c.target), 0));
    // Drawn from the system's random source: two runs differ.
    EXPECT_NE(a, b);
  }
}

RunResult timed_run(const TempDir& dir, const TimedKeys& keys) {
  return run_morvet({"g", "t", "/r", "/k64", "/h"}, dir.path(), keys);
}

TEST(SeedEntry, TimedSeedTakesSlowStrokesOfDifferentKeys) {
  TempDir dir;
  // "|" first (the starting previous key), then a, a again, b and c slowly,
  // and a carriage return pressed too fast.
  const RunResult r = timed_run(dir, {{450, "|"}, {450, "a"}, {450, "a"}, {450, "b"}, {450, "c"}, {0, "\r"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("  press any keys to load secret seed  via Timer,  cr to finish \n bytes entered = "),
            std::string::npos)
      << r.output;
  const size_t entered = r.output.find(" bytes entered = ");
  ASSERT_NE(entered, std::string::npos);
  const std::string after = r.output.substr(entered);
  // In a log the moves back are dropped: the messages and counts in order.
  const size_t refused = after.find("  use a different key!");
  const size_t one = after.find("  1");
  const size_t repeat = after.find("  use a different key!", one);
  const size_t three = after.find("  3");
  const size_t fast = after.find("  Not so Fast!");
  EXPECT_TRUE(refused < one && one < repeat && repeat < three && three < fast) << after;
  EXPECT_EQ(after.find("  4"), std::string::npos);
  EXPECT_EQ(Mpz(split_records(read_file(dir / "T.LUC"))[1]).bits(), 64u);
}

TEST(SeedEntry, TimedSeedEndsOnALateCarriageReturnOrTheEndOfInput) {
  TempDir dir;
  RunResult r = timed_run(dir, {{450, "x"}, {450, "\r"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("  2"), std::string::npos) << r.output;  // the carriage return counted
  r = timed_run(dir, {{450, "x"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("  1"), std::string::npos) << r.output;
  EXPECT_TRUE(file_exists(dir / "T.LUV"));
}

}  // namespace
