// Byte-form products against GMP: the general schoolbook product at every
// pair of lengths its precondition allows, the fixed-size products with
// shorter operands and with the words they must ignore, and the word-quotient
// multiplier.
#include "bn_oracle.h"

namespace {

TEST(BnMul, EdgeCases) {
  bnum r, a = bn_of(0), b = bn_of(0xFFFFFFFFFFFFFFFFull);
  bn_fill_junk(&r);
  bn_mul(&r, &a, &b);
  EXPECT_TRUE(bn_equals(&r, Mpz(0)));
  EXPECT_EQ(1, r.b[0]);
  a = bn_of(1);
  bn_mul(&r, &a, &b);
  EXPECT_TRUE(bn_equals(&r, Mpz(0xFFFFFFFFFFFFFFFFul)));
  // Two 118-byte values: at most 236 bytes, inside the register.
  Mpz v, p;
  mpz_set_ui(v, 0);
  mpz_setbit(v, 118 * 8);
  mpz_sub_ui(v, v, 1);
  bn_from_mpz(&a, v);
  mpz_mul(p, v, v);
  bn_mul(&r, &a, &a);
  EXPECT_TRUE(bn_equals(&r, p));
  EXPECT_EQ(236, r.b[0]);
}

TEST(BnMul, MatchesGmpAtEveryLengthPair) {
  const uint64_t seed = bn_test_seed() + 10;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv, p;
  int failures = 0;
  // w(a) + w(b) <= 63.
  for (int la = 1; la <= 248 && failures < 5; ++la) {
    const int wa = (la + 3) / 4;
    for (int rep = 0; rep < 24 && failures < 5; ++rep) {
      const int max_lb = 4 * (63 - wa);
      const int lb = 1 + int(gen.below(uint32_t(max_lb)));
      bnum a, b, r;
      gen.operand(&a, av, la, 1);  // the operands' sign bytes are not read
      gen.operand(&b, bv, lb, 1);
      bn_fill_junk(&r);
      bn_mul(&r, &a, &b);
      mpz_mul(p, av, bv);
      if (!bn_equals(&r, p)) {
        ADD_FAILURE() << bn_hex(&a) << " * " << bn_hex(&b) << ": " << bn_equals(&r, p).message();
        ++failures;
      }
    }
  }
}

// bn_mul reads the words of its operands and nothing above them: bytes past
// the last word (left there by a caller that cleared only the value) must
// not count, whatever the limb arithmetic inside does.
TEST(BnMul, ReadsOnlyTheWordsOfItsOperands) {
  BnGen gen(bn_test_seed() + 14);
  Mpz av, bv, p;
  for (int la : {1, 3, 4, 5, 12, 13, 28, 33, 60, 64, 70}) {
    for (int lb : {2, 4, 9, 31, 64}) {
      bnum a, b, r;
      gen.operand(&a, av, la);
      gen.operand(&b, bv, lb);
      for (int i = 4 * ((la + 3) / 4) + 1; i <= 4 * ((la + 3) / 4) + 8; ++i) a.b[i] = 0xEE;
      for (int i = 4 * ((lb + 3) / 4) + 1; i <= 4 * ((lb + 3) / 4) + 8; ++i) b.b[i] = 0xDD;
      bn_mul(&r, &a, &b);
      mpz_mul(p, av, bv);
      EXPECT_TRUE(bn_equals(&r, p)) << la << " x " << lb;
    }
  }
}

// Each fixed-size product reads exactly its words: value bytes beyond them
// (put there on purpose, against the normal form) must not count.
struct FixedRoutine {
  const char* name;
  int words_a, words_b;  // 0 for b: a square
  void (*mul)(bnum*, const bnum*, const bnum*);
  void (*sqr)(bnum*, const bnum*);
};

const FixedRoutine fixed_routines[] = {
    {"bn_mul8", 8, 8, bn_mul8, nullptr},   {"bn_mul8x16", 8, 16, bn_mul8x16, nullptr},
    {"bn_mul9", 9, 9, bn_mul9, nullptr},   {"bn_sqr8", 8, 0, nullptr, bn_sqr8},
    {"bn_sqr9", 9, 0, nullptr, bn_sqr9},
};

TEST(BnMulFixed, MatchesGmpAndBnMul) {
  const uint64_t seed = bn_test_seed() + 11;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz av, bv, p;
  for (const FixedRoutine& f : fixed_routines) {
    SCOPED_TRACE(f.name);
    for (int rep = 0; rep < 4000; ++rep) {
      const int la = 1 + int(gen.below(uint32_t(4 * f.words_a)));
      const int wb = f.words_b ? f.words_b : f.words_a;
      const int lb = 1 + int(gen.below(uint32_t(4 * wb)));
      bnum a, b, r, r2;
      gen.operand(&a, av, la);
      gen.operand(&b, bv, lb);
      bn_fill_junk(&r);
      if (f.mul) {
        f.mul(&r, &a, &b);
        mpz_mul(p, av, bv);
        bn_mul(&r2, &a, &b);
      } else {
        f.sqr(&r, &a);
        mpz_mul(p, av, av);
        bn_mul(&r2, &a, &a);
      }
      ASSERT_TRUE(bn_equals(&r, p)) << bn_hex(&a) << " * " << bn_hex(&b);
      ASSERT_EQ(0, std::memcmp(&r, &r2, sizeof r)) << "differs from bn_mul";
    }
  }
}

TEST(BnMulFixed, AllOnesAtFullWidth) {
  Mpz av, bv, p;
  for (const FixedRoutine& f : fixed_routines) {
    SCOPED_TRACE(f.name);
    const int wb = f.words_b ? f.words_b : f.words_a;
    mpz_set_ui(av, 0);
    mpz_setbit(av, 32 * f.words_a);
    mpz_sub_ui(av, av, 1);
    mpz_set_ui(bv, 0);
    mpz_setbit(bv, 32 * wb);
    mpz_sub_ui(bv, bv, 1);
    bnum a, b, r;
    bn_from_mpz(&a, av);
    bn_from_mpz(&b, bv);
    if (f.mul) {
      f.mul(&r, &a, &b);
      mpz_mul(p, av, bv);
    } else {
      f.sqr(&r, &a);
      mpz_mul(p, av, av);
    }
    EXPECT_TRUE(bn_equals(&r, p));
    EXPECT_EQ(4 * (f.words_a + wb), r.b[0]);
  }
}

TEST(BnMulFixed, ReadsOnlyItsWords) {
  BnGen gen(bn_test_seed() + 12);
  Mpz av, bv, p, mask;
  for (const FixedRoutine& f : fixed_routines) {
    SCOPED_TRACE(f.name);
    const int wb = f.words_b ? f.words_b : f.words_a;
    bnum a, b, r;
    gen.operand(&a, av, 4 * f.words_a + 5);
    gen.operand(&b, bv, 4 * wb + 5);
    mpz_fdiv_r_2exp(av, av, 32 * f.words_a);
    mpz_fdiv_r_2exp(bv, bv, 32 * wb);
    if (f.mul) {
      f.mul(&r, &a, &b);
      mpz_mul(p, av, bv);
    } else {
      f.sqr(&r, &a);
      mpz_mul(p, av, av);
    }
    EXPECT_TRUE(bn_equals(&r, p));
  }
}

TEST(BnMulQuot32, Cases) {
  struct Case {
    uint64_t x;
    uint32_t u, v;
    uint32_t k;
  };
  const Case cases[] = {
      {12345, 100, 7, 14},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF, 1, 0xFFFFFFFF},
      {5, 3, 4, 0},
      {1, 0x80000000, 1, 0x80000000},
      {0, 9, 3, 3},
  };
  for (const Case& c : cases) {
    bnum x = bn_of(c.x, 1);
    uint32_t u = c.u, v = c.v;
    bn_mul_quot32(&x, u, v);
    Mpz want;
    mpz_import(want, 1, -1, 8, 0, 0, &c.x);
    mpz_mul_ui(want, want, c.k);
    EXPECT_TRUE(bn_equals(&x, want, 1));
    EXPECT_EQ(c.k, u);
    EXPECT_EQ(c.v, v);
  }
}

TEST(BnMulQuot32, MatchesGmp) {
  const uint64_t seed = bn_test_seed() + 13;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz xv, p;
  for (int len = 1; len <= 248; ++len) {
    for (int rep = 0; rep < 8; ++rep) {
      bnum x;
      gen.operand(&x, xv, len, 1);
      uint32_t u = gen.word(), v = gen.word();
      if (v == 0) v = 1;
      const uint32_t k = u / v;
      bn_mul_quot32(&x, u, v);
      mpz_mul_ui(p, xv, k);
      ASSERT_TRUE(bn_equals(&x, p, 1)) << len;
      ASSERT_EQ(k, u);
    }
  }
}

}  // namespace
