// Number forms: constants, normalisation, bit length, printing, the
// conversions between the byte and word forms, and the word-form helpers of
// the register layout (checks, bit walk, dump).
#include "bn_oracle.h"
#include "cryptolib/machine/machine.h"

namespace {

// con_flush comes before GetCapturedStdout, so text still held in the console buffer lands in the
// returned string and not in a later capture.
std::string printed(void (*print)(const bnum*), const bnum* x) {
  testing::internal::CaptureStdout();
  print(x);
  con_flush();
  return testing::internal::GetCapturedStdout();
}

std::string dumped(const wnum* x) {
  testing::internal::CaptureStdout();
  wn_dump(x);
  con_flush();
  return testing::internal::GetCapturedStdout();
}

// A word-form register from limbs, least significant first.
wnum wn_limbs(std::initializer_list<uint32_t> limbs, uint32_t sign = 0) {
  // Value initialisation zeroes the limbs above the count. The whole-register memcmp checks and
  // the wn_check cases below depend on that.
  wnum x{};
  x.w[0] = uint32_t(limbs.size());
  int i = 1;
  for (uint32_t l : limbs) x.w[i++] = l;
  x.w[71] = sign;
  return x;
}

TEST(BnForms, Constants) {
  EXPECT_TRUE(bn_equals(&bn_const_zero, Mpz(0)));
  EXPECT_TRUE(bn_equals(&bn_const_one, Mpz(1)));
  EXPECT_TRUE(bn_equals(&bn_const_two, Mpz(2)));
  const wnum zero = wn_limbs({0}), one = wn_limbs({1});
  // Comparing the full register also pins the unused limbs and the sign word to zero, which a
  // comparison of values would miss.
  EXPECT_EQ(0, std::memcmp(&wn_const_zero, &zero, sizeof zero));
  EXPECT_EQ(0, std::memcmp(&wn_const_one, &one, sizeof one));
}

TEST(BnForms, ZeroClearTailNormalize) {
  bnum x = bn_bytes({1, 2, 3, 4, 5, 6}, 1);
  bn_zero(&x);
  EXPECT_TRUE(bn_equals(&x, Mpz(0), 1));  // the sign byte is not touched

  x = bn_bytes({7, 8});
  // The junk runs through byte 255, so bn_clear_tail has to zero the sign byte too for the check
  // with sign 0 to hold, unlike bn_zero above.
  for (int i = 3; i < 256; ++i) x.b[i] = 0xEE;
  bn_clear_tail(&x);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x0807), 0));

  struct Case {
    bnum x;
    int len;
  };
  // Only zero bytes at the top are stripped: {0, 0, 9, 0} keeps its two low zeros and ends with
  // length 3, and an all-zero value stops at length 1.
  const Case cases[] = {
      {bn_bytes({5, 0, 0}), 1}, {bn_bytes({0, 0, 0}), 1}, {bn_bytes({0, 0, 9, 0}), 3}, {bn_bytes({0}), 1}};
  for (const Case& c : cases) {
    bnum y = c.x;
    bn_normalize(&y);
    EXPECT_EQ(c.len, y.b[0]);
  }
}

TEST(BnForms, Bits) {
  struct Case {
    bnum x;
    uint16_t bits;
  };
  Mpz v;
  mpz_setbit(v, 511);
  bnum top80;
  bn_from_mpz(&top80, v);
  const Case cases[] = {
      {bn_of(0), 0},           {bn_of(1), 1},    {bn_of(0x80), 8},  {bn_of(0x100), 9},
      {bn_bytes({1, 0, 0}), 1},  // normalised first
      {top80, 512},
  };
  for (const Case& c : cases) {
    // bn_bits normalises its argument in place, so it works on a copy while the failure message
    // shows the original case.
    bnum x = c.x;
    EXPECT_EQ(c.bits, bn_bits(&x)) << bn_hex(&c.x);
    EXPECT_TRUE(bn_is_normal(&x));
  }
  EXPECT_EQ(1, bn_is_odd(0x81));
  EXPECT_EQ(0, bn_is_odd(0x80));
}

TEST(BnForms, SetU16) {
  bnum x;
  // The junk sets length 200 and leaves a non-zero tail and sign byte, all of which the first
  // bn_set_u16 must replace. The later calls reuse the register, so going from 0x1234 to 0x00FF
  // must also clear byte 2.
  bn_fill_junk(&x);
  bn_set_u16(&x, 0x1234);
  EXPECT_TRUE(bn_equals(&x, Mpz(0x1234)));
  EXPECT_EQ(2, x.b[0]);
  bn_set_u16(&x, 0x00FF);
  EXPECT_TRUE(bn_equals(&x, Mpz(0xFF)));
  EXPECT_EQ(1, x.b[0]);
  bn_set_u16(&x, 0);
  EXPECT_TRUE(bn_equals(&x, Mpz(0)));
}

TEST(BnForms, PrintHex) {
  struct Case {
    bnum x;
    const char* text;
  };
  // At most one leading zero digit goes: 0x0105 is 0105 and prints as 105, zero is 00 and prints
  // as 0, while ABCDEF01 keeps all eight digits.
  const Case cases[] = {
      {bn_of(0x0A), "A"},
      {bn_of(0x0105), "105"},
      {bn_of(0), "0"},
      {bn_of(0xABCDEF01), "ABCDEF01"},
      // A register over its rounded length: only the top byte's high digit
      // is dropped.
      {bn_bytes({0x12, 0x00, 0x00}), "00012"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, printed(bn_print_hex, &c.x));
}

TEST(BnForms, WordFromByte) {
  wnum w;
  for (int i = 0; i < 72; ++i) w.w[i] = 0xCCCCCCCC;
  // Five bytes need (5 + 3) / 4 = 2 words. The sign byte is set here to show that it is not
  // carried into the sign word.
  bnum b = bn_bytes({1, 2, 3, 4, 5}, 1);
  wn_from_bn(&w, &b);
  EXPECT_EQ(2u, w.w[0]);
  EXPECT_EQ(0x04030201u, w.w[1]);
  EXPECT_EQ(0x05u, w.w[2]);
  for (int i = 3; i <= 70; ++i) EXPECT_EQ(0u, w.w[i]) << i;
  EXPECT_EQ(0xCCCCCCCCu, w.w[71]);  // the sign word keeps its content
}

TEST(BnForms, ByteFromWord) {
  // 64 limbs: only the low 63 are kept.
  wnum w{};
  w.w[0] = 64;
  // Each limb has its own index in its top byte, so a misplaced limb shows. Limb 63 is 0x3F000001,
  // whose non-zero top byte keeps the length at 63 * 4 = 252.
  for (int i = 1; i <= 64; ++i) w.w[i] = 0x01000000u * uint32_t(i) + 1;
  w.w[71] = 1;
  bnum b;
  bn_fill_junk(&b);
  bn_from_wn(&b, &w);
  EXPECT_EQ(252, b.b[0]);
  EXPECT_TRUE(bn_is_normal(&b, 0));
  for (int i = 1; i <= 63; ++i) {
    uint32_t limb;
    // Limb i starts at byte 4 * i - 3, because byte 0 holds the length: limb 1 fills bytes 1 to 4
    // and limb 63 bytes 249 to 252.
    std::memcpy(&limb, b.b + 4 * i - 3, 4);
    EXPECT_EQ(w.w[i], limb) << i;
  }
  // Zero limbs on top are stripped; zero itself is L = 1, byte 1 = 0.
  w = wn_limbs({0x1234, 0, 0});
  bn_from_wn(&b, &w);
  EXPECT_TRUE(bn_equals(&b, Mpz(0x1234)));
  w = wn_limbs({0});
  bn_fill_junk(&b);
  bn_from_wn(&b, &w);
  EXPECT_TRUE(bn_equals(&b, Mpz(0)));
}

TEST(BnForms, RoundTripMatchesGmp) {
  const uint64_t seed = bn_test_seed() + 40;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz v, back;
  for (int len = 1; len <= 252; ++len) {
    for (int rep = 0; rep < 10; ++rep) {
      bnum b, c;
      wnum w{};
      gen.operand(&b, v, len);
      wn_from_bn(&w, &b);
      EXPECT_EQ(uint32_t((len + 3) / 4), w.w[0]);
      mpz_import(back, w.w[0], -1, 4, 0, 0, &w.w[1]);
      ASSERT_EQ(0, mpz_cmp(back, v)) << len;
      bn_fill_junk(&c);
      bn_from_wn(&c, &w);
      ASSERT_TRUE(bn_equals(&c, v)) << len;
    }
  }
}

TEST(BnForms, WordZeroNormalizeCopy) {
  wnum x = wn_limbs({1, 2, 3, 4, 5}, 1);
  wn_zero(&x);
  const wnum zero = wn_limbs({0}, 1);
  EXPECT_EQ(0, std::memcmp(&x, &zero, sizeof x));

  struct Case {
    wnum x;
    uint32_t n;
  };
  const Case cases[] = {{wn_limbs({5, 0, 0}), 1}, {wn_limbs({0, 0}), 1}, {wn_limbs({0, 7, 0}), 2}, {wn_limbs({1, 2}), 2}};
  for (const Case& c : cases) {
    wnum y = c.x;
    wn_normalize(&y);
    EXPECT_EQ(c.n, y.w[0]);
  }

  wnum src, dst;
  // Word 0 becomes 0 here, so a copy that went by the limb count would move nothing; all 72 words
  // must be copied.
  for (int i = 0; i < 72; ++i) src.w[i] = 0x11111111u * uint32_t(i % 16);
  wn_copy_all(&dst, &src);
  EXPECT_EQ(0, std::memcmp(&dst, &src, sizeof src));
}

TEST(BnForms, WordCheckAcceptsValidOperands) {
  wnum x = wn_limbs({1});
  // wn_check ends the process when it rejects a register, so returning from the call is the
  // passing result.
  wn_check(&x);
  x = wn_limbs({0, 0, 9});
  wn_check(&x);
  x.w[0] |= 0x7000;  // only the low 12 bits count
  wn_check(&x);
  SUCCEED();
}

TEST(BnFormsDeathTest, WordCheckStatuses) {
  struct Case {
    const char* name;
    wnum x;
    int status;
  };
  wnum bad_tail = wn_limbs({1, 2});
  bad_tail.w[3] = 1;
  wnum count71{};
  count71.w[0] = 71;
  // A non-zero word 71 keeps the top limb from looking empty, leaving the count as the reason for
  // status 158. That word is the sign slot, so limbs can reach word 70 at most.
  count71.w[71] = 1;
  wnum count73{};
  count73.w[0] = 73;
  const Case cases[] = {
      {"count 0", wn_limbs({}), 157},
      {"count 73", count73, 158},
      {"count 71", count71, 158},
      {"limb above the count", bad_tail, 159},
      {"count 3, limb 3 zero", wn_limbs({1, 2, 0}), 160},
      {"the value zero", wn_limbs({0}), 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(wn_check(&c.x), testing::ExitedWithCode(c.status), "");
  }
}

TEST(BnForms, WordBitsAndBitWalk) {
  struct Case {
    wnum x;
    uint16_t bits;
  };
  const Case cases[] = {
      {wn_limbs({1}), 1}, {wn_limbs({0x80000000u}), 32}, {wn_limbs({0, 1}), 33}, {wn_limbs({5, 6, 0xFFFFFFFFu}), 96}};
  for (const Case& c : cases) EXPECT_EQ(c.bits, wn_bits(&c.x));

  const uint64_t seed = bn_test_seed() + 41;
  SEED_TRACE(seed);
  BnGen gen(seed);
  Mpz v;
  for (int rep = 0; rep < 50; ++rep) {
    bnum b;
    wnum w{};
    gen.operand(&b, v, 1 + int(gen.below(252)));
    // mpz_sizeinbase reports 1 for zero, so it gives no usable bit length for that value, which
    // the generator can return for one-byte operands.
    if (mpz_sgn(v.v) == 0) continue;
    wn_from_bn(&w, &b);
    EXPECT_EQ(mpz_sizeinbase(v, 2), wn_bits(&w));
    // The walk starts above the top bit to check that those positions read as 0. With 252 bytes
    // the highest start is 2016 + 3 = 2019, still inside limb 64.
    int16_t i = int16_t(wn_bits(&w) + 3);
    while (i >= 0) {
      // wn_bit_next lowers i itself, so the tested position is saved first. After bit 0 the index
      // is -1, which ends the loop and needs a signed type.
      const int16_t at = i;
      const int bit = wn_bit_next(&w, i);
      ASSERT_EQ(mpz_tstbit(v, at), bit) << at;
      ASSERT_EQ(at - 1, i);
    }
  }
}

TEST(BnForms, WordDump) {
  // Limbs print from the top down, each padded to eight digits, so zero gives eight zeros where
  // bn_print_hex gives one.
  wnum x = wn_limbs({0x0000ABCD, 0x12345678});
  EXPECT_EQ("123456780000ABCD", dumped(&x));
  x = wn_limbs({0});
  EXPECT_EQ("00000000", dumped(&x));
}

}  // namespace
