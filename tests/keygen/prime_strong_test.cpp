// Strong primes: the construction's auxiliary primes and sizes, the
// progression's divisibility, and the size of the pair's product.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "keygen/prime_search.h"
#include "prime_support.h"

namespace {

class StrongPrimes : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_keyboard();
    progress_hidden = true;
  }
};

size_t bits_of(const mpz_t v) { return mpz_sizeinbase(v, 2); }

TEST_F(StrongPrimes, PrimeOneModIsTheFirstPrimeOfItsProgression) {
  const uint64_t seed = test_seed() + 20;
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  mpz_t s, out, c;
  mpz_inits(s, out, c, nullptr);
  for (int i = 0; i < 40; ++i) {
    // s as the construction passes it: reduced_size of the target or less.
    const int bits = 40 + i * 5, sbits = reduced_size(bits) - i % 3;
    mpz_urandomb(s, rnd.state, sbits);
    mpz_setbit(s, sbits - 1);
    mpz_setbit(s, 0);
    bnum bs, bout;
    to_bnum(&bs, s);
    testing::internal::CaptureStdout();
    prime_one_mod(&bout, &bs, bits);
    testing::internal::GetCapturedStdout();
    from_bnum(out, &bout);
    const std::string where = "seed " + std::to_string(seed) + " case " + std::to_string(i);
    // At `bits` bits, unless no prime lies there (then the first beyond).
    EXPECT_GE(bits_of(out), static_cast<size_t>(bits)) << where;
    EXPECT_GT(mpz_probab_prime_p(out, 30), 0) << where;
    mpz_sub_ui(c, out, 1);
    EXPECT_TRUE(mpz_divisible_p(c, s)) << where;
    // No prime between the start of the progression at `bits` bits and out.
    for (mpz_sub(c, out, s); bits_of(c) >= static_cast<size_t>(bits); mpz_sub(c, c, s))
      ASSERT_EQ(mpz_probab_prime_p(c, 30), 0) << where;
  }
  mpz_clears(s, out, c, nullptr);
}

TEST_F(StrongPrimes, ConstructionHasItsPrimesSizesAndResidues) {
  std::mt19937_64 rng(test_seed() + 21);
  SEED_TRACE(test_seed());
  for (int bits : {100, 101, 252, 260, 400, 556}) {
    fill_pool(&seed_pool, 120, rng);
    bnum start, step;
    StrongPrimeParts parts;
    progress_hidden = false;
    testing::internal::CaptureStdout();
    strong_prime_start(&start, &step, bits, &parts);
    const std::string shown = testing::internal::GetCapturedStdout();
    progress_hidden = true;
    // The auxiliary primes are announced in their order.
    size_t at = 0;
    for (char ch : std::string("vtrus")) {
      at = shown.find(ch, at);
      ASSERT_NE(at, std::string::npos) << ch;
    }
    const std::string where = "bits " + std::to_string(bits) + " seed " + std::to_string(test_seed());
    mpz_t v, w, x, y, z, st, sp, t, p;
    mpz_inits(v, w, x, y, z, st, sp, t, p, nullptr);
    from_bnum(v, &parts.v);
    from_bnum(w, &parts.w);
    from_bnum(x, &parts.x);
    from_bnum(y, &parts.y);
    from_bnum(z, &parts.z);
    from_bnum(st, &start);
    from_bnum(sp, &step);
    for (mpz_ptr prime : {v, w, x, y, z}) EXPECT_GT(mpz_probab_prime_p(prime, 30), 0) << where;
    const StrongPrimeSizes size = strong_prime_sizes(bits, static_cast<int>(bits_of(x)));
    EXPECT_LE(bits_of(v), static_cast<size_t>(size.vb + 1)) << where;
    // prime_one_mod reaches its size, and passes it only when no prime of
    // the progression lies there.
    EXPECT_TRUE(bits_of(w) - size.wb <= 1) << where;
    EXPECT_TRUE(bits_of(x) - size.xb <= 1) << where;
    EXPECT_TRUE(bits_of(z) - size.zb <= 1) << where;
    EXPECT_LE(bits_of(y), static_cast<size_t>(size.yb + 1)) << where;
    mpz_sub_ui(t, w, 1);
    EXPECT_TRUE(mpz_divisible_p(t, v)) << where;
    mpz_sub_ui(t, x, 1);
    EXPECT_TRUE(mpz_divisible_p(t, w)) << where;
    mpz_sub_ui(t, z, 1);
    EXPECT_TRUE(mpz_divisible_p(t, y)) << where;
    mpz_mul(t, x, z);
    mpz_mul_2exp(t, t, 1);
    EXPECT_EQ(mpz_cmp(t, sp), 0) << where << ": step is 2XZ";
    EXPECT_EQ(bits_of(st), static_cast<size_t>(bits)) << where;
    EXPECT_TRUE(mpz_odd_p(st)) << where;
    // The first prime of the progression: X and Z divide p - 1 and p + 1,
    // one each.
    bnum bp = start;
    testing::internal::CaptureStdout();
    advance_to_prime(&bp, &step);
    testing::internal::GetCapturedStdout();
    from_bnum(p, &bp);
    EXPECT_GT(mpz_probab_prime_p(p, 30), 0) << where;
    mpz_sub_ui(t, p, 1);
    const bool x_below = mpz_divisible_p(t, x), z_below = mpz_divisible_p(t, z);
    mpz_add_ui(t, p, 1);
    const bool x_above = mpz_divisible_p(t, x), z_above = mpz_divisible_p(t, z);
    EXPECT_TRUE((x_below && z_above) || (z_below && x_above)) << where;
    mpz_clears(v, w, x, y, z, st, sp, t, p, nullptr);
  }
}

TEST_F(StrongPrimes, ProductHasExactlyTheKeySize) {
  // The smallest keys of both paths, where the last steps of q most often
  // carry n past the size.
  std::mt19937_64 rng(test_seed() + 22);
  SEED_TRACE(test_seed());
  mpz_t n, p, q;
  mpz_inits(n, p, q, nullptr);
  for (int bits : {18, 19, 24, 210, 211}) {
    for (int round = 0; round < (bits < 100 ? 300 : 40); ++round) {
      fill_pool(&seed_pool, (bits + 7) / 8 + 8, rng);
      runtime_random_seed(static_cast<uint16_t>(rng()));
      bnum bn, bp, bq;
      testing::internal::CaptureStdout();
      generate_primes(&bn, &bp, &bq, bits);
      testing::internal::GetCapturedStdout();
      from_bnum(n, &bn);
      from_bnum(p, &bp);
      from_bnum(q, &bq);
      ASSERT_EQ(bits_of(n), static_cast<size_t>(bits)) << "round " << round << " seed " << test_seed();
      mpz_mul(p, p, q);
      ASSERT_EQ(mpz_cmp(p, n), 0);
    }
  }
  mpz_clears(n, p, q, nullptr);
}

TEST_F(StrongPrimes, PairShowsPThenQ) {
  std::mt19937_64 rng(test_seed() + 23);
  SEED_TRACE(test_seed());
  fill_pool(&seed_pool, 72, rng);
  bnum n, p, q;
  progress_hidden = false;
  testing::internal::CaptureStdout();
  find_prime_pair(&n, &p, &q, 512);
  const std::string shown = testing::internal::GetCapturedStdout();
  progress_hidden = true;
  // v t r u s p, then v t r u s q, with the candidates' characters between.
  size_t at = 0;
  for (char ch : std::string("vtruspvtrusq")) {
    at = shown.find(ch, at);
    ASSERT_NE(at, std::string::npos) << ch;
  }
  EXPECT_EQ(shown.find("GCD Large"), std::string::npos);
}

}  // namespace
