// The number theory of LUC keys: lcm and the extended Euclidean algorithm,
// by known answers and against GMP.
#include <gtest/gtest.h>

#include "cryptolib/keys/keys.h"
#include "keygen/prime_support.h"

namespace {

// EXPECT lets the caller go on after a mismatch, so one run shows which of u, v and g are wrong.
void expect_value(const bnum* x, unsigned long expected, const char* what) {
  bnum y;
  bnum_from_u64(&y, expected);
  EXPECT_EQ(bn_cmp(x, &y), 0) << what << " = " << hex(x) << ", expected " << std::hex << expected;
}

// Both cofactors are positive and satisfy u * x - v * y = g: here 5 * 3 - 2 * 7 = 1. So v is the
// negated inverse of 7 modulo 3, which is 2 and not 1.
TEST(NumberTheory, ExtendedEuclidOf3And7) {
  bnum x, y, u, v, g;
  bnum_from_u64(&x, 3);
  bnum_from_u64(&y, 7);
  bn_ext_gcd(&u, &v, &g, &x, &y);
  expect_value(&u, 5, "u");
  expect_value(&v, 2, "v");
  expect_value(&g, 1, "g");
  EXPECT_EQ(u.b[255], 0);
  EXPECT_EQ(v.b[255], 0);
}

TEST(NumberTheory, LcmOfCoprimeValuesIsTheirProduct) {
  bnum a, b, r;
  bnum_from_u64(&a, 1000003);
  bnum_from_u64(&b, 65536);
  bn_lcm(&r, &a, &b);
  expect_value(&r, 1000003ul * 65536, "lcm");
  // 12 and 18 share the factor 6, so the result must be 216 / 6 = 36; a bare product would pass
  // the first case but not this one.
  bnum_from_u64(&a, 12);
  bnum_from_u64(&b, 18);
  bn_lcm(&r, &a, &b);
  expect_value(&r, 36, "lcm");
}

// Random coprime pairs of mixed sizes, balanced and far apart, so that both
// the word estimate and the long division of the quotient step are taken.
TEST(NumberTheory, ExtendedEuclidAgreesWithGmp) {
  const uint64_t seed = test_seed() + 10;
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  mpz_t x, y, g, u, v, t;
  mpz_inits(x, y, g, u, v, t, nullptr);
  int done = 0;
  // The loop counts accepted pairs, so the skipped ones do not shrink the sample.
  for (int i = 0; done < 1500; ++i) {
    // Every third pair has equal size limits. The others drift apart: i = 22 gives up to 68 bits
    // for x and 684 for y.
    const unsigned xb = 2 + (i * 53) % 1100, yb = (i % 3 == 0) ? xb : 2 + (i * 31) % 1100;
    mpz_urandomb(x, rnd.state, xb);
    mpz_urandomb(y, rnd.state, yb);
    // mpz_urandomb may leave the high bits clear; setting the top one gives x its full length.
    if (i % 5 == 0) mpz_setbit(x, xb - 1);
    mpz_gcd(g, x, y);
    // Without coprimality there is no inverse to compare with, and a modulus of 1 leaves the range
    // 1..x-1 empty.
    if (mpz_cmp_ui(x, 2) < 0 || mpz_cmp_ui(y, 2) < 0 || mpz_cmp_ui(g, 1) != 0) continue;
    ++done;
    bnum bx, by, bu, bv, bg;
    to_bnum(&bx, x);
    to_bnum(&by, y);
    bn_ext_gcd(&bu, &bv, &bg, &bx, &by);
    from_bnum(u, &bu);
    from_bnum(v, &bv);
    const std::string where =
        std::string("seed ") + std::to_string(seed) + " x " + mpz_text(x) + " y " + mpz_text(y);
    mpz_invert(t, x, y);
    ASSERT_EQ(mpz_cmp(u, t), 0) << where;
    // v = -y^-1 mod x, in 1..x-1.
    mpz_invert(t, y, x);
    mpz_sub(t, x, t);
    mpz_mod(t, t, x);
    ASSERT_EQ(mpz_cmp(v, t), 0) << where;
    expect_value(&bg, 1, "g");
    ASSERT_EQ(bu.b[255] | bv.b[255], 0) << where;
  }
  mpz_clears(x, y, g, u, v, t, nullptr);
}

// The estimate k must lie in 1..floor(d / l): a larger one would make d - k * l negative, and zero
// would leave d unreduced. The second result must be exactly k * l, even when k is below the
// quotient.
TEST(NumberTheory, QuotientEstimateNeverExceedsTheQuotient) {
  const uint64_t seed = test_seed() + 11;
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  mpz_t d, l, k, kl, q;
  mpz_inits(d, l, k, kl, q, nullptr);
  for (int i = 0; i < 3000; ++i) {
    const unsigned lb = 1 + (i * 7) % 900, db = lb + (i % 50);
    mpz_urandomb(d, rnd.state, db);
    mpz_urandomb(l, rnd.state, lb);
    // Dividing by zero is undefined, and with d < l the quotient is 0, so no positive estimate
    // could satisfy the checks.
    if (mpz_sgn(l) == 0 || mpz_cmp(d, l) < 0) continue;
    bnum bd, bl, bk, bkl;
    to_bnum(&bd, d);
    to_bnum(&bl, l);
    bool slow = false;
    ext_gcd_quotient(&bk, &bkl, &bd, &bl, slow);
    from_bnum(k, &bk);
    from_bnum(kl, &bkl);
    mpz_fdiv_q(q, d, l);
    ASSERT_LE(mpz_cmp(k, q), 0) << "seed " << seed << " case " << i;
    ASSERT_GT(mpz_sgn(k), 0) << "seed " << seed << " case " << i;
    mpz_mul(q, k, l);
    ASSERT_EQ(mpz_cmp(q, kl), 0) << "seed " << seed << " case " << i;
  }
  mpz_clears(d, l, k, kl, q, nullptr);
}

}  // namespace
