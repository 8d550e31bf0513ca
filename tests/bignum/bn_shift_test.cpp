// Byte-form shifts by bits and by whole bytes against GMP, with the clamps
// of the byte shift.
#include "bn_oracle.h"

namespace {

TEST(BnShift, BitShiftCases) {
  bnum x = bn_of(0x80);
  bn_shl(&x, 1);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x100)));
  EXPECT_EQ(2, x.b[0]);
  bn_shr(&x, 1);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x80)));
  EXPECT_EQ(1, x.b[0]);
  x = bn_of(0x80000000);  // a bit leaving the top word
  bn_shl(&x, 1);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x100000000ul)));
  bn_shl(&x, 0);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x100000000ul)));
  x = bn_of(1);
  bn_shr(&x, 1);
  EXPECT_TRUE(bn_equals(&x, Mpz(0)));
  x = bn_of(0);
  bn_shl(&x, 17);
  EXPECT_TRUE(bn_equals(&x, Mpz(0)));
  // A shift right by more than one bit still leaves the normal form.
  x = bn_of(0x010000);
  bn_shr(&x, 9);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x80)));
}

TEST(BnShift, BitShiftsMatchGmp) {
  const uint64_t seed = bn_test_seed() + 30;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz v, want;
  for (int len = 1; len <= 252; ++len) {
    for (int rep = 0; rep < 20; ++rep) {
      bnum x;
      gen.operand(&x, v, len, 1);
      const int room = 8 * (252 - len);
      const int n = rep == 0 ? 1 : room ? int(gen.below(uint32_t(room < 80 ? room + 1 : 80))) : 0;
      bnum y = x;
      bn_shl(&y, n);
      mpz_mul_2exp(want, v, n);
      ASSERT_TRUE(bn_equals(&y, want, 1)) << bn_hex(&x) << " << " << n;
      const int k = rep < 10 ? 1 : int(gen.below(uint32_t(8 * len + 9)));
      y = x;
      bn_shr(&y, k);
      mpz_fdiv_q_2exp(want, v, k);
      ASSERT_TRUE(bn_equals(&y, want, 1)) << bn_hex(&x) << " >> " << k;
    }
  }
}

TEST(BnShift, ByteShiftClamps) {
  BnGen gen(bn_test_seed() + 31);
  Mpz v, want;
  struct Case {
    int len, n, want_len;
  };
  const Case cases[] = {
      {250, 10, 254},   // moved up by 4 bytes only
      {250, 4, 254},    {254, 1, 254},  // no room
      {10, 3, 13},      {10, -3, 7},    {10, -10, 1},  // everything out gives zero
      {250, -255, 1},   {10, -15, 1},   // -(L+5)
      {10, 0, 10},      {254, -253, 1},
  };
  for (const Case& c : cases) {
    bnum x;
    gen.operand(&x, v, c.len, 1);
    bn_shift_bytes(&x, c.n);
    EXPECT_EQ(c.want_len, x.b[0]) << c.len << " by " << c.n;
    int k = c.n;
    if (k > 0 && c.len + k > 254) k = 254 - c.len;
    if (k >= 0) {
      mpz_mul_2exp(want, v, 8 * k);
    } else {
      mpz_fdiv_q_2exp(want, v, 8 * -k);
    }
    EXPECT_TRUE(bn_equals(&x, want, 1)) << c.len << " by " << c.n;
  }
  // Zero moved up stays zero in normal form.
  bnum z = bn_of(0);
  bn_shift_bytes(&z, 5);
  EXPECT_TRUE(bn_equals(&z, Mpz(0)));
}

TEST(BnShift, ByteShiftsMatchGmp) {
  const uint64_t seed = bn_test_seed() + 32;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz v, want;
  for (int rep = 0; rep < 20000; ++rep) {
    const int len = 1 + int(gen.below(254));
    bnum x;
    gen.operand(&x, v, len, 1);
    int n = int(gen.below(2 * 260)) - 260;
    bn_shift_bytes(&x, n);
    if (n > 0) {
      if (len + n > 254) n = 254 - len;
      mpz_mul_2exp(want, v, 8 * n);
    } else {
      mpz_fdiv_q_2exp(want, v, 8 * -n);
    }
    ASSERT_TRUE(bn_equals(&x, want, 1)) << len << " by " << n;
  }
}

}  // namespace
