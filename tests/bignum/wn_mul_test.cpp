// Word-form multiplications against GMP: the general routine at every pair
// of lengths it allows, the fixed-size routines at every length up to their
// limits, each into a result register full of stale data.
#include "wn_oracle.h"

namespace {

enum class Routine { mul, mul16, mul16x32, sqr16 };

struct Shape {
  const char* name;
  Routine routine;
  int most_a, most_b;  // limb limits of the operands
};

// Gives the four routines one signature so that the tests can run them from tables. For sqr16 the
// argument b is ignored, so callers must work out the expected value as a squared.
void multiply(Routine routine, wnum* r, const wnum* a, const wnum* b) {
  switch (routine) {
    case Routine::mul:
      return wn_mul(r, a, b);
    case Routine::mul16:
      return wn_mul16(r, a, b);
    case Routine::mul16x32:
      return wn_mul16x32(r, a, b);
    case Routine::sqr16:
      return wn_sqr16(r, a);
  }
}

TEST(WnMul, AgreesWithGmpAndRewritesTheWholeResult) {
  const Shape shapes[] = {
      {"wn_mul", Routine::mul, 69, 69},          {"wn_mul16", Routine::mul16, 16, 16},
      {"wn_mul16x32", Routine::mul16x32, 16, 32}, {"wn_sqr16", Routine::sqr16, 16, 16},
  };
  const uint64_t seed = wn_test_seed() + 2;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    for (int round = 0; round < 3000; ++round) {
      wnum a, b, r;
      Mpz va, vb, want;
      gen.operand(&a, va, s.most_a, 1);
      int most_b = s.most_b;
      // The general routine limits the sum of the lengths to 70 limbs, so the table's 69 is
      // replaced: an a of 60 limbs leaves at most 10 for b. As a has at most 69, at least one limb
      // is left.
      if (s.routine == Routine::mul) most_b = 70 - static_cast<int>(a.w[0]);
      if (gen.below(3) == 0) most_b = std::min<int>(most_b, a.w[0]);  // often equal lengths
      gen.operand(&b, vb, most_b, 1);
      const wnum a0 = a, b0 = b;
      // The junk sets a count of 70, every limb and the sign word, so a routine that writes only
      // the limbs of its product fails the checks below.
      wn_fill_junk(&r);
      multiply(s.routine, &r, &a, &b);
      if (s.routine == Routine::sqr16) {
        mpz_mul(want, va, va);
      } else {
        mpz_mul(want, va, vb);
      }
      EXPECT_WN_EQ_MPZ(&r, want);
      // Both operands carry sign word 1, so this shows that the routines neither copy nor combine
      // signs, and that the junk there was cleared.
      EXPECT_EQ(r.w[71], 0u) << "sign word of the product";
      EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0);
      EXPECT_EQ(std::memcmp(&b, &b0, sizeof b), 0);

      // The same register as both factors.
      if (s.routine == Routine::mul ? a.w[0] <= 35 : a.w[0] <= 16) {
        wn_fill_junk(&r);
        // The squaring routine has already been checked above, so its operand is used here to give
        // mul16 the same pointer twice. For the general routine the guard is 35 limbs, because 35
        // + 35 = 70 fills the register.
        multiply(s.routine == Routine::sqr16 ? Routine::mul16 : s.routine, &r, &a, &a);
        mpz_mul(want, va, va);
        EXPECT_WN_EQ_MPZ(&r, want);
      }
      // Leaves the whole test, not just this shape, so the first failing operands are the only
      // ones reported.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(WnMul, FullLengthOperandsOfAllOnesLimbs) {
  // (2^k - 1)^2 has the longest carry chains of every column. lb = 0 squares
  // a through the same register.
  struct Case {
    Routine routine;
    int la, lb;
  };
  // The pairs 35x35, 33x37, 1x69 and 69x1 reach the full 70 limbs, while 15x16 and 3x31 stay below
  // the size of their fixed routine.
  const Case cases[] = {{Routine::mul, 35, 35}, {Routine::mul, 35, 0},     {Routine::mul, 34, 0},
                        {Routine::mul, 9, 0},   {Routine::mul, 1, 69},     {Routine::mul, 69, 1},
                        {Routine::mul, 33, 37}, {Routine::mul16, 16, 16},  {Routine::mul16x32, 16, 32},
                        {Routine::sqr16, 16, 0}, {Routine::mul16, 15, 16}, {Routine::mul16x32, 3, 31}};
  for (const Case& c : cases) {
    wnum a, b, r;
    Mpz va, vb, want;
    // 2^(32 * la) - 1 is la limbs of 0xFFFFFFFF. With lb = 0 the same formula gives b = 0, which
    // is then not used as a factor.
    mpz_ui_pow_ui(va, 2, 32 * c.la);
    mpz_sub_ui(va, va, 1);
    mpz_ui_pow_ui(vb, 2, 32 * c.lb);
    mpz_sub_ui(vb, vb, 1);
    wn_from_mpz(&a, va);
    wn_from_mpz(&b, vb);
    wn_fill_junk(&r);
    multiply(c.routine, &r, &a, c.lb == 0 ? &a : &b);
    mpz_mul(want, va, c.lb == 0 ? va : vb);
    SCOPED_TRACE(testing::Message() << "routine " << static_cast<int>(c.routine) << " " << c.la << "x" << c.lb);
    EXPECT_WN_EQ_MPZ(&r, want);
    EXPECT_EQ(r.w[71], 0u);
  }
}

TEST(WnMul, FixedRoutinesMatchTheGeneralOne) {
  wnum a, b, general, fixed;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  a.w[0] = 3, a.w[1] = 0xFFFFFFFF, a.w[2] = 0, a.w[3] = 0x80000000;
  b.w[0] = 3, b.w[1] = 7, b.w[2] = 0xFFFFFFFF, b.w[3] = 1;
  wn_mul(&general, &a, &b);
  wn_fill_junk(&fixed);
  wn_mul16(&fixed, &a, &b);
  // Comparing the whole register means that the routines must agree on the count, the cleared
  // limbs and the sign word, not just on the value.
  EXPECT_EQ(std::memcmp(&general, &fixed, sizeof fixed), 0);
  wn_fill_junk(&fixed);
  wn_mul16x32(&fixed, &a, &b);
  EXPECT_EQ(std::memcmp(&general, &fixed, sizeof fixed), 0);
  // 16 by 32 limbs give at most 48, so the limbs from 49 up, and the sign word at 71, can be zero
  // only if the routine clears them.
  for (int i = 49; i <= 71; ++i) EXPECT_EQ(fixed.w[i], 0u) << i;

  wn_mul(&general, &a, &a);
  wn_fill_junk(&fixed);
  wn_sqr16(&fixed, &a);
  EXPECT_EQ(std::memcmp(&general, &fixed, sizeof fixed), 0);

  // Zero times anything is zero with n = 1.
  wnum zero;
  std::memset(&zero, 0, sizeof zero);
  zero.w[0] = 1;
  wn_fill_junk(&fixed);
  wn_mul16(&fixed, &zero, &b);
  EXPECT_EQ(fixed.w[0], 1u);
  EXPECT_TRUE(wn_is_normal(&fixed));
  EXPECT_EQ(fixed.w[1], 0u);
}

}  // namespace
