// Byte-form copies, comparison, addition and subtraction (unsigned and
// signed) against GMP, with the sign byte checked after every call.
#include "bn_oracle.h"

namespace {

// A register holds its length in byte 0, the value from byte 1 upwards with the least significant
// byte first, and the sign in byte 255. The source has sign 1 and the target is full of junk, so
// the expected sign 0 shows that the copy clears it rather than carrying it over.
TEST(BnCopy, CopyClearsTheTailAndSign) {
  BnGen gen(bn_test_seed() + 20);
  Mpz v;
  for (int len : {1, 2, 3, 7, 100, 252, 254}) {
    bnum src, dst;
    gen.operand(&src, v, len, 1);
    bn_fill_junk(&dst);
    bn_copy(&dst, &src);
    EXPECT_TRUE(bn_equals(&dst, v, 0)) << len;
  }
  // L = 255: all 255 value bytes.
  bnum src, dst;
  // At this length byte 255 is the top value byte and no longer a sign, so it must be copied, and
  // the whole registers are compared.
  gen.operand(&src, v, 255);
  bn_fill_junk(&dst);
  bn_copy(&dst, &src);
  EXPECT_EQ(0, std::memcmp(&dst, &src, sizeof src));
}

// The old value in the target is longer in some rounds and shorter in others, so bytes left over
// from a longer one would show up.
TEST(BnCopy, Copy32CarriesTheSign) {
  BnGen gen(bn_test_seed() + 21);
  Mpz v, w;
  for (int len : {1, 4, 5, 120, 248}) {
    for (int old : {1, 9, 200}) {
      bnum src, dst;
      gen.operand(&src, v, len, 1);
      gen.operand(&dst, w, old, 0);  // a valid register with a longer or shorter value
      bn_copy32(&dst, &src);
      EXPECT_TRUE(bn_equals(&dst, v, 1)) << len << " over " << old;
    }
  }
  // From 249 bytes on the register is copied as it stands, but for the sign.
  bnum src, dst;
  // The source has sign 1, yet the result is expected with sign 0.
  gen.operand(&src, v, 250, 1);
  gen.operand(&dst, w, 3, 0);
  bn_copy32(&dst, &src);
  EXPECT_TRUE(bn_equals(&dst, v, 0));
}

TEST(BnCmp, Cases) {
  struct Case {
    bnum a, b;
    int want;
  };
  // Bytes are listed lowest first: {0, 0, 1} is 65536 and {0xFF, 0xFF} is 65535, so the longer
  // register wins although its low bytes are smaller. In the last row the top bit of one operand
  // is set, which a signed 64-bit comparison would order the other way.
  const Case cases[] = {
      {bn_of(0), bn_of(0), 0},
      {bn_bytes({0, 0, 1}), bn_bytes({0xFF, 0xFF}), 1},  // lengths decide
      {bn_bytes({0xFF, 0xFF}), bn_bytes({0, 0, 1}), -1},
      {bn_of(0x0102030405060708ull), bn_of(0x0102030405060709ull), -1},
      {bn_of(0x0102030405060708ull), bn_of(0x0102030405060708ull, 1), 0},  // sign not read
      {bn_of(0x8102030405060708ull), bn_of(0x7102030405060708ull), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, bn_cmp(&c.a, &c.b)) << bn_hex(&c.a) << " vs " << bn_hex(&c.b);
}

TEST(BnCmp, MatchesGmp) {
  const uint64_t seed = bn_test_seed() + 22;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv;
  for (int rep = 0; rep < 20000; ++rep) {
    bnum a, b;
    const int len = 1 + int(gen.below(252));
    gen.operand(&a, av, len);
    if (rep % 3 == 0) {
      // Equal but for one byte somewhere.
      b = a;
      // Flipping one bit keeps the operands nearly equal, so the comparison has to reach the
      // changed byte. If the top byte becomes zero the length is wrong until bn_normalize corrects
      // it, and bv is then read back from the changed register.
      b.b[1 + gen.below(len)] ^= uint8_t(1 << gen.below(8));
      bn_normalize(&b);
      bn_to_mpz(bv, &b);
    } else {
      // Remainder 1 gives both operands the same length, so that the bytes decide; remainder 2
      // draws the length freely.
      gen.operand(&b, bv, rep % 3 == 1 ? len : 1 + int(gen.below(252)));
    }
    const int want = mpz_cmp(av, bv);
    // mpz_cmp promises no more than the sign of its result, while bn_cmp is held to exactly -1, 0
    // or 1.
    ASSERT_EQ(want > 0 ? 1 : want < 0 ? -1 : 0, bn_cmp(&a, &b)) << bn_hex(&a) << " vs " << bn_hex(&b);
  }
}

TEST(BnAddSub, EdgeCases) {
  // The carry runs through all four bytes of 0xFFFFFFFF and adds a fifth, so the length must grow
  // too.
  bnum a = bn_of(0xFFFFFFFF), b = bn_of(1);
  bn_add(&a, &b);
  EXPECT_TRUE(bn_equals(&a, Mpz(0x100000000ul)));
  EXPECT_EQ(5, a.b[0]);

  // Starts at a value that is neither outcome, so a routine that failed to write the flag would be
  // noticed.
  int flag = -1;
  a = bn_of(0x123456789ull);
  b = a;
  bn_sub(&a, &b, flag);
  EXPECT_EQ(0, flag);
  EXPECT_TRUE(bn_equals(&a, Mpz(0)));

  a = bn_of(5);
  b = bn_of(7);
  bnum before = a;
  // 5 - 7 would be negative: the flag becomes 1 and the register must stay as it was, down to its
  // last byte.
  bn_sub(&a, &b, flag);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(0, std::memcmp(&a, &before, sizeof a));
}

TEST(BnSub2, Cases) {
  struct Case {
    bnum x;
    int flag;
    uint64_t want;
  };
  const Case cases[] = {
      {bn_bytes({0x00, 0x01}), 0, 0xFE},  // the length drops to 1
      {bn_of(2), 0, 0},
      {bn_of(3), 0, 1},
      {bn_of(0x100000001ull), 0, 0xFFFFFFFF},
      {bn_of(0xFFFFFFFFFFFFFFFFull), 0, 0xFFFFFFFFFFFFFFFDull},
  };
  for (const Case& c : cases) {
    bnum x = c.x;
    // Sets the sign byte, which the subtraction must leave alone; the comparison below expects it
    // to be 1.
    x.b[255] = 1;
    int flag = -1;
    bn_sub2(&x, flag);
    EXPECT_EQ(c.flag, flag);
    Mpz want;
    mpz_import(want, 1, -1, 8, 0, 0, &c.want);
    EXPECT_TRUE(bn_equals(&x, want, 1));
  }
  // Both values are below 2, so the flag must report the underflow; the register is not examined.
  for (uint64_t small : {0, 1}) {
    bnum x = bn_of(small);
    int flag = 0;
    bn_sub2(&x, flag);
    EXPECT_EQ(1, flag);
  }
}

// a + b, a - b, |a - b| and x - 2 over random and specially formed operands
// of every length; the sign byte (1 here) must survive the unsigned routines.
TEST(BnAddSub, MatchesGmp) {
  const uint64_t seed = bn_test_seed() + 23;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv, want;
  // Both lengths stop at 251, so a carry out of the top byte gives at most 252 bytes and stays
  // clear of the sign byte.
  for (int la = 1; la <= 251; ++la) {
    for (int rep = 0; rep < 30; ++rep) {
      // Every fourth round uses equal lengths, where the order of the operands depends on their
      // bytes.
      const int lb = rep % 4 == 0 ? la : 1 + int(gen.below(251));
      bnum a, b, r;
      gen.operand(&a, av, la, 1);
      gen.operand(&b, bv, lb);
      bnum s = a;
      bn_add(&s, &b);
      mpz_add(want, av, bv);
      ASSERT_TRUE(bn_equals(&s, want, 1)) << bn_hex(&a) << " + " << bn_hex(&b);

      bnum d = a;
      int flag = -1;
      bn_sub(&d, &b, flag);
      if (mpz_cmp(av, bv) >= 0) {
        mpz_sub(want, av, bv);
        ASSERT_EQ(0, flag);
        ASSERT_TRUE(bn_equals(&d, want, 1)) << bn_hex(&a) << " - " << bn_hex(&b);
      } else {
        ASSERT_EQ(1, flag);
        ASSERT_EQ(0, std::memcmp(&d, &a, sizeof a));
      }

      bn_fill_junk(&r);
      // The result goes to a separate register, so it is expected with sign 0 even though a has
      // sign 1, unlike the in-place routines around it.
      bn_absdiff(&r, &a, &b);
      mpz_sub(want, av, bv);
      mpz_abs(want, want);
      ASSERT_TRUE(bn_equals(&r, want, 0)) << "|" << bn_hex(&a) << " - " << bn_hex(&b) << "|";

      bnum t = a;
      bn_sub2(&t, flag);
      if (mpz_cmp_ui(av.v, 2) >= 0) {
        mpz_sub_ui(want, av, 2);
        ASSERT_EQ(0, flag);
        ASSERT_TRUE(bn_equals(&t, want, 1)) << bn_hex(&a) << " - 2";
      } else {
        ASSERT_EQ(1, flag);
      }
    }
  }
}

// The rows cover the four sign combinations: unlike signs add the magnitudes, as in 3 - (-5) = 8,
// and like signs subtract the smaller from the larger, as in 3 - 5 = -2.
TEST(BnSsub, Cases) {
  struct Case {
    int64_t a, b, want;
  };
  const Case cases[] = {
      {3, 5, -2}, {-3, 5, -8}, {3, -5, 8}, {-3, -5, 2}, {5, 3, 2}, {-5, -3, -2}, {7, 7, 0}, {0, 9, -9},
  };
  for (const Case& c : cases) {
    bnum a = bn_of(uint64_t(std::llabs(c.a)), c.a < 0), b = bn_of(uint64_t(std::llabs(c.b)), c.b < 0);
    bn_ssub(&a, &b);
    // The sign is read after the call, so for a zero result it is compared with itself and either
    // value passes. The case after the loop pins it down.
    const uint8_t sign = c.want < 0 ? 1 : c.want == 0 ? a.b[255] : 0;  // a zero keeps its sign
    EXPECT_TRUE(bn_equals(&a, Mpz(uint64_t(std::llabs(c.want))), sign)) << c.a << " - " << c.b;
  }
  // Equal magnitudes of equal sign leave a zero carrying a's sign.
  bnum a = bn_of(7, 1), b = bn_of(7, 1);
  bn_ssub(&a, &b);
  EXPECT_TRUE(bn_equals(&a, Mpz(0), 1));
}

TEST(BnSsub, MatchesGmp) {
  const uint64_t seed = bn_test_seed() + 24;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv, want;
  for (int rep = 0; rep < 20000; ++rep) {
    const uint8_t sa = uint8_t(gen.below(2)), sb = uint8_t(gen.below(2));
    bnum a, b;
    gen.operand(&a, av, 1 + int(gen.below(200)), sa);
    gen.operand(&b, bv, 1 + int(gen.below(200)), sb);
    // The generator delivers the magnitude in av and puts the sign in the register alone, so the
    // GMP value has to be negated to match.
    if (sa) mpz_neg(av, av);
    if (sb) mpz_neg(bv, bv);
    mpz_sub(want, av, bv);
    bn_ssub(&a, &b);
    // The sign is taken before want is made absolute, because bn_equals gets magnitude and sign
    // separately.
    const uint8_t sign = mpz_sgn(want.v) < 0 ? 1 : mpz_sgn(want.v) == 0 ? a.b[255] : 0;
    mpz_abs(want, want);
    ASSERT_TRUE(bn_equals(&a, want, sign));
  }
}

}  // namespace
