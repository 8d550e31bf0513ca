// The Jacobi symbol of both register forms against GMP and, for operands
// with a common factor (where the symbol is 0 but the binary method ends
// with a sign), against the binary method written out on GMP integers.
#include <gtest/gtest.h>

#include "cryptolib/keys/keys.h"
#include "pubkey/oracle.h"

namespace {

// The binary method one step at a time, with no early exit: the sign it
// accumulates is what both register forms must return for any operands.
int binary_method(mpz_srcptr a0, mpz_srcptr b0) {
  Z a, b, t;
  mpz_set(a, a0);
  mpz_set(b, b0);
  int s = 1;
  while (mpz_sgn(a) != 0) {
    if (mpz_even_p(a)) {
      mpz_fdiv_q_2exp(a, a, 1);
      const unsigned long b8 = mpz_fdiv_ui(b, 8);
      if (b8 == 3 || b8 == 5) s = -s;
    } else {
      if (mpz_fdiv_ui(a, 4) == 3 && mpz_fdiv_ui(b, 4) == 3) s = -s;
      mpz_mod(t, b, a);
      mpz_set(b, a);
      mpz_set(a, t);
    }
  }
  return s;
}

TEST(Jacobi, KnownValuesAndCommonFactors) {
  struct Case {
    unsigned long a, b;
    int want;
  };
  // (6/9) and (0/7) share a factor with b: the binary method still yields
  // a sign, never 0.
  for (Case c : {Case{2, 7, 1}, Case{3, 7, -1}, Case{5, 9, 1}, Case{6, 9, 1}, Case{0, 7, 1},
                 Case{1, 1, 1}, Case{1001, 9907, -1}, Case{19, 45, 1}, Case{8, 21, -1},
                 Case{5, 21, 1}, Case{30, 7, 1}}) {
    const bnum a = to_bn(Z(c.a)), b = to_bn(Z(c.b));
    EXPECT_EQ(bn_jacobi(&a, &b), c.want) << c.a << "/" << c.b;
  }
}

TEST(Jacobi, MatchesGmpForCoprimeOperandsAndTheBinaryMethodAlways) {
  const unsigned long seed = test_seed() + 500;
  SEED_TRACE(seed - 500);
  Rng rng(seed);
  for (int round = 0; round < 400; ++round) {
    Z b = rng.bits(8 + rng.small(500));
    mpz_setbit(b, 0);
    Z a = rng.bits(1 + rng.small(1000));
    if (round % 4 == 0) mpz_mul_2exp(a, a, rng.small(40));  // long runs of twos
    if (round % 5 == 0) {  // a common factor
      Z f = rng.bits(1 + rng.small(60));
      mpz_setbit(f, 0);
      mpz_mul(a, a, f);
      mpz_mul(b, b, f);
    }
    const bnum ba = to_bn(a), bb = to_bn(b);
    const wnum wa = to_wn(a), wb = to_wn(b);
    const int got = bn_jacobi(&ba, &bb);
    ASSERT_TRUE(got == 1 || got == -1);
    Z g;
    mpz_gcd(g, a, b);
    if (mpz_cmp_ui(g, 1) == 0) {
      ASSERT_EQ(got, mpz_jacobi(a, b)) << a.hex() << " / " << b.hex();
    }
    ASSERT_EQ(got, binary_method(a, b)) << a.hex() << " / " << b.hex();
    ASSERT_EQ(got, wn_jacobi(&wa, &wb)) << a.hex() << " / " << b.hex();
  }
}

}  // namespace
