// The key pair arithmetic: known answers and whole generated keys checked
// number by number.
#include <gtest/gtest.h>

#include <random>

#include "keygen/key_pair.h"
#include "keygen/prime_search.h"
#include "prime_support.h"

namespace {

// Tests the key pair arithmetic at two scales: small primes whose results are written out, and
// generated keys whose numbers are recomputed with GMP. A generating test loads seed_pool and
// seeds the runtime generator, then calls generate_key_pair with standard output captured. The
// pool has to be loaded again before each key, since generation leaves it wiped. SetUp sets
// progress_hidden before each test because it is a global that the last test changes.
class KeyPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_keyboard();
    progress_hidden = true;
  }
};

void expect_value(const bnum* x, unsigned long expected, const char* what) {
  bnum y;
  bnum_from_u64(&y, expected);
  EXPECT_EQ(bn_cmp(x, &y), 0) << what << " = " << hex(x) << ", expected " << std::hex << expected;
}

// Each modulus is the lcm of p - 1 or p + 1 with q - 1 or q + 1. For d1 that is lcm(10, 22) = 110;
// 65537 mod 110 is 87, and 87 * 43 = 3741 = 34 * 110 + 1, so d1 is 43.
TEST_F(KeyPairTest, ToyKeyOf11And23) {
  bnum p, q, a, b, l;
  bnum_from_u64(&p, 11);
  bnum_from_u64(&q, 23);
  struct {
    unsigned long pa, qb, lcm;
  } const moduli[] = {{10, 22, 110}, {10, 24, 120}, {12, 22, 132}, {12, 24, 24}};
  for (const auto& m : moduli) {
    bnum_from_u64(&a, m.pa);
    bnum_from_u64(&b, m.qb);
    bn_lcm(&l, &a, &b);
    expect_value(&l, m.lcm, "L");
  }
  bnum d1, d2, d3, d4, e;
  derive_private_exponents(&d1, &d2, &d3, &d4, &e, &p, &q);
  expect_value(&e, 65537, "e");
  expect_value(&d1, 43, "d1");
  expect_value(&d2, 113, "d2");
  expect_value(&d3, 65, "d3");
  expect_value(&d4, 17, "d4");
  bnum u, v, g;
  // v is the negated inverse of the last argument modulo the one before it: 10 * 23 = 230 = 21 *
  // 11 - 1. Swapping the primes gives qi, with 2 * 11 = 23 - 1.
  bn_ext_gcd(&u, &v, &g, &p, &q);
  expect_value(&v, 10, "pi");
  bn_ext_gcd(&u, &v, &g, &q, &p);
  expect_value(&v, 2, "qi");
}

TEST_F(KeyPairTest, ExponentSkipsFactorsOfTheModuli) {
  // 65537 divides p - 1 = 917518 = 2 * 7 * 65537; 65538 is even.
  bnum p, q, d1, d2, d3, d4, e;
  bnum_from_u64(&p, 917519);
  bnum_from_u64(&q, 1000003);
  derive_private_exponents(&d1, &d2, &d3, &d4, &e, &p, &q);
  expect_value(&e, 65539, "e");
}

// Checks every number of a generated key against its definition.
void check_key(const KeyPair& key, int bits, const std::string& where) {
  mpz_t n, e, p, q, t, a, b, l, d;
  mpz_inits(n, e, p, q, t, a, b, l, d, nullptr);
  from_bnum(n, &key.n);
  from_bnum(e, &key.e);
  from_bnum(p, &key.p);
  from_bnum(q, &key.q);
  EXPECT_EQ(mpz_sizeinbase(n, 2), static_cast<size_t>(bits)) << where;
  mpz_mul(t, p, q);
  EXPECT_EQ(mpz_cmp(t, n), 0) << where;
  EXPECT_GT(mpz_probab_prime_p(p, 30), 0) << where;
  EXPECT_GT(mpz_probab_prime_p(q, 30), 0) << where;
  EXPECT_NE(mpz_cmp(p, q), 0) << where;
  // p of bits/2 - 4 bits; the next prime above a random number (or the
  // progression of a strong prime) may carry it one bit further.
  const size_t hp = bits / 2 - 4, p_bits = mpz_sizeinbase(p, 2), q_bits = mpz_sizeinbase(q, 2);
  EXPECT_TRUE(p_bits == hp || p_bits == hp + 1) << where << " p bits " << p_bits;
  // From 210 to 799 bits the size of q follows the actual size of p, otherwise the nominal hp. At
  // 512 bits hp is 252, so a p that came out at 253 bits needs a q of 259 or 260.
  if (bits < 210 || bits >= 800) {
    EXPECT_TRUE(q_bits == bits - hp || q_bits == bits - hp + 1) << where << " q bits " << q_bits;
  } else {
    EXPECT_TRUE(q_bits == bits - p_bits || q_bits == bits - p_bits + 1) << where << " q bits " << q_bits;
  }
  // e: the least value from 65537 coprime to the four moduli.
  const bnum* ds[4] = {&key.d1, &key.d2, &key.d3, &key.d4};
  mpz_t lm[4];
  // i = 0 to 3 gives (p-1, q-1), (p-1, q+1), (p+1, q-1), (p+1, q+1), which is the order of d1 to
  // d4.
  for (int i = 0; i < 4; ++i) {
    mpz_init(lm[i]);
    mpz_set(a, p);
    i < 2 ? mpz_sub_ui(a, a, 1) : mpz_add_ui(a, a, 1);
    mpz_set(b, q);
    i % 2 == 0 ? mpz_sub_ui(b, b, 1) : mpz_add_ui(b, b, 1);
    mpz_lcm(lm[i], a, b);
  }
  EXPECT_GE(mpz_cmp_ui(e, 65537), 0) << where;
  // Runs only when e is above 65537: each smaller candidate must share a factor with some modulus,
  // or e was not the least.
  for (unsigned long c = 65537; mpz_cmp_ui(e, c) > 0; ++c) {
    bool coprime = true;
    for (auto& m : lm) {
      mpz_gcd_ui(t, m, c);
      coprime = coprime && mpz_cmp_ui(t, 1) == 0;
    }
    EXPECT_FALSE(coprime) << where << " smaller exponent " << c;
  }
  for (int i = 0; i < 4; ++i) {
    mpz_invert(t, e, lm[i]);
    from_bnum(d, ds[i]);
    EXPECT_EQ(mpz_cmp(t, d), 0) << where << " d" << i + 1;
    mpz_clear(lm[i]);
  }
  // pi * q = -1 (mod p), qi * p = -1 (mod q), both in range.
  from_bnum(d, &key.pi);
  mpz_mul(t, d, q);
  mpz_add_ui(t, t, 1);
  EXPECT_TRUE(mpz_divisible_p(t, p) && mpz_sgn(d) > 0 && mpz_cmp(d, p) < 0) << where << " pi";
  from_bnum(d, &key.qi);
  mpz_mul(t, d, p);
  mpz_add_ui(t, t, 1);
  EXPECT_TRUE(mpz_divisible_p(t, q) && mpz_sgn(d) > 0 && mpz_cmp(d, q) < 0) << where << " qi";
  mpz_clears(n, e, p, q, t, a, b, l, d, nullptr);
}

TEST_F(KeyPairTest, GeneratedKeysSatisfyTheirDefinitions) {
  std::mt19937_64 rng(test_seed() + 12);
  SEED_TRACE(test_seed());
  for (int bits : {18, 209, 210, 512, 799, 800, 944, 952, 1024, 1120}) {
    for (int round = 0; round < (bits < 300 ? 4 : 1); ++round) {
      // Eight bytes more than the modulus takes: 512 bits gives 64 + 8 = 72.
      fill_pool(&seed_pool, (bits + 7) / 8 + 8, rng);
      runtime_random_seed(static_cast<uint16_t>(rng()));
      KeyPair key{};
      testing::internal::CaptureStdout();
      generate_key_pair(&key, bits, true);
      testing::internal::GetCapturedStdout();
      // A wiped pool is the number zero held in one byte: length byte 1, then zeros.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(seed_pool.b[i], i == 0 ? 1 : 0) << "pool not wiped";
      check_key(key, bits, "bits " + std::to_string(bits) + " seed " + std::to_string(test_seed()));
    }
  }
}

TEST_F(KeyPairTest, SameSeedGivesTheSameKey) {
  std::mt19937_64 rng(test_seed() + 13);
  SEED_TRACE(test_seed());
  bnum pool;
  fill_pool(&pool, 72, rng);
  KeyPair first{}, second{};
  for (KeyPair* key : {&first, &second}) {
    // Both sources of randomness are put back before each run; the first run wipes the pool, so
    // the second would otherwise start from different input.
    seed_pool = pool;
    runtime_random_seed(1);
    testing::internal::CaptureStdout();
    generate_key_pair(key, 512, true);
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST_F(KeyPairTest, ShownRunPrintsTheNumbersHiddenRunDoesNot) {
  std::mt19937_64 rng(test_seed() + 14);
  SEED_TRACE(test_seed());
  bnum pool;
  fill_pool(&pool, 40, rng);
  std::string shown[2];
  KeyPair keys[2] = {};
  // The index doubles as the hide flag: run 0 shows, run 1 hides. The keys must still be equal, so
  // printing may not disturb the random sequence.
  for (int hidden = 0; hidden < 2; ++hidden) {
    seed_pool = pool;
    runtime_random_seed(5);
    progress_hidden = hidden;
    testing::internal::CaptureStdout();
    generate_key_pair(&keys[hidden], 256, hidden);
    shown[hidden] = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(std::memcmp(&keys[0], &keys[1], sizeof keys[0]), 0);
  char line[64];
  std::snprintf(line, sizeof line, " %u bits", 256u);
  EXPECT_NE(shown[0].find("\n n "), std::string::npos);
  EXPECT_NE(shown[0].find(line), std::string::npos);
  EXPECT_NE(shown[0].find("\n p "), std::string::npos);
  EXPECT_NE(shown[0].find("\n q "), std::string::npos);
  EXPECT_EQ(shown[1].find("\n n "), std::string::npos);
  // A hidden run may print stars and backspaces, or nothing; any other character fails.
  EXPECT_EQ(shown[1].find_first_not_of("*\b"), std::string::npos);
}

}  // namespace
