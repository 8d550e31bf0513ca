// Word-form copy, comparison, addition, subtraction and shifts against GMP.
#include "wn_oracle.h"

namespace {

// Checks the word-form routines in two ways: random rounds compare each result with the same
// operation in GMP, and tables of small registers pin down carries, borrows and changes of length.
// A register holds its limb count in w[0], limbs from w[1] up with the lowest first, and a sign
// word in w[71]. The table tests compare whole registers, so a stale limb above the count or a
// changed sign word fails even when the value is right. The random tests draw from a seed that is
// traced, so a failing run can be repeated.
constexpr int kRounds = 4000;

wnum from_limbs(std::initializer_list<uint32_t> limbs, uint32_t sign = 0) {
  wnum x;
  // Clearing everything first gives expected registers a zero tail, which the memcmp checks rely
  // on. The count is the list's length, so zero is written {0}, with count 1.
  std::memset(&x, 0, sizeof x);
  int i = 1;
  for (uint32_t l : limbs) x.w[i++] = l;
  x.w[0] = static_cast<uint32_t>(limbs.size());
  x.w[71] = sign;
  return x;
}

TEST(WnAddSub, AgreeWithGmpAndKeepTheRegisterInvariants) {
  const uint64_t seed = wn_test_seed();
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < kRounds; ++round) {
    wnum a, b;
    Mpz va, vb, want;
    gen.operand(&a, va, 69, 0x11);
    // Operands of at most 69 limbs leave the 70th free for the carry of the sum. One draw in four
    // bounds b by a's own count, which makes equal lengths more likely. The differing sign words,
    // 0x11 and 0x22, show whose is kept.
    gen.operand(&b, vb, gen.below(4) == 0 ? static_cast<int>(a.w[0]) : 69, 0x22);

    const int cmp = wn_cmp(&a, &b);
    const int want_cmp = mpz_cmp(va, vb);
    // mpz_cmp promises only the sign of its result, while wn_cmp must return exactly -1, 0 or 1.
    ASSERT_EQ(cmp, want_cmp > 0 ? 1 : want_cmp < 0 ? -1 : 0) << round;

    wnum sum = a;
    wn_add(&sum, &b);
    mpz_add(want, va, vb);
    EXPECT_WN_EQ_MPZ(&sum, want);
    EXPECT_EQ(sum.w[71], 0x11u) << "sign word touched";

    wnum diff = a;
    // Neither valid outcome is -1, so a call that left the flag unset would be noticed.
    int flag = -1;
    wn_sub(&diff, &b, flag);
    // On underflow the flag is 1 and the minuend must stay as it was in every word, not just in
    // value.
    if (want_cmp < 0) {
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(std::memcmp(&diff, &a, sizeof a), 0) << "a changed although a < b";
    } else {
      EXPECT_EQ(flag, 0);
      mpz_sub(want, va, vb);
      EXPECT_WN_EQ_MPZ(&diff, want);
      EXPECT_EQ(diff.w[71], 0x11u);
    }

    wnum two = a;
    wn_sub2(&two, flag);
    // Only 0 and 1 are too small to lose 2.
    if (mpz_cmp_ui(va.v, 2) < 0) {
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(std::memcmp(&two, &a, sizeof a), 0);
    } else {
      EXPECT_EQ(flag, 0);
      mpz_sub_ui(want, va, 2);
      EXPECT_WN_EQ_MPZ(&two, want);
    }
    // The EXPECT checks do not stop the test, so this ends it after the first bad round.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnAddSub, AddingARegisterToItselfDoubles) {
  wnum a = from_limbs({0xFFFFFFFF, 0x80000000});
  // Source and destination are the same register. The low limb doubles to 0xFFFFFFFE carrying 1,
  // the next gives 0x80000000 * 2 + 1, which leaves 1 and carries again, so a third limb opens.
  wn_add(&a, &a);
  wnum want = from_limbs({0xFFFFFFFE, 0x00000001, 1});
  EXPECT_EQ(std::memcmp(&a, &want, sizeof a), 0);
  int flag = -1;
  wn_sub(&a, &a, flag);
  EXPECT_EQ(flag, 0);
  // Zero keeps a count of 1 with a zero limb, not a count of 0.
  EXPECT_EQ(a.w[0], 1u);
  EXPECT_EQ(a.w[1], 0u);
  EXPECT_TRUE(wn_is_normal(&a));
}

TEST(WnAddSub, EdgeCases) {
  struct Case {
    const char* what;
    wnum a, b;
    wnum want;
  };
  // In the third row a has one limb and b three, so the sum must take over b's upper limbs: 5 + 1
  // gives 6, and 2 and 3 follow.
  const Case cases[] = {
      {"0xFFFFFFFF + 1 carries into a new limb", from_limbs({0xFFFFFFFF}), from_limbs({1}), from_limbs({0, 1})},
      {"carry runs through all-ones limbs of the longer operand", from_limbs({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
       from_limbs({1}), from_limbs({0, 0, 0, 1})},
      {"shorter a takes b's count", from_limbs({5}), from_limbs({1, 2, 3}), from_limbs({6, 2, 3})},
      {"zero + zero", from_limbs({0}), from_limbs({0}), from_limbs({0})},
  };
  for (const Case& c : cases) {
    wnum a = c.a;
    wn_add(&a, &c.b);
    EXPECT_EQ(std::memcmp(&a, &c.want, sizeof a), 0) << c.what << ": " << wn_hex(&a);
  }

  struct SubCase {
    const char* what;
    wnum a, b;
    int flag;
    wnum want;
  };
  // In the borrow row 2^64 - 1 needs two limbs, so the count falls from 3 to 2. In the last row
  // the low limb 9 exceeds 0, yet a is smaller, because the top limbs 1 and 2 decide.
  const SubCase subs[] = {
      {"equal values give zero with n = 1", from_limbs({7, 9}), from_limbs({7, 9}), 0, from_limbs({0})},
      {"borrow through zero limbs strips the top", from_limbs({0, 0, 1}), from_limbs({1}), 0,
       from_limbs({0xFFFFFFFF, 0xFFFFFFFF})},
      {"shorter a is smaller", from_limbs({0xFFFFFFFF}), from_limbs({0, 1}), 1, from_limbs({0xFFFFFFFF})},
      {"equal counts, smaller top", from_limbs({9, 1}), from_limbs({0, 2}), 1, from_limbs({9, 1})},
  };
  for (const SubCase& c : subs) {
    wnum a = c.a;
    int flag = -1;
    wn_sub(&a, &c.b, flag);
    EXPECT_EQ(flag, c.flag) << c.what;
    EXPECT_EQ(std::memcmp(&a, &c.want, sizeof a), 0) << c.what << ": " << wn_hex(&a);
  }

  struct Sub2Case {
    wnum x;
    int flag;
    wnum want;
  };
  // The fourth row is 2^32 + 1 - 2 = 2^32 - 1: the borrow empties the top limb and the count drops
  // to 1.
  const Sub2Case sub2s[] = {
      {from_limbs({0}), 1, from_limbs({0})},
      {from_limbs({1}), 1, from_limbs({1})},
      {from_limbs({2}), 0, from_limbs({0})},
      {from_limbs({1, 1}), 0, from_limbs({0xFFFFFFFF})},
      {from_limbs({0, 0, 1}), 0, from_limbs({0xFFFFFFFE, 0xFFFFFFFF})},
  };
  for (const Sub2Case& c : sub2s) {
    wnum x = c.x;
    int flag = -1;
    wn_sub2(&x, flag);
    EXPECT_EQ(flag, c.flag) << wn_hex(&c.x);
    EXPECT_EQ(std::memcmp(&x, &c.want, sizeof x), 0) << wn_hex(&c.x) << " - 2 gave " << wn_hex(&x);
  }
}

TEST(WnCopy, CopiesCountAndLimbsZeroesTheOldTailKeepsTheSign) {
  wnum dst = from_limbs({1, 2, 3, 4, 5}, 1);
  const wnum src = from_limbs({9, 8}, 0);
  wn_copy(&dst, &src);
  // Limbs 3 to 5 of the old value must be zero now, and the sign stays the destination's 1
  // although the source has 0.
  wnum want = from_limbs({9, 8}, 1);
  EXPECT_EQ(std::memcmp(&dst, &want, sizeof dst), 0);

  // A longer source overwrites a shorter destination.
  const wnum longer = from_limbs({1, 2, 3, 4, 5, 6}, 0);
  wn_copy(&dst, &longer);
  want = from_limbs({1, 2, 3, 4, 5, 6}, 1);
  EXPECT_EQ(std::memcmp(&dst, &want, sizeof dst), 0);

  // Copying a register onto itself must change nothing.
  wn_copy(&dst, &dst);
  EXPECT_EQ(std::memcmp(&dst, &want, sizeof dst), 0);

  // A 70-limb copy over a 70-limb register.
  wnum full, full2;
  // Each word of the source is distinct, so a misplaced limb shows. Its w[71] is nonzero, so the
  // zero expected in the destination proves that the sign was not copied.
  for (int i = 0; i < 72; ++i) full.w[i] = 0x01010101u * i, full2.w[i] = ~0u;
  full.w[0] = 70;
  full2.w[0] = 70;
  full2.w[71] = 0;
  wn_copy(&full2, &full);
  for (int i = 0; i <= 70; ++i) EXPECT_EQ(full2.w[i], full.w[i]) << i;
  EXPECT_EQ(full2.w[71], 0u);
}

TEST(WnShift, AgreeWithGmp) {
  const uint64_t seed = wn_test_seed() + 1;
  SEED_TRACE(seed);
  WnGen gen(seed);
  for (int round = 0; round < kRounds; ++round) {
    wnum x;
    Mpz v, want;
    // With at most 69 limbs, a left shift by one bit still fits in the register.
    gen.operand(&x, v, 69, 1);

    wnum l = x;
    wn_shl(&l, 1);
    mpz_mul_2exp(want, v, 1);
    EXPECT_WN_EQ_MPZ(&l, want);
    EXPECT_EQ(l.w[71], 1u);

    // Counts reach 99, that is three whole limbs and 3 bits, so the right shift must drop limbs as
    // well as move bits.
    const int by = static_cast<int>(gen.below(100));
    wnum r = x;
    wn_shr(&r, by);
    mpz_fdiv_q_2exp(want, v, by);
    EXPECT_WN_EQ_MPZ(&r, want);
    EXPECT_EQ(r.w[71], 1u);

    wnum s = x;
    wn_shl1_signed(&s);
    mpz_mul_2exp(want, v, 1);
    EXPECT_WN_EQ_MPZ(&s, want);
    EXPECT_EQ(s.w[71], 1u);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WnShift, EdgeCases) {
  struct Case {
    const char* what;
    wnum x;
    int left;  // shift count; negative for wn_shr
    wnum want;
  };
  // When a bit crosses limbs, 0x80000001 << 1 leaves 2 and passes 1 up, making the next limb
  // 0x80000001. In the row with three limbs >> 1, the top 1 becomes bit 31 of the limb below and
  // the count falls to 2.
  const Case cases[] = {
      {"0x80000000 << 1 opens limb 2", from_limbs({0x80000000}), 1, from_limbs({0, 1})},
      {"one-limb value below 2^30 << 2", from_limbs({0x3FFFFFFF}), 2, from_limbs({0xFFFFFFFC})},
      {"2^30 << 2 carries out", from_limbs({0x20000000}), 2, from_limbs({0x80000000})},
      {"bit crosses limbs", from_limbs({0x80000001, 0x40000000}), 1, from_limbs({2, 0x80000001})},
      {"shift by 0", from_limbs({5, 6}), 0, from_limbs({5, 6})},
      {"1 >> 1 is zero", from_limbs({1}), -1, from_limbs({0})},
      {"2^32 >> 1 drops a limb", from_limbs({0, 1}), -1, from_limbs({0x80000000})},
      {"3 limbs >> 1, top limb 1", from_limbs({5, 0, 1}), -1, from_limbs({2, 0x80000000})},
      {"everything shifted out", from_limbs({5, 6, 7}), -96, from_limbs({0})},
  };
  for (const Case& c : cases) {
    wnum x = c.x;
    // A count of 0 goes to wn_shl, so that row tests the left shift only.
    if (c.left >= 0) {
      wn_shl(&x, c.left);
    } else {
      wn_shr(&x, -c.left);
    }
    EXPECT_EQ(std::memcmp(&x, &c.want, sizeof x), 0) << c.what << ": " << wn_hex(&x);
  }
}

}  // namespace
