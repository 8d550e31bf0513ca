// Byte-form division and gcd against GMP, with the early returns, the
// pre-scaled divisor and the shapes that make the quotient estimate too large.
#include "bn_oracle.h"

namespace {

// bn_div of xv by mv leaves in its registers the remainder and the quotient
// that GMP gives.
::testing::AssertionResult div_matches_gmp(mpz_srcptr xv, mpz_srcptr mv) {
  Mpz qe, re;
  mpz_tdiv_qr(qe, re, xv, mv);
  bnum x, m, q;
  bn_from_mpz(&x, xv);
  bn_from_mpz(&m, mv);
  bn_div(&q, &x, &m);
  const std::string what = mpz_hex(xv) + " / " + mpz_hex(mv);
  ::testing::AssertionResult rem = bn_equals(&x, re);
  if (!rem) return rem << " remainder of " << what;
  ::testing::AssertionResult quot = bn_equals(&q, qe);
  if (!quot) return quot << " quotient of " << what;
  return ::testing::AssertionSuccess();
}

struct ModCase {
  const char* name;
  uint64_t x, m, rem, quot;
};

TEST(BnDivide, SmallCases) {
  const ModCase cases[] = {
      {"100 by 7", 100, 7, 2, 14},
      {"5 by 7 leaves x", 5, 7, 5, 0},
      {"x = m", 0x123456789ull, 0x123456789ull, 0, 1},
      {"x = m, one byte", 9, 9, 0, 1},
      {"zero by 5", 0, 5, 0, 0},
      {"2^63 by 3", 1ull << 63, 3, 2, (1ull << 63) / 3},
      {"one-byte by 1", 200, 1, 0, 200},
      {"eight-byte divisor", 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull, 0x7FFFFFFFFFFFFFFEull, 1},
      {"same length, x > m", 0x9000, 0x8001, 0x0FFF, 1},
  };
  for (const ModCase& c : cases) {
    SCOPED_TRACE(c.name);
    bnum x = bn_of(c.x), m = bn_of(c.m), q;
    bn_fill_junk(&q);
    bn_mod(&x, &m);
    EXPECT_TRUE(bn_equals(&x, Mpz(c.rem)));
    x = bn_of(c.x);
    bn_div(&q, &x, &m);
    EXPECT_TRUE(bn_equals(&x, Mpz(c.rem)));
    EXPECT_TRUE(bn_equals(&q, Mpz(c.quot)));
  }
}

TEST(BnDivide, TwoToThe64Mod3) {
  // The divisor is padded to 8 bytes and scaled by 2^6.
  Mpz v;
  mpz_setbit(v, 64);
  bnum x, m = bn_of(3);
  bn_from_mpz(&x, v);
  bn_mod(&x, &m);
  EXPECT_TRUE(bn_equals(&x, Mpz(1)));
}

TEST(BnDivide, EarlyReturnsLeaveTheRegisterAlone) {
  SEED_TRACE(bn_test_seed());
  BnGen gen(bn_test_seed());
  Mpz xv, mv;
  bnum x, m, q, before;
  // A zero modulus: x unchanged, sign byte included; q = 0.
  gen.operand(&x, xv, 40, 1);
  before = x;
  m = bn_of(0);
  bn_mod(&x, &m);
  EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
  bn_fill_junk(&q);
  bn_div(&q, &x, &m);
  EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
  EXPECT_TRUE(bn_equals(&q, Mpz(0)));
  // A 251-byte dividend is not reduced.
  gen.operand(&x, xv, 251);
  before = x;
  m = bn_of(7);
  bn_mod(&x, &m);
  EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
  bn_div(&q, &x, &m);
  EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
  EXPECT_TRUE(bn_equals(&q, Mpz(0)));
  // x < m, shorter and of the same length.
  for (int lx : {10, 33}) {
    gen.operand(&x, xv, lx, 1);
    gen.operand(&m, mv, 33);
    if (mpz_cmp(xv, mv) >= 0) continue;
    before = x;
    bn_mod(&x, &m);
    EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
    bn_mod_norm(&x, &m);
    EXPECT_EQ(0, std::memcmp(&x, &before, sizeof x));
  }
}

TEST(BnDivide, EqualOperandsClearTheWholeRegister) {
  bnum x = bn_of(0xDEADBEEF, 1), m = bn_of(0xDEADBEEF), q;
  bn_mod(&x, &m);
  EXPECT_TRUE(bn_equals(&x, Mpz(0), 0));
  x = bn_of(0xDEADBEEF, 1);
  bn_div(&q, &x, &m);
  EXPECT_TRUE(bn_equals(&x, Mpz(0), 0));
  EXPECT_TRUE(bn_equals(&q, Mpz(1)));
  // The same register as dividend and divisor.
  x = bn_of(0xDEADBEEF);
  bn_mod(&x, &x);
  EXPECT_TRUE(bn_equals(&x, Mpz(0)));
}

// Random and specially formed operands of every dividend length up to 250
// and every shorter divisor length: the remainder, the quotient, q m + x =
// the old x, and the sign byte of x kept.
TEST(BnDivide, ModAndDivMatchGmp) {
  const uint64_t seed = bn_test_seed();
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz xv, mv, qe, re;
  bnum x, m, q, x2;
  int failures = 0;
  for (int lx = 1; lx <= 250 && failures < 5; ++lx) {
    for (int rep = 0; rep < 40 && failures < 5; ++rep) {
      int lm = 1 + int(gen.below(lx));
      gen.operand(&x, xv, lx, uint8_t(rep & 1));
      gen.operand(&m, mv, lm);
      if (mpz_sgn(mv.v) == 0) continue;
      x2 = x;
      mpz_tdiv_qr(qe, re, xv, mv);
      bn_mod(&x, &m);
      const bool equal = mpz_cmp(xv, mv) == 0;
      if (!bn_equals(&x, re, equal ? 0 : uint8_t(rep & 1))) {
        ADD_FAILURE() << "bn_mod " << bn_hex(&x2) << " by " << bn_hex(&m) << ": " << bn_equals(&x, re).message();
        ++failures;
      }
      bn_fill_junk(&q);
      bn_div(&q, &x2, &m);
      if (!bn_equals(&x2, re, equal ? 0 : uint8_t(rep & 1)) || !bn_equals(&q, qe)) {
        ADD_FAILURE() << "bn_div by " << bn_hex(&m) << ": q " << bn_hex(&q) << " r " << bn_hex(&x2);
        ++failures;
      }
    }
  }
}

// Many reductions by one modulus, as an exponentiation makes them (the
// remainder routine then keeps constants for the modulus), interleaved with
// reductions by a scaled modulus and with the modulus changed in place
// between calls.
TEST(BnDivide, RepeatedModulusMatchesGmp) {
  const uint64_t seed = bn_test_seed() + 8;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz xv, mv, Mv, re;
  for (int lm = 1; lm <= 130; ++lm) {
    bnum m, M;
    gen.operand(&m, mv, lm);
    if (mpz_sgn(mv.v) == 0) continue;
    gen.operand(&M, Mv, 1 + int(gen.below(120)));
    if (mpz_sgn(Mv.v) == 0) continue;
    bn_normalize_divisor(&M);
    bn_to_mpz(Mv, &M);
    for (int rep = 0; rep < 24; ++rep) {
      if (rep == 12) {
        // The same register, another value of the same length.
        m.b[1 + gen.below(uint32_t(lm))] ^= 0x5A;
        bn_normalize(&m);
        bn_to_mpz(mv, &m);
        if (mpz_sgn(mv.v) == 0) break;
      }
      bnum x, y;
      const int lx = rep % 5 == 4 ? 1 + int(gen.below(250)) : 1 + int(gen.below(uint32_t(2 * lm < 250 ? 2 * lm : 250)));
      gen.operand(&x, xv, lx);
      y = x;
      bn_mod(&x, &m);
      mpz_tdiv_r(re, xv, mv);
      ASSERT_TRUE(bn_equals(&x, re)) << bn_hex(&y) << " mod " << bn_hex(&m);
      if (rep % 3 == 0) {
        bn_mod_norm(&y, &M);
        mpz_tdiv_r(re, xv, Mv);
        ASSERT_TRUE(bn_equals(&y, re)) << "mod_norm by " << bn_hex(&M);
      }
    }
  }
}

// Powers of the limb base as moduli, met again and again: 1, 2^64, 2^128
// (and a modulus of 1 even where a scaled one is expected).
TEST(BnDivide, RepeatedPowerOfTheBase) {
  SEED_TRACE(bn_test_seed() + 9);
  BnGen gen(bn_test_seed() + 9);
  Mpz xv, mv, re;
  for (int bits : {0, 64, 128, 192, 960}) {
    mpz_set_ui(mv, 0);
    mpz_setbit(mv, bits);
    bnum m;
    bn_from_mpz(&m, mv);
    for (int rep = 0; rep < 6; ++rep) {
      bnum x;
      gen.operand(&x, xv, 1 + int(gen.below(uint32_t(bits / 4 + 8))));
      bnum y = x;
      bn_mod(&x, &m);
      mpz_tdiv_r(re, xv, mv);
      ASSERT_TRUE(bn_equals(&x, re)) << bits;
      if (bits == 0) {
        bn_mod_norm(&y, &m);
        ASSERT_TRUE(bn_equals(&y, re));
      }
    }
  }
}

// The estimate q^ from the top digits can be one too large after the
// correction by the second digit; the add-back then runs. These shapes make
// it happen with 64-bit digits (and the 32-bit analogues with 32-bit ones).
TEST(BnDivide, AddBackShapes) {
  struct Shape {
    std::vector<uint32_t> x, m;  // 32-bit words, least significant first
  };
  const Shape shapes[] = {
      {{0, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0, 0, 0, 0x80000000}, {1, 0, 0, 0, 0, 0x80000000}},
      {{0, 0, 0, 0xFFFF0000, 0, 0x80000000}, {1, 0, 0x80000000}},
      {{0, 0x0000FFFE, 0, 0x00008000}, {1, 0, 0x00008000}},
      {{0, 0, 0xFFFFFFFE, 0, 0, 0x80000000}, {1, 0, 0, 0x80000000}},
      {{0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF, 0x80000000}, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0x80000000}},
      {{3, 0, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}, {1, 0, 0x80000000, 0x80000000}},
      {{0, 0, 0, 0, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF}, {1, 0, 0, 0, 0x80000000, 0x80000000}},
      // 2^192 by 2^191 + 1: the top digits give 2, the full divisor 1.
      {{0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0x80000000}},
      // The top two digits of the remainder window equal the divisor's.
      {{9, 0, 3, 0, 5, 0, 0, 0x80000000}, {7, 0, 5, 0, 0, 0x80000000}},
  };
  Mpz xv, mv;
  for (const Shape& s : shapes) {
    mpz_import(xv, s.x.size(), -1, 4, 0, 0, s.x.data());
    mpz_import(mv, s.m.size(), -1, 4, 0, 0, s.m.data());
    EXPECT_TRUE(div_matches_gmp(xv, mv));
  }
}

// Windows built so that the estimate from the top digits is exact for them
// and one too large for the whole divisor: the top of the dividend is
// q times the top of the divisor, everything below it zero.
TEST(BnDivide, ConstructedAddBacks) {
  const uint64_t seed = bn_test_seed() + 7;
  SEED_TRACE(seed);
  std::mt19937_64 rng(seed);
  Mpz top, xv, mv, qd;
  for (int rep = 0; rep < 3000; ++rep) {
    const int dn = 3 + int(rng() % 13);      // divisor limbs of 64 bits
    const int below = 1 + int(rng() % 12);  // dividend limbs under the window
    uint64_t d[16];
    for (int i = 0; i < dn; ++i) d[i] = rng();
    d[dn - 1] |= 1ull << 63;
    if (rng() % 2) d[0] = 1;
    uint64_t q = rng() | 1;
    mpz_import(top, 2, -1, 8, 0, 0, d + dn - 2);
    mpz_import(mv, dn, -1, 8, 0, 0, d);
    mpz_set_ui(qd, 0);
    mpz_import(qd, 1, -1, 8, 0, 0, &q);
    mpz_mul(xv, top, qd);
    mpz_mul_2exp(xv, xv, 64 * (dn - 2 + below));
    if (mpz_sizeinbase(xv, 256) > 250) continue;
    ASSERT_TRUE(div_matches_gmp(xv, mv));
  }
}

// Dividends and divisors built only from the extreme words, at random
// lengths: the quotient digits are then mostly b-1 or need correction.
TEST(BnDivide, ExtremeWordsMatchGmp) {
  const uint64_t seed = bn_test_seed() + 1;
  SEED_TRACE(seed);
  std::mt19937_64 rng(seed);
  const uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  Mpz xv, mv;
  for (int rep = 0; rep < 20000; ++rep) {
    int nx = 2 + int(rng() % 61), nm = 2 + int(rng() % (nx - 1));
    std::vector<uint32_t> xw(nx), mw(nm);
    for (auto& w : xw) w = words[rng() % 5];
    for (auto& w : mw) w = words[rng() % 5];
    mw[nm - 1] = rng() % 2 ? 0x80000000 : 0xFFFFFFFF;
    mpz_import(xv, nx, -1, 4, 0, 0, xw.data());
    mpz_import(mv, nm, -1, 4, 0, 0, mw.data());
    ASSERT_TRUE(div_matches_gmp(xv, mv));
  }
}

// The reductions by a repeated or pre-scaled modulus (Barrett's method up to
// 16 limbs) where their quotient estimate is furthest off: moduli and
// dividends of extreme words up to twice the modulus length (2^(16 L) - 1,
// m^2 - 1 and (m - 1)^2 among them), for every length a scaled modulus takes
// whose square fits a register.
TEST(BnDivide, ReductionsByARepeatedModulusAtTheirExtremes) {
  const uint64_t seed = bn_test_seed() + 10;
  SEED_TRACE(seed);
  std::mt19937_64 rng(seed);
  const uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  Mpz xv, mv, re, t;
  for (int lm = 8; lm <= 124; lm += 4) {
    for (int rep = 0; rep < 40; ++rep) {
      // A scaled modulus: top bit set, a whole number of words.
      std::vector<uint32_t> mw(size_t(lm / 4));
      for (auto& w : mw) w = words[rng() % 6];
      mw.back() |= 0x80000000;
      mpz_import(mv, mw.size(), -1, 4, 0, 0, mw.data());
      switch (rep % 8) {
        case 0: mpz_set_ui(xv, 0); mpz_setbit(xv, 16ul * lm); mpz_sub_ui(xv, xv, 1); break;
        case 1: mpz_mul(xv, mv, mv); mpz_sub_ui(xv, xv, 1); break;
        case 2: mpz_sub_ui(t, mv, 1); mpz_mul(xv, t, t); break;
        default: {
          std::vector<uint32_t> xw(size_t(lm / 2 - int(rng() % 3)));
          for (auto& w : xw) w = words[rng() % 6];
          mpz_import(xv, xw.size(), -1, 4, 0, 0, xw.data());
        }
      }
      mpz_tdiv_r(re, xv, mv);
      bnum m, x, y, z;
      bn_from_mpz(&m, mv);
      bn_from_mpz(&x, xv);
      y = x;
      z = x;
      bn_mod_norm(&x, &m);
      ASSERT_TRUE(bn_equals(&x, re)) << mpz_hex(xv) << " mod_norm " << mpz_hex(mv);
      // bn_mod prepares its constants when it meets the modulus a second time.
      bn_mod(&y, &m);
      bn_mod(&z, &m);
      ASSERT_TRUE(bn_equals(&y, re)) << mpz_hex(xv) << " mod " << mpz_hex(mv);
      ASSERT_TRUE(bn_equals(&z, re)) << mpz_hex(xv) << " mod again " << mpz_hex(mv);
    }
  }
  // Found by search: the quotient estimate two below the quotient, so that
  // two final subtractions are needed (3 and 4 limbs).
  const char* const found[][2] = {
      {"ffffffffffffffffffffffffffffffff0000000000000001fffffffffffffffeffffffffffffffff8000000000000000",
       "ffffffffffffffff00000000000000008000000000000000"},
      {"fffffffffffffffffffffffffffffffefffffffffffffffffffffffffffffffe0000000000000000fffffffffffffffe"
       "ffffffffffffffff0000000000000000",
       "8000000000000000000000000000000180000000000000000000000000000001"},
  };
  for (const auto& f : found) {
    mpz_set_str(xv, f[0], 16);
    mpz_set_str(mv, f[1], 16);
    mpz_tdiv_r(re, xv, mv);
    bnum m, x, y, z;
    bn_from_mpz(&m, mv);
    bn_from_mpz(&x, xv);
    y = x;
    z = x;
    bn_mod_norm(&x, &m);
    bn_mod(&y, &m);
    bn_mod(&z, &m);
    EXPECT_TRUE(bn_equals(&x, re)) << f[0];
    EXPECT_TRUE(bn_equals(&z, re)) << f[0];
  }
}

// A dividend near 250 bytes by a divisor whose pad would push the scaled
// dividend past the register: still reduced exactly.
TEST(BnDivide, LongDividendWithPaddedDivisor) {
  const uint64_t seed = bn_test_seed() + 2;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz xv, mv, qe, re;
  for (int lx = 245; lx <= 250; ++lx) {
    for (int lm : {1, 3, 5, 7, 9, 13, 121, 243}) {
      bnum x, m, q;
      gen.operand(&x, xv, lx);
      gen.operand(&m, mv, lm);
      if (mpz_sgn(mv.v) == 0) continue;
      mpz_tdiv_qr(qe, re, xv, mv);
      bn_div(&q, &x, &m);
      EXPECT_TRUE(bn_equals(&x, re));
      EXPECT_TRUE(bn_equals(&q, qe));
    }
  }
}

TEST(BnNormalizeDivisor, ScalesByPadAndShift) {
  struct Case {
    const char* name;
    uint64_t m;
    int len, bits;  // expected length and scale 8p + s
  };
  const Case cases[] = {
      {"3 bytes", 0x012345, 8, 8 * 5 + 7},
      {"one byte 3", 3, 8, 8 * 7 + 6},
      {"8 bytes, top bit set", 0x8000000000000001ull, 8, 0},
      {"7 bytes", 0x00FFFFFFFFFFFFFFull, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bnum m = bn_of(c.m);
    bn_normalize_divisor(&m);
    Mpz want(0);
    mpz_import(want, 1, -1, 8, 0, 0, &c.m);
    mpz_mul_2exp(want, want, c.bits);
    EXPECT_TRUE(bn_equals(&m, want));
    EXPECT_EQ(c.len, m.b[0]);
    EXPECT_TRUE(m.b[m.b[0]] & 0x80);
  }
}

// bn_mod_norm by the scaled modulus, then bn_mod by the true one, gives
// x mod m; bn_mod_norm's own result is x mod the scaled modulus. Dividends
// are products of two reduced values, as in an exponentiation, and longer
// ones up to 251 bytes.
TEST(BnNormalizeDivisor, ModNormMatchesGmp) {
  const uint64_t seed = bn_test_seed() + 3;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz xv, mv, Mv, re;
  int failures = 0;
  for (int lm = 1; lm <= 125 && failures < 5; ++lm) {
    for (int rep = 0; rep < 60 && failures < 5; ++rep) {
      bnum m, M, x, x2;
      gen.operand(&m, mv, lm);
      if (mpz_sgn(mv.v) == 0) continue;
      M = m;
      bn_normalize_divisor(&M);
      bn_to_mpz(Mv, &M);
      ASSERT_TRUE(bn_is_normal(&M));
      ASSERT_TRUE(mpz_divisible_p(Mv, mv));
      ASSERT_EQ(0, M.b[0] % 4);
      ASSERT_GE(M.b[0], 8);
      ASSERT_TRUE(M.b[M.b[0]] & 0x80);
      int lx = rep % 3 == 0 ? 1 + int(gen.below(251)) : 1 + int(gen.below(2 * M.b[0]));
      if (lx > 251) lx = 251;
      gen.operand(&x, xv, lx, uint8_t(rep & 1));
      x2 = x;
      bn_mod_norm(&x, &M);
      mpz_tdiv_r(re, xv, Mv);
      // Only x = divisor clears the whole register, sign byte included.
      uint8_t sign = mpz_cmp(xv, Mv) == 0 ? 0 : uint8_t(rep & 1);
      if (!bn_equals(&x, re, sign)) {
        ADD_FAILURE() << "bn_mod_norm " << bn_hex(&x2) << " by " << bn_hex(&M) << ": " << bn_hex(&x);
        ++failures;
        continue;
      }
      if (x.b[0] <= 250) {
        Mpz once;
        bn_to_mpz(once, &x);
        if (mpz_cmp(once, mv) == 0) sign = 0;
        bn_mod(&x, &m);
        mpz_tdiv_r(re, xv, mv);
        if (!bn_equals(&x, re, sign)) {
          ADD_FAILURE() << "bn_mod after bn_mod_norm: " << bn_hex(&x);
          ++failures;
        }
      }
    }
  }
}

TEST(BnNormalizeDivisor, ThreeByteModulusTwoWays) {
  SEED_TRACE(bn_test_seed() + 4);
  BnGen gen(bn_test_seed() + 4);
  Mpz xv, mv;
  for (int rep = 0; rep < 200; ++rep) {
    bnum m, M, a, b;
    gen.operand(&m, mv, 3);
    M = m;
    bn_normalize_divisor(&M);
    EXPECT_EQ(8, M.b[0]);
    gen.operand(&a, xv, 1 + int(gen.below(16)));
    b = a;
    bn_mod_norm(&a, &M);
    bn_mod(&a, &m);
    bn_mod(&b, &m);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << bn_hex(&a) << " vs " << bn_hex(&b);
  }
}

TEST(BnGcd, Cases) {
  struct Case {
    uint64_t a, b, g;
  };
  const Case cases[] = {{12, 18, 6}, {18, 12, 6}, {7, 0, 7}, {0, 7, 7}, {0, 0, 0},
                        {1, 1, 1},   {17, 5, 1},  {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFull}};
  for (const Case& c : cases) {
    bnum a = bn_of(c.a), b = bn_of(c.b), r;
    bn_fill_junk(&r);
    bn_gcd(&r, &a, &b);
    EXPECT_TRUE(bn_equals(&r, Mpz(c.g))) << c.a << ", " << c.b;
  }
}

TEST(BnGcd, MatchesGmp) {
  const uint64_t seed = bn_test_seed() + 5;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv, cv, g;
  for (int rep = 0; rep < 3000; ++rep) {
    bnum a, b, c, r;
    // A common factor now and then, so that the result is not always 1.
    gen.operand(&a, av, 1 + int(gen.below(120)));
    gen.operand(&b, bv, 1 + int(gen.below(120)));
    if (rep % 2) {
      gen.operand(&c, cv, 1 + int(gen.below(60)));
      mpz_mul(av, av, cv);
      mpz_mul(bv, bv, cv);
      bn_from_mpz(&a, av);
      bn_from_mpz(&b, bv);
    }
    mpz_gcd(g, av, bv);
    bn_gcd(&r, &a, &b);
    ASSERT_TRUE(bn_equals(&r, g)) << bn_hex(&a) << ", " << bn_hex(&b);
  }
}

// Operands longer than bn_mod takes are still reduced, so the loop ends, up
// to 255 bytes, where the top value byte is the register's byte 255. Each
// pair is taken twice in a row, the second time with the division's
// constants for a repeated modulus at hand.
TEST(BnGcd, LongOperands) {
  const auto ones = [](unsigned long bits) {  // 2^bits - 1
    Mpz v;
    mpz_setbit(v, bits);
    mpz_sub_ui(v, v, 1);
    return v;
  };
  // 98 bytes: with 2^2039 - 1 (0x7F then 254 bytes 0xFF) it once gave 0x55.
  const Mpz b98(
      "1b382b11401d8000000015bda804ffffffff000000015fd2f929ccfe183273e86621559649327e08812a044f7927559c64e4c5b584fe"
      "9725bae0000000009da9eaa4f6ea5a16111c0936bdb7a9fdf13aad3ccac96d56f9ad3c4700000000a39c813f");
  const Mpz zero(0), two(2);
  Mpz all_but_low = ones(2040);
  mpz_sub_ui(all_but_low, all_but_low, 1);
  struct Row {
    Mpz a, b;
  };
  const Row rows[] = {
      {ones(2039), b98},        {b98, ones(2039)},      {ones(2040), ones(2032)},  // gcd 0xFF
      {ones(2040), ones(1020)},  // b of 128 bytes divides a
      {ones(1020), ones(2040)},  {ones(2040), zero},     {zero, ones(2040)},
      {ones(2040), ones(2040)},  {ones(2040), all_but_low}, {all_but_low, two},
  };
  Mpz g;
  for (const Row& row : rows) {
    mpz_gcd(g, row.a, row.b);
    bnum a, b, r;
    bn_from_mpz(&a, row.a);
    bn_from_mpz(&b, row.b);
    for (int again = 0; again < 2; ++again) {
      bn_fill_junk(&r);
      bn_gcd(&r, &a, &b);
      EXPECT_TRUE(bn_equals(&r, g)) << row.a.hex() << ", " << row.b.hex() << " (call " << again + 1 << ")";
    }
  }

  const uint64_t seed = bn_test_seed();
  SEED_TRACE(seed);
  BnGen gen(seed + 6);
  Mpz av, bv, cv;
  for (int rep = 0; rep < 200; ++rep) {
    bnum a, b, r;
    const int la = 251 + int(gen.below(5));
    if (rep % 2 == 0) {
      gen.operand(&a, av, la);
      gen.operand(&b, bv, 1 + int(gen.below(255)));
    } else {  // a common factor c, so that the result is not always 1
      const int lc = 1 + int(gen.below(100));
      gen.operand(&r, cv, lc);
      gen.operand(&a, av, la - lc);  // a * c has 250..255 bytes
      gen.operand(&b, bv, 1 + int(gen.below(255 - lc)));
      mpz_mul(av, av, cv);
      mpz_mul(bv, bv, cv);
    }
    if (rep % 3 == 0) mpz_swap(av, bv);
    bn_from_mpz(&a, av);
    bn_from_mpz(&b, bv);
    mpz_gcd(cv, av, bv);
    bn_fill_junk(&r);
    bn_gcd(&r, &a, &b);
    ASSERT_TRUE(bn_equals(&r, cv)) << bn_hex(&a) << ", " << bn_hex(&b);
  }
}

}  // namespace
