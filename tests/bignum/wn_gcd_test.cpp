// Word-form greatest common divisor against GMP, and its operand checks.
#include "wn_oracle.h"

namespace {

TEST(WnGcd, AgreesWithGmp) {
  const uint64_t seed = wn_test_seed() + 8;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < 3000; ++round) {
    wnum a, b, r;
    Mpz va, vb, f, want;
    // Sign word 1 goes on a, here and when it is rebuilt below. The comparison looks at the
    // magnitude only, so a sign must not change the divisor.
    gen.operand(&a, va, 30, 1);
    gen.operand(&b, vb, 30);
    if (round % 2 == 0) {  // a common factor
      // f has a non-zero top limb and so is never zero. It can lengthen the operands from 30 to 38
      // limbs.
      gen.value(f, 1 + static_cast<int>(gen.below(8)));
      mpz_mul(va, va, f);
      mpz_mul(vb, vb, f);
      wn_from_mpz(&a, va, 1);
      wn_from_mpz(&b, vb);
    }
    // A zero operand makes wn_gcd end the process, as the death test below expects, so such rounds
    // are skipped.
    if (mpz_sgn(va.v) == 0 || mpz_sgn(vb.v) == 0) continue;
    std::memset(&r, 0, sizeof r);
    r.w[0] = 1;
    wn_gcd(&r, &a, &b);
    mpz_gcd(want, va, vb);
    EXPECT_WN_EQ_MPZ(&r, want);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnGcd, SmallValues) {
  struct Case {
    uint32_t a, b, want;
  };
  const Case cases[] = {{12, 18, 6}, {18, 12, 6}, {7, 7, 7}, {1, 99, 1}, {17, 5, 1}, {0x80000000u, 6, 2}};
  for (const Case& c : cases) {
    const wnum a = wn_small(c.a), b = wn_small(c.b);
    wnum r = wn_small(0);
    wn_gcd(&r, &a, &b);
    EXPECT_EQ(r.w[0], 1u);
    EXPECT_EQ(r.w[1], c.want) << c.a << ", " << c.b;
    EXPECT_TRUE(wn_is_normal(&r));
  }
}

TEST(WnGcdDeathTest, ChecksBothOperands) {
  const wnum good = wn_small(12), zero = wn_small(0);
  wnum unnormal = wn_small(5);
  // The count claims three limbs but only limb 1 is set, which gives status 160; a count of 0
  // gives 157 instead.
  unnormal.w[0] = 3;  // limb 3 is zero
  wnum no_count = wn_small(5);
  no_count.w[0] = 0;
  wnum r = wn_small(0);
  EXPECT_EXIT(wn_gcd(&r, &zero, &good), ::testing::ExitedWithCode(160), "");
  EXPECT_EXIT(wn_gcd(&r, &good, &zero), ::testing::ExitedWithCode(160), "");
  EXPECT_EXIT(wn_gcd(&r, &good, &unnormal), ::testing::ExitedWithCode(160), "");
  EXPECT_EXIT(wn_gcd(&r, &no_count, &good), ::testing::ExitedWithCode(157), "");
}

}  // namespace
