// The register conversions every GMP oracle is built on: lengths at the edges
// of both registers, the byte that is sign or value, and values that do not
// fit, which must be reported and never written past the register.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/mpz.h"

namespace {

using support::Mpz;

Mpz power_of_two_minus_one(unsigned long bits) {
  Mpz v;
  mpz_setbit(v, bits);
  mpz_sub_ui(v, v, 1);
  return v;
}

TEST(MpzOracle, BnumLengthsSignAndRoundTrip) {
  struct Row {
    unsigned long bits;  // the value 2^bits - 1
    uint8_t sign;
    int length;     // expected L
    int byte_255;   // expected byte 255: the sign, or the top value byte
  };
  const Row rows[] = {{0, 0, 1, 0},      {0, 1, 1, 1},       {8, 1, 1, 1},        {64, 0, 8, 0},
                      {2000, 1, 250, 1}, {2032, 1, 254, 1},  {2039, 0, 255, 0x7F}, {2040, 1, 255, 0xFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    const Mpz v = power_of_two_minus_one(row.bits);
    bnum x;
    std::memset(&x, 0x5A, sizeof x);
    support::bn_from_mpz(&x, v, row.sign);
    EXPECT_EQ(row.length, x.b[0]);
    EXPECT_EQ(row.byte_255, x.b[255]);
    for (int i = row.length + 1; i < 255; ++i) ASSERT_EQ(0, x.b[i]) << "byte " << i;
    Mpz back;
    support::bn_to_mpz(back, &x);
    EXPECT_EQ(0, mpz_cmp(back, v));
  }
}

TEST(MpzOracle, WnumLengthsSignAndRoundTrip) {
  struct Row {
    unsigned long bits;
    uint32_t sign;
    uint32_t count;
  };
  const Row rows[] = {{0, 1, 1}, {32, 0, 1}, {33, 1, 2}, {70 * 32 - 1, 1, 70}, {70 * 32, 0, 70}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    const Mpz v = power_of_two_minus_one(row.bits);
    wnum x;
    std::memset(&x, 0x5A, sizeof x);
    support::wn_from_mpz(&x, v, row.sign);
    EXPECT_EQ(row.count, x.w[0]);
    EXPECT_EQ(row.sign, x.w[71]);
    for (uint32_t i = row.count + 1; i <= 70; ++i) ASSERT_EQ(0u, x.w[i]) << "limb " << i;
    Mpz back;
    support::wn_to_mpz(back, &x);
    EXPECT_EQ(0, mpz_cmp(back, v));
  }
}

// A value one byte or one limb too long: a failure of the test, the register
// left zero, and the memory just past it untouched.
TEST(MpzOracle, TooLongValuesAreReportedNotWritten) {
  struct {
    bnum x;
    uint8_t guard[64];
  } b;
  std::memset(&b, 0x5A, sizeof b);
  const Mpz long_bytes = power_of_two_minus_one(8 * 256);
  EXPECT_NONFATAL_FAILURE(support::bn_from_mpz(&b.x, long_bytes), "does not fit a bnum");
  EXPECT_EQ(1, b.x.b[0]);
  EXPECT_EQ(0, b.x.b[1]);
  for (uint8_t g : b.guard) ASSERT_EQ(0x5A, g);

  struct {
    wnum x;
    uint32_t guard[16];
  } w;
  std::memset(&w, 0x5A, sizeof w);
  const Mpz long_limbs = power_of_two_minus_one(71 * 32);
  EXPECT_NONFATAL_FAILURE(support::wn_from_mpz(&w.x, long_limbs), "does not fit a wnum");
  EXPECT_EQ(1u, w.x.w[0]);
  EXPECT_EQ(0u, w.x.w[1]);
  for (uint32_t g : w.guard) ASSERT_EQ(0x5A5A5A5Au, g);
}

// The same seed gives the same draws (a failing run can be repeated), and
// the shaped draws have exactly the asked length.
TEST(MpzOracle, GmpRandomRepeatsItsSeed) {
  support::GmpRandom one(77), two(77), other(78);
  bool differs = false;
  for (unsigned long bits : {1ul, 63ul, 64ul, 65ul, 2040ul}) {
    const Mpz a = one.bits(bits), b = two.bits(bits), c = other.bits(bits);
    EXPECT_EQ(0, mpz_cmp(a, b));
    EXPECT_EQ(bits, a.bits());
    EXPECT_EQ(bits, one.sparse(bits).bits());
    two.sparse(bits);
    differs = differs || mpz_cmp(a, c) != 0;
  }
  EXPECT_TRUE(differs);
}

}  // namespace
