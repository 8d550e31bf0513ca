// Word-form Jacobi symbol against GMP.
#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"
#include "bignum/wn_oracle.h"

namespace {

TEST(WnJacobi, KnownValuesAndCommonFactors) {
  struct Case {
    uint32_t a, b;
    int want;
  };
  // Every b is odd. For (30/7), 30 mod 7 is 2, and (2/7) is 1 because 7 is -1 modulo 8. In (0/9)
  // the operands share 9, so the mathematical symbol is 0, yet the function gives 1.
  const Case cases[] = {
      {2, 7, 1}, {3, 7, -1}, {5, 9, 1}, {6, 9, 1},  // (6/9) shares 3 and still gives 1
      {0, 1, 1}, {0, 9, 1},  {1, 1, 1}, {1, 3, 1}, {2, 3, -1}, {2, 5, -1},
      {7, 3, 1}, {30, 7, 1}, {1001, 9907, -1},
      {3, 15, -1}, {9, 15, 1}, {15, 15, -1},  // shared factors: +-1 as the loop leaves it
  };
  for (const Case& c : cases) {
    const wnum a = wn_small(c.a), b = wn_small(c.b);
    EXPECT_EQ(wn_jacobi(&a, &b), c.want) << "(" << c.a << "/" << c.b << ")";
  }
}

TEST(WnJacobi, AgreesWithGmpForCoprimeOperandsAndIsNeverZero) {
  const uint64_t seed = wn_test_seed() + 7;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < 2000; ++round) {
    wnum a, b;
    Mpz va, vb, g;
    gen.operand(&a, va, 20);
    gen.operand(&b, vb, 20);
    mpz_setbit(vb, 0);  // odd b
    // Setting the bit changed only the GMP copy, so b is rebuilt from it to keep both forms equal.
    wn_from_mpz(&b, vb);
    const wnum a0 = a, b0 = b;
    const int got = wn_jacobi(&a, &b);
    EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&b, &b0, sizeof b), 0);
    mpz_gcd(g, va, vb);
    // GMP returns 0 for operands with a common factor, where this function still gives 1 or -1, so
    // only coprime pairs can be compared.
    if (mpz_cmp_ui(g.v, 1) == 0) {
      EXPECT_EQ(got, mpz_jacobi(va, vb)) << wn_hex(&a) << " / " << wn_hex(&b);
    } else {
      EXPECT_TRUE(got == 1 || got == -1) << got;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnJacobiDeathTest, EndsWithItsAllocationCodesWhenMemoryIsShort) {
  const wnum a = wn_small(2), b = wn_small(7);
  // The low memory figure is set in the death test's child and does not reach later tests.
  EXPECT_EXIT(
      {
        lib_set_free_memory(100);
        wn_jacobi(&a, &b);
      },
      ::testing::ExitedWithCode(190), "");
}

}  // namespace
