// Known answers of the prime search: tables, sizes, random numbers, the
// runtime generator.
#include "keygen/prime_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "prime_support.h"

namespace {

// Every test starts with the progress display hidden and with the tables in place: SetUp runs one
// primality decision before the body, since some tests read small_primes and prime_products
// directly without calling is_prime first. The seed pool and the runtime generator are not reset
// here, so a test whose result depends on them must set them itself.
class PrimeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_keyboard();
    progress_hidden = true;
    bnum one;
    bn_set_u16(&one, 3);
    is_prime(&one);  // builds the tables
  }
};

TEST_F(PrimeSearch, SmallPrimesAreTheFirst500OddPrimes) {
  mpz_t p;
  // Starting from 2 makes the first mpz_nextprime return 3, so entry 1 is the first odd prime. The
  // table is indexed from 1.
  mpz_init_set_ui(p, 2);
  for (int i = 1; i <= 500; ++i) {
    mpz_nextprime(p, p);
    ASSERT_EQ(small_primes[i], mpz_get_ui(p)) << "entry " << i;
  }
  EXPECT_EQ(small_primes[500], 3581);
  mpz_clear(p);
}

TEST_F(PrimeSearch, ProductRegistersHaveTheirSizesAndPrimes) {
  struct {
    // The index ranges follow each other without gap or overlap: 225 + 179 + 96 = 500 primes, each
    // in exactly one product.
    int first, last, bytes;
  } const expected[] = {{1, 225, 247}, {226, 404, 247}, {405, 500, 140}};
  mpz_t product, reg;
  mpz_inits(product, reg, nullptr);
  for (int r = 0; r < 3; ++r) {
    mpz_set_ui(product, 1);
    for (int i = expected[r].first; i <= expected[r].last; ++i) mpz_mul_ui(product, product, small_primes[i]);
    from_bnum(reg, &prime_products[r]);
    EXPECT_EQ(prime_products[r].b[0], expected[r].bytes) << "register " << r;
    EXPECT_EQ(mpz_cmp(product, reg), 0) << "register " << r;
    // b[0] is the length in bytes, and the bytes above it must be zero as well.
    for (int i = prime_products[r].b[0] + 1; i < 256; ++i) ASSERT_EQ(prime_products[r].b[i], 0);
  }
  mpz_clears(product, reg, nullptr);
}

TEST_F(PrimeSearch, IsPrimeTable) {
  struct {
    uint32_t value;
    // The edges of the table matter most: 3581 is its last prime, 3583 the first prime beyond it,
    // and 3581 * 3583 a composite whose least factor is the last entry. 256 and 257 need a second
    // byte.
    int prime;
  } const cases[] = {{0, 0},    {1, 0},     {4, 0},     {3579, 0},  {2, 1},    {3, 1},    {5, 1},
                     {3581, 1}, {65537, 1}, {65535, 0}, {65521, 1}, {3583, 1}, {3585, 0}, {3581 * 3583u, 0},
                     {256, 0},  {257, 1}};
  for (const auto& c : cases) {
    bnum x;
    bnum_from_u64(&x, c.value);
    EXPECT_EQ(is_prime(&x), c.prime) << c.value;
  }
}

TEST_F(PrimeSearch, SmallCandidatesShowTheirStages) {
  progress_hidden = false;
  struct {
    uint32_t value;
    // The marks tell how far a candidate got. 3583 * 19 = 68077 is too large for the lookup and
    // has the small factor 19, so it ends after one mark, while the prime 65537 gets all four.
    const char* shown;
  } const cases[] = {
      {4, ""},   // even: rejected at once
      {5, "s"},  // looked up in the table
      {3579, "s"},
      {3583, "s\u2550\u256A\u256A\u2563"},  // table range passed: the whole test
      {65537, "\u2550\u256A\u256A\u2563"},
      {3583 * 19u, "\u2550"},  // above 65535: product test only
  };
  for (const auto& c : cases) {
    bnum x;
    bnum_from_u64(&x, c.value);
    testing::internal::CaptureStdout();
    is_prime(&x);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.value;
  }
  progress_hidden = true;
  bnum x;
  bnum_from_u64(&x, 65537);
  testing::internal::CaptureStdout();
  is_prime(&x);
  // "*\b" for each stage: a log shows the star once.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*");
}

TEST_F(PrimeSearch, ReducedSize) {
  // These values fit the size less its own bit length less 1, with a floor of 3: 252 takes 8 bits,
  // giving 252 - 8 - 1 = 243, while 5 would give 1 and is raised to 3.
  const int cases[][2] = {{252, 243}, {120, 112}, {112, 104}, {260, 250}, {5, 3}, {8, 3}, {9, 4}, {1, 3}};
  for (const auto& c : cases) EXPECT_EQ(reduced_size(c[0]), c[1]) << c[0];
}

TEST_F(PrimeSearch, StrongPrimeSizesFor512BitKey) {
  // p of 252 bits and q of 260 bits; X assumed to have exactly xb bits.
  struct {
    // The sizes hang together: zb is a - xb, and wb, vb and yb are reduced_size of xb, wb and zb.
    // In the second row 247 - 123 = 124, which reduces to 116.
    int bits, a, xb, wb, vb, zb, yb;
  } const rows[] = {{252, 240, 120, 112, 104, 120, 112}, {260, 247, 123, 115, 107, 124, 116}};
  for (const auto& r : rows) {
    const StrongPrimeSizes s = strong_prime_sizes(r.bits, r.xb);
    EXPECT_EQ(s.a, r.a);
    EXPECT_EQ(s.xb, r.xb);
    EXPECT_EQ(s.wb, r.wb);
    EXPECT_EQ(s.vb, r.vb);
    EXPECT_EQ(s.zb, r.zb);
    EXPECT_EQ(s.yb, r.yb);
  }
}

TEST_F(PrimeSearch, SetSecondBit) {
  struct {
    // The bit just below the highest one is set, even when it lies in the next lower byte
    // (0x0100). A one-bit number has no such bit and stays as it is.
    uint32_t in, out;
  } const cases[] = {{0x0100, 0x0180}, {0x20, 0x30}, {0x01, 0x01},
                     {0x80, 0xC0},     {0xFF, 0xFF}, {0x1234, 0x1A34}};
  for (const auto& c : cases) {
    bnum x;
    bnum_from_u64(&x, c.in);
    set_second_bit(&x);
    bnum y;
    bnum_from_u64(&y, c.out);
    EXPECT_EQ(bn_cmp(&x, &y), 0) << std::hex << c.in;
  }
}

TEST_F(PrimeSearch, RandomNumberTakesThePoolFromItsLowEnd) {
  // Pool 01 02 ... 0A (10 bytes, least significant first).
  std::memset(&seed_pool, 0, sizeof seed_pool);
  seed_pool.b[0] = 10;
  for (int i = 1; i <= 10; ++i) seed_pool.b[i] = static_cast<uint8_t>(i);
  bnum x;
  random_number(&x, 8);  // one byte 0x01 -> bit 7 set
  EXPECT_EQ(x.b[0], 1);
  EXPECT_EQ(x.b[1], 0x81);
  random_number(&x, 9);  // bytes 02 03; top keeps 1 bit and sets it
  EXPECT_EQ(x.b[0], 2);
  EXPECT_EQ(x.b[1], 0x02);
  EXPECT_EQ(x.b[2], 0x01);
  EXPECT_EQ(seed_pool.b[0], 7);
  EXPECT_EQ(seed_pool.b[1], 0x04);
  random_number(&x, 12);  // 04 05 -> top byte 05: low 4 bits 0101, bit 3 set
  EXPECT_EQ(x.b[1], 0x04);
  EXPECT_EQ(x.b[2], 0x0D);
  random_number(&x, 40);  // 06 .. 0A: exactly empties the pool
  EXPECT_EQ(x.b[0], 5);
  EXPECT_EQ(x.b[5], 0x8A);
  // An emptied pool is one zero byte with length 1, not length 0.
  EXPECT_EQ(seed_pool.b[0], 1);
  EXPECT_EQ(seed_pool.b[1], 0);
}

TEST_F(PrimeSearch, RandomNumberFallsBackToTheGeneratorWhenThePoolIsShort) {
  std::memset(&seed_pool, 0, sizeof seed_pool);
  seed_pool.b[0] = 10;
  for (int i = 1; i <= 10; ++i) seed_pool.b[i] = static_cast<uint8_t>(0xA0 + i);
  const bnum before = seed_pool;
  runtime_random_seed(7);
  std::vector<uint8_t> expected;
  // The expected bytes are drawn first and the generator is then reseeded, so random_number must
  // make the same draws in the same order, low byte first. 104 bits need 13 bytes and the pool has
  // 10: it must be left untouched, not partly used.
  for (int i = 0; i < 13; ++i) expected.push_back(static_cast<uint8_t>(runtime_random() >> 7));
  runtime_random_seed(7);
  bnum x;
  random_number(&x, 104);
  EXPECT_EQ(std::memcmp(&seed_pool, &before, sizeof before), 0);
  ASSERT_EQ(x.b[0], 13);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(x.b[i + 1], expected[i]) << i;
  EXPECT_EQ(x.b[13], expected[12] | 0x80);
}

TEST_F(PrimeSearch, RandomNumberHasExactlyTheBitsAsked) {
  seed_pool = bnum{{1}};
  runtime_random_seed(99);
  // A step of 7 takes the size through every remainder modulo 8, so every possible width of the
  // top byte is tested.
  for (int bits = 1; bits <= 600; bits += 7) {
    bnum x;
    random_number(&x, bits);
    EXPECT_EQ(bn_bits(&x), bits);
    for (int i = x.b[0] + 1; i < 256; ++i) ASSERT_EQ(x.b[i], 0) << bits;
  }
}

TEST_F(PrimeSearch, RuntimeGeneratorIsTheSameEverywhere) {
  // The linear congruential generator of the C standard's example.
  runtime_random_seed(1);
  // From seed 1 the state becomes 1103515245 + 12345 = 1103527590, and dividing by 65536 gives
  // 16838.
  const uint16_t first[] = {16838, 5758, 10113, 17515, 31051};
  for (uint16_t v : first) EXPECT_EQ(runtime_random(), v);
  runtime_random_seed(1);
  EXPECT_EQ(runtime_random(), 16838);
}

TEST_F(PrimeSearch, RuntimeGeneratorFromTheSystemStaysIn15Bits) {
  runtime_random_use_os();
  uint16_t all_or = 0;
  for (int i = 0; i < 2000; ++i) {
    const uint16_t v = runtime_random();
    ASSERT_LE(v, 32767);
    all_or |= v;
  }
  // Together the draws must have set each of the 15 bits at least once, which rules out a bit
  // stuck at zero.
  EXPECT_EQ(all_or, 0x7FFF);
  runtime_random_seed(1);  // back to the reproducible mode for the other tests
  EXPECT_EQ(runtime_random(), 16838);
}

TEST_F(PrimeSearch, NextPrimeNeverReturnsItsArgument) {
  // Primes as starting values show that the search moves on before it tests. 65521 and 4294967291
  // are the last primes below 2^16 and 2^32, so there the result also grows by a byte.
  const uint64_t cases[][2] = {{2, 3},       {3, 5},         {4, 5},         {13, 17},
                               {3581, 3583}, {65521, 65537}, {65536, 65537}, {4294967291u, 4294967311u}};
  for (const auto& c : cases) {
    bnum x;
    bnum_from_u64(&x, c[0]);
    next_prime(&x);
    bnum y;
    bnum_from_u64(&y, c[1]);
    EXPECT_EQ(bn_cmp(&x, &y), 0) << c[0];
  }
}

TEST_F(PrimeSearch, GcdCheckRejectsOnlyALargeCommonFactor) {
  // h = 20 + 20 - 34 = 6: gcd(p - 1, q - 1) = 2 passes, 1000002 does not.
  bnum p, q;
  bnum_from_u64(&p, 917519);
  bnum_from_u64(&q, 1000003);
  testing::internal::CaptureStdout();
  EXPECT_EQ(gcd_check(&p, &q), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  // With q on both sides the common factor is q - 1 = 1000002 itself, a 20-bit number. The message
  // appears although progress is hidden.
  EXPECT_EQ(gcd_check(&q, &q), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GCD Large");
}

}  // namespace
