// Word-form remainder, divisor scaling and signed reduction against GMP.
#include "cryptolib/bignum/word_limbs.h"
#include "wn_oracle.h"

namespace {

wnum from_limbs(std::initializer_list<uint32_t> limbs, uint32_t sign = 0) {
  wnum x;
  std::memset(&x, 0, sizeof x);
  int i = 1;
  for (uint32_t l : limbs) x.w[i++] = l;
  x.w[0] = static_cast<uint32_t>(limbs.size());
  x.w[71] = sign;
  return x;
}

// Reduces x by m with wn_mod and checks the result against GMP, the
// register invariants and the untouched sign word.
void expect_mod(const wnum& x0, const wnum& m) {
  Mpz vx, vm, want;
  wn_to_mpz(vx, &x0);
  wn_to_mpz(vm, &m);
  wnum x = x0;
  const wnum m0 = m;
  wn_mod(&x, &m);
  EXPECT_EQ(std::memcmp(&m, &m0, sizeof m), 0) << "divisor changed";
  if (mpz_cmp(vx, vm) == 0) {
    EXPECT_EQ(x.w[71], 0u) << "x = m clears the sign word too";
  } else {
    EXPECT_EQ(x.w[71], x0.w[71]) << "sign word touched";
  }
  mpz_tdiv_r(want, vx, vm);
  EXPECT_WN_EQ_MPZ(&x, want);
}

TEST(WnMod, AgreesWithGmpOnRandomAndFormedOperands) {
  const uint64_t seed = wn_test_seed() + 3;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < 20000; ++round) {
    wnum x, m;
    Mpz vx, vm;
    gen.operand(&x, vx, 70, 0x33);
    const int most = gen.below(4) == 0 ? 3 : static_cast<int>(x.w[0]);
    gen.operand(&m, vm, most);
    if (mpz_sgn(vm.v) == 0) continue;
    expect_mod(x, m);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnMod, DoubleLengthProductsByModuliOfEverySize) {
  // The shape the public-key engine reduces: a product of two reduced values.
  const uint64_t seed = wn_test_seed() + 4;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int limbs = 1; limbs <= 35; ++limbs) {
    for (int round = 0; round < 100; ++round) {
      wnum m, a, b, x;
      Mpz vm, va, vb;
      gen.value(vm, limbs);
      wn_from_mpz(&m, vm);
      gen.value(va, limbs);
      gen.value(vb, limbs);
      mpz_mod(va, va, vm);
      mpz_mod(vb, vb, vm);
      wn_from_mpz(&a, va);
      wn_from_mpz(&b, vb);
      wn_mul(&x, &a, &b);
      expect_mod(x, m);
      // Through the pre-scaled divisor, then by the true modulus.
      wnum scaled = m, y = x;
      wn_normalize_divisor(&scaled);
      wn_mod(&y, &scaled);
      wn_mod(&y, &m);
      wnum direct = x;
      wn_mod(&direct, &m);
      EXPECT_EQ(std::memcmp(&y, &direct, sizeof y), 0) << limbs;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(WnMod, QuotientEstimatesThatNeedTheAddBackOrTheTopDigitCase) {
  // On 64-bit digits, divisor <d1, d0, low...> with its top bit set: a
  // window q * <d1, d0> * B^k has a three-by-two quotient q and remainder
  // zero, and subtracting q times the large low digits then borrows, so the
  // digit must be corrected. A window whose top two digits equal <d1, d0>
  // takes the B - 1 case.
  const uint64_t seed = wn_test_seed() + 5;
  SEED_TRACE(seed);
  WnGen gen(seed);
  int formed = 0;
  for (int digits = 2; digits <= 17; ++digits) {
    for (int round = 0; round < 200; ++round) {
      Mpz vm, top, vx, q;
      // Limbs from the top: d1 with bit 63 set, d0, then low digits.
      uint32_t w[34];
      for (int i = 0; i < 2 * digits; ++i) {
        w[i] = gen.below(2) ? 0xFFFFFFFFu : gen.limb();
      }
      w[2 * digits - 1] |= 0x80000000u;
      if (gen.below(4) == 0) w[2 * digits - 1] = 0x80000000u, w[2 * digits - 2] = 0;
      mpz_import(vm, 2 * digits, -1, 4, 0, 0, w);
      mpz_fdiv_q_2exp(top, vm, 64 * (digits - 2));
      mpz_mul_2exp(top, top, 64 * (digits - 2));  // m with its low digits cleared
      const int shift_digits = static_cast<int>(gen.below(static_cast<uint32_t>(35 - digits)));
      if (gen.below(3) == 0) {
        // <d1, d0, 0 ...> one digit up: the top digits of the window equal d's.
        mpz_mul_2exp(vx, top, 64);
      } else {
        mpz_set_ui(q, 0);
        mpz_setbit(q, 63 + gen.below(2));
        mpz_sub_ui(q, q, 1 + gen.below(1000));
        mpz_mul(vx, top, q);
      }
      mpz_mul_2exp(vx, vx, 64 * shift_digits);
      if (mpz_sizeinbase(vx, 2) > 70 * 32) continue;
      wnum x, m;
      wn_from_mpz(&x, vx, 1);
      wn_from_mpz(&m, vm);
      expect_mod(x, m);
      ++formed;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(formed, 2000);
}

TEST(WnMod, EarlyReturnsAndEdgeCases) {
  const wnum zero = from_limbs({0});
  struct Case {
    const char* what;
    wnum x, m, want;
  };
  const Case cases[] = {
      {"m = 0 leaves x, sign included", from_limbs({5, 6}, 1), zero, from_limbs({5, 6}, 1)},
      {"longer m leaves x", from_limbs({5}, 1), from_limbs({1, 1}), from_limbs({5}, 1)},
      {"x < m at equal counts leaves x", from_limbs({9, 3}, 1), from_limbs({0, 4}), from_limbs({9, 3}, 1)},
      {"x = m clears limbs 1..71", from_limbs({9, 3}, 1), from_limbs({9, 3}), from_limbs({0})},
      {"2^64 mod 3 = 1", from_limbs({0, 0, 1}), from_limbs({3}), from_limbs({1})},
      {"100 mod 7 = 2", from_limbs({100}), from_limbs({7}), from_limbs({2})},
      {"zero mod 7", from_limbs({0}, 1), from_limbs({7}), from_limbs({0}, 1)},
      {"exact multiple gives zero, sign kept", from_limbs({0, 0, 6}, 1), from_limbs({0, 3}),
       from_limbs({0}, 1)},
      {"2^96 - 1 mod 2^32 + 1", from_limbs({~0u, ~0u, ~0u}), from_limbs({1, 1}), from_limbs({~0u})},
      {"mod 1 is zero", from_limbs({~0u, 7}), from_limbs({1}), from_limbs({0})},
  };
  for (const Case& c : cases) {
    wnum x = c.x;
    wn_mod(&x, &c.m);
    EXPECT_EQ(std::memcmp(&x, &c.want, sizeof x), 0) << c.what << ": " << wn_hex(&x);
  }

  wnum self = from_limbs({1, 2, 3}, 1);
  wn_mod(&self, &self);
  EXPECT_EQ(std::memcmp(&self, &zero, sizeof self), 0) << "x mod x";

  // A 70-limb dividend by a one-limb divisor: its scaled form would not fit
  // in the register, yet it is reduced exactly.
  wnum big, m = from_limbs({0x12345});
  for (int i = 1; i <= 70; ++i) big.w[i] = 0xFFFFFFFFu;
  big.w[0] = 70;
  big.w[71] = 1;
  expect_mod(big, m);
}

TEST(WnNormalizeDivisor, ScalesToTheTopBitAndAtLeastTwoLimbs) {
  struct Case {
    const char* what;
    wnum m, want;
  };
  const Case cases[] = {
      {"3 moves up a limb and 30 bits", from_limbs({3}), from_limbs({0, 0xC0000000})},
      {"one-limb with the top bit", from_limbs({0x80000001}), from_limbs({0, 0x80000001})},
      {"already normal", from_limbs({5, 0x80000000}, 1), from_limbs({5, 0x80000000}, 1)},
      {"two limbs by 31 bits", from_limbs({0x80000001, 1}), from_limbs({0x80000000, 0xC0000000})},
      {"three limbs by 4 bits", from_limbs({0xF0000000, 0x0FFFFFFF, 0x0F000000}),
       from_limbs({0, 0xFFFFFFFF, 0xF0000000})},
  };
  for (const Case& c : cases) {
    wnum m = c.m;
    wn_normalize_divisor(&m);
    EXPECT_EQ(std::memcmp(&m, &c.want, sizeof m), 0) << c.what << ": " << wn_hex(&m);
  }
}

TEST(WnSmod, ReducesTheMagnitudeAndKeepsTheSign) {
  struct Case {
    wnum a, m, want;
  };
  const Case cases[] = {
      {from_limbs({17}, 1), from_limbs({5}), from_limbs({2}, 1)},
      {from_limbs({17}, 0), from_limbs({5}), from_limbs({2}, 0)},
      {from_limbs({5}, 1), from_limbs({5}), from_limbs({0}, 1)},
      {from_limbs({3}, 1), from_limbs({5}), from_limbs({3}, 1)},
      {from_limbs({0, 0, 1}, 1), from_limbs({3}), from_limbs({1}, 1)},
  };
  for (const Case& c : cases) {
    wnum a = c.a;
    wn_smod(&a, &c.m);
    EXPECT_EQ(std::memcmp(&a, &c.want, sizeof a), 0) << wn_hex(&c.a) << " gave " << wn_hex(&a);
  }
}

TEST(WnDivideKernels, ReciprocalsAreFloorOfTheirDefinition) {
  const uint64_t seed = wn_test_seed() + 6;
  SEED_TRACE(seed);
  std::mt19937_64 rng(seed);
  Mpz b2, b3, d, v, want;
  mpz_ui_pow_ui(b2, 2, 128);
  mpz_sub_ui(b2, b2, 1);
  mpz_ui_pow_ui(b3, 2, 192);
  mpz_sub_ui(b3, b3, 1);
  const uint64_t specials[] = {0x8000000000000000u, 0x8000000000000001u, ~0ull, ~0ull - 1, 0xC000000000000000u};
  for (int round = 0; round < 20000; ++round) {
    uint64_t d1 = rng() | 0x8000000000000000u, d0 = rng();
    if (round < 25) d1 = specials[round % 5], d0 = specials[round / 5] ^ (round & 1 ? 0 : ~0ull);
    // floor((B^2 - 1) / d1) - B
    mpz_set_ui(d, 0);
    mpz_import(d, 1, -1, 8, 0, 0, &d1);
    mpz_fdiv_q(want, b2, d);
    mpz_clrbit(want, 64);
    uint64_t got = limb_reciprocal_word(d1);
    mpz_import(v, 1, -1, 8, 0, 0, &got);
    ASSERT_EQ(mpz_cmp(v, want), 0) << std::hex << d1;
    // floor((B^3 - 1) / <d1, d0>) - B
    const uint64_t dd[2] = {d0, d1};
    mpz_import(d, 2, -1, 8, 0, 0, dd);
    mpz_fdiv_q(want, b3, d);
    mpz_clrbit(want, 64);
    got = limb_reciprocal_3by2(d1, d0);
    mpz_import(v, 1, -1, 8, 0, 0, &got);
    ASSERT_EQ(mpz_cmp(v, want), 0) << std::hex << d1 << " " << d0;
  }
}

}  // namespace

namespace {

TEST(WnMod, MatchesTheByteFormRemainder) {
  // One-limb divisors are scaled by at least four bytes in the word form and
  // padded to eight bytes in the byte form; both must give the same value.
  const uint64_t seed = wn_test_seed() + 10;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < 3000; ++round) {
    wnum x, m;
    Mpz vx, vm;
    gen.operand(&x, vx, 60);
    gen.operand(&m, vm, round % 2 == 0 ? 1 : 30);
    if (mpz_sgn(vm.v) == 0) continue;
    bnum bx, bm, back;
    bn_from_wn(&bx, &x);
    bn_from_wn(&bm, &m);
    bn_mod(&bx, &bm);
    wn_mod(&x, &m);
    bn_from_wn(&back, &x);
    EXPECT_EQ(std::memcmp(&back, &bx, sizeof back), 0) << wn_hex(&x);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
