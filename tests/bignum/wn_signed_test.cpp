// Signed word-form operations against GMP's signed arithmetic, and the signs
// they leave on zero results.
#include "wn_oracle.h"

namespace {

// Builds on wn_small, which clears the limbs above. The caller must pass a non-zero high, or the
// count of 2 breaks normal form.
wnum two_limbs(uint32_t low, uint32_t high, uint32_t sign) {
  wnum x = wn_small(low, sign);
  x.w[0] = 2;
  x.w[2] = high;
  return x;
}

// The signed value of x: its magnitude with the sign word applied.
void signed_value(mpz_t out, const wnum* x) {
  wn_to_mpz(out, x);
  // GMP has no negative zero, so a zero with sign word 1 comes out as plain 0. That is why the
  // tests look at the sign word itself when a result is zero.
  if (x->w[71] == 1) mpz_neg(out, out);
}

TEST(WnSigned, AgreeWithGmp) {
  const uint64_t seed = wn_test_seed() + 9;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < 4000; ++round) {
    wnum a, b;
    Mpz va, vb, want, got;
    // 34 limbs leave room for every result in the 70 limbs of a register: a product takes at most
    // 68 and a sum at most 35.
    gen.operand(&a, va, 34, gen.below(2));
    gen.operand(&b, vb, round % 4 == 0 ? static_cast<int>(a.w[0]) : 34, gen.below(2));
    if (round % 8 == 0) {
      b = a;  // equal magnitudes
      b.w[71] = gen.below(2);
    }
    // The generator returns only magnitudes in va and vb, and vb is out of date when b was
    // replaced by a copy of a. Both are read again from the registers before any expected value is
    // computed.
    signed_value(va, &a);
    signed_value(vb, &b);

    // The operations overwrite their first operand, so each one works on its own copy and a stays
    // intact for the next.
    wnum s = a;
    wn_sadd(&s, &b);
    mpz_add(want, va, vb);
    EXPECT_TRUE(wn_is_normal(&s));
    signed_value(got, &s);
    if (mpz_sgn(want.v) == 0) {
      EXPECT_EQ(s.w[0], 1u);
      EXPECT_EQ(s.w[1], 0u);
      // Different signs, equal magnitudes: the sign of b.
      EXPECT_EQ(s.w[71], b.w[71]);
    } else {
      EXPECT_EQ(mpz_cmp(got, want), 0) << "sadd " << wn_hex(&a) << " " << wn_hex(&b);
    }

    wnum d = a;
    wn_ssub(&d, &b);
    mpz_sub(want, va, vb);
    EXPECT_TRUE(wn_is_normal(&d));
    signed_value(got, &d);
    if (mpz_sgn(want.v) == 0) {
      EXPECT_EQ(d.w[1], 0u);
      // This differs from addition, where b's sign is kept: (+5) - (+5) is +0 but (+5) + (-5) is
      // -0. Replacing a subtraction by an addition with b's sign flipped would therefore change
      // the sign of zero.
      EXPECT_EQ(d.w[71], a.w[71]);  // equal signs, equal magnitudes: a's sign
    } else {
      EXPECT_EQ(mpz_cmp(got, want), 0) << "ssub " << wn_hex(&a) << " " << wn_hex(&b);
    }

    wnum p = a;
    wn_smul(&p, &b);
    mpz_mul(want, va, vb);
    EXPECT_TRUE(wn_is_normal(&p));
    // The rule holds for zero products too: +0 times -5 has sign word 1.
    EXPECT_EQ(p.w[71], a.w[71] != b.w[71] ? 1u : 0u);
    signed_value(got, &p);
    EXPECT_EQ(mpz_cmpabs(got, want), 0);
    if (mpz_sgn(want.v) != 0) {
      EXPECT_EQ(mpz_cmp(got, want), 0);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnSigned, EdgeCases) {
  struct Case {
    const char* what;
    void (*op)(wnum*, const wnum*);
    wnum a, b, want;
  };
  const Case cases[] = {
      {"(+3) - (+5) = -2", wn_ssub, wn_small(3, 0), wn_small(5, 0), wn_small(2, 1)},
      {"(-3) - (-5) = +2", wn_ssub, wn_small(3, 1), wn_small(5, 1), wn_small(2, 0)},
      {"(-3) - (+5) = -8", wn_ssub, wn_small(3, 1), wn_small(5, 0), wn_small(8, 1)},
      {"(+5) - (+5) = +0", wn_ssub, wn_small(5, 0), wn_small(5, 0), wn_small(0, 0)},
      {"(-5) - (-5) = -0", wn_ssub, wn_small(5, 1), wn_small(5, 1), wn_small(0, 1)},
      {"(-3) * (-5) = +15", wn_smul, wn_small(3, 1), wn_small(5, 1), wn_small(15, 0)},
      {"(-3) * (+5) = -15", wn_smul, wn_small(3, 1), wn_small(5, 0), wn_small(15, 1)},
      {"0 * (-5) keeps the sign rule", wn_smul, wn_small(0, 0), wn_small(5, 1), wn_small(0, 1)},
      {"(+3) + (-5) = -2", wn_sadd, wn_small(3, 0), wn_small(5, 1), wn_small(2, 1)},
      {"(-5) + (+3) = -2", wn_sadd, wn_small(5, 1), wn_small(3, 0), wn_small(2, 1)},
      {"(+5) + (-5) = zero with b's sign", wn_sadd, wn_small(5, 0), wn_small(5, 1), wn_small(0, 1)},
      {"(-5) + (+5) = zero with b's sign", wn_sadd, wn_small(5, 1), wn_small(5, 0), wn_small(0, 0)},
      {"(-0xFFFFFFFF) + (-1) carries", wn_sadd, wn_small(0xFFFFFFFF, 1), wn_small(1, 1), two_limbs(0, 1, 1)},
  };
  for (const Case& c : cases) {
    wnum a = c.a;
    c.op(&a, &c.b);
    // The comparison takes in the sign word and the unused limbs, so +0 and -0 count as different
    // results. In the carry case 0xFFFFFFFF + 1 = 2^32, which must give limbs 0 and 1 with a count
    // of 2.
    EXPECT_EQ(std::memcmp(&a, &c.want, sizeof a), 0) << c.what << ": " << wn_hex(&a) << " sign " << a.w[71];
  }

  wnum x = wn_small(0x80000000, 1);
  // Doubling 0x80000000 moves its only bit into a new limb 2, so the count must grow and the sign
  // word must stay.
  wn_shl1_signed(&x);
  EXPECT_EQ(x.w[0], 2u);
  EXPECT_EQ(x.w[1], 0u);
  EXPECT_EQ(x.w[2], 1u);
  EXPECT_EQ(x.w[71], 1u);
}

}  // namespace
