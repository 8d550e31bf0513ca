// The primality decisions against GMP: every odd number below 10^6, random
// candidates of 16 to 600 bits, next primes, Carmichael numbers, strong
// pseudoprimes to the bases 3 and 5, and the Lucas test against a direct
// implementation of its definition.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "keygen/prime_search.h"
#include "prime_support.h"

namespace {

// Sends standard output to /dev/null for a scope: the progress display of a
// million decisions is of no interest. The test's own failure messages go to
// the real standard output through report().
class SilentStdout {
 public:
  SilentStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int fd = open("/dev/null", O_WRONLY);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~SilentStdout() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

 private:
  int saved_;
};

// Runs `body` with standard output silenced; gtest failures raised inside
// are printed once output is back (they are recorded either way).
template <typename Body>
void quietly(Body body) {
  ::testing::TestPartResultArray results;
  {
    SilentStdout quiet;
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << r.message();
  }
}

class PrimeOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_keyboard();
    progress_hidden = true;
  }
};

int decide(const mpz_t v) {
  bnum x;
  to_bnum(&x, v);
  return is_prime(&x);
}

bool gmp_prime(const mpz_t v) { return mpz_probab_prime_p(v, 30) > 0; }

TEST_F(PrimeOracle, EveryOddNumberBelowAMillion) {
  quietly([&] {
    mpz_t v;
    mpz_init(v);
    for (unsigned n = 1; n < 1000000; n += 2) {
      mpz_set_ui(v, n);
      ASSERT_EQ(decide(v), gmp_prime(v) ? 1 : 0) << n;
    }
    mpz_clear(v);
  });
}

TEST_F(PrimeOracle, RandomCandidatesAndPrimesOf16To600Bits) {
  const uint64_t seed = test_seed();
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  quietly([&] {
    mpz_t v;
    mpz_init(v);
    int primes = 0;
    for (int i = 0; i < 3000; ++i) {
      const unsigned bits = 16 + i % 585;
      mpz_urandomb(v, rnd.state, bits);
      mpz_setbit(v, bits - 1);
      mpz_setbit(v, 0);
      // Every third candidate is made prime, so that both answers are tested
      // often at every size.
      if (i % 3 == 0) mpz_nextprime(v, v);
      const bool expected = gmp_prime(v);
      primes += expected;
      ASSERT_EQ(decide(v), expected ? 1 : 0) << "seed " << seed << " candidate " << mpz_text(v);
    }
    EXPECT_GT(primes, 1000);
    mpz_clear(v);
  });
}

TEST_F(PrimeOracle, NextPrimeAgreesWithGmp) {
  const uint64_t seed = test_seed() + 1;
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  quietly([&] {
    mpz_t v, expected, got;
    mpz_inits(v, expected, got, nullptr);
    for (int i = 0; i < 300; ++i) {
      const unsigned bits = 20 + (i * 37) % 560;
      mpz_urandomb(v, rnd.state, bits);
      mpz_setbit(v, bits - 1);
      mpz_nextprime(expected, v);
      bnum x;
      to_bnum(&x, v);
      next_prime(&x);
      from_bnum(got, &x);
      ASSERT_EQ(mpz_cmp(got, expected), 0) << "seed " << seed << " from " << mpz_text(v);
    }
    mpz_clears(v, expected, got, nullptr);
  });
}

TEST_F(PrimeOracle, CarmichaelNumbersAreComposite) {
  quietly([&] {
    std::vector<unsigned long> small = {561,    1105,   1729,   2465,   2821,   6601,   8911,   10585,
                                        15841,  29341,  41041,  46657,  52633,  62745,  63973,  75361,
                                        101101, 115921, 126217, 162401, 172081, 188461, 252601, 278545};
    mpz_t v, a, b, c, k;
    mpz_inits(v, a, b, c, k, nullptr);
    for (unsigned long n : small) {
      mpz_set_ui(v, n);
      EXPECT_EQ(decide(v), 0) << n;
    }
    // Chernick's (6k+1)(12k+1)(18k+1) with all three factors prime is a
    // Carmichael number; with factors above 3581 it reaches the strong tests.
    int found = 0;
    for (unsigned long start : {1000ul, 1ul << 20, 1ul << 40, 1ul << 62}) {
      int here = 0;
      for (mpz_set_ui(k, start); here < 3; mpz_add_ui(k, k, 1)) {
        mpz_mul_ui(a, k, 6);
        mpz_add_ui(a, a, 1);
        mpz_mul_ui(b, k, 12);
        mpz_add_ui(b, b, 1);
        mpz_mul_ui(c, k, 18);
        mpz_add_ui(c, c, 1);
        if (!gmp_prime(a) || !gmp_prime(b) || !gmp_prime(c)) continue;
        mpz_mul(v, a, b);
        mpz_mul(v, v, c);
        EXPECT_EQ(decide(v), 0) << mpz_text(v, 10);
        ++here;
        ++found;
      }
    }
    EXPECT_EQ(found, 12);
    mpz_clears(v, a, b, c, k, nullptr);
  });
}

// Odd composites that are strong probable primes to both bases 3 and 5,
// with their least prime factor, found by exhaustive search below 4*10^8.
struct Pseudoprime {
  unsigned long n, factor;
};
#include "prime_spsp35.inc"

TEST_F(PrimeOracle, StrongPseudoprimesToBases3And5AreComposite) {
  mpz_t v;
  mpz_init(v);
  int reached_lucas = 0;
  for (const Pseudoprime& s : strong_pseudoprimes_3_5) {
    mpz_set_ui(v, s.n);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decide(v), 0) << s.n;
    const std::string shown = testing::internal::GetCapturedStdout();
    // Without a factor up to 3581, and with 3 and 5 as the bases (neither
    // divides w = n -+ 1), only the Lucas test can stop them; it reports them.
    const unsigned long w = s.n % 4 == 1 ? s.n - 1 : s.n + 1;
    if (s.factor > 3581 && w % 3 != 0 && w % 5 != 0) {
      EXPECT_NE(shown.find("\n pseudoprime "), std::string::npos) << s.n;
      ++reached_lucas;
    }
    if (s.factor <= 3581) {
      EXPECT_EQ(shown.find("pseudoprime"), std::string::npos) << s.n;
    }
  }
  mpz_clear(v);
  EXPECT_GT(reached_lucas, 5);
}

// U_{n+1}(1, Q) mod n straight from the recurrence's doubling formulas in
// GMP integers, with Selfridge's D and GMP's Jacobi symbol: an independent
// reference for lucas_test on numbers without a factor up to 249.
bool reference_lucas(const mpz_t n, long* q_out) {
  mpz_t dd, u, v, qk, t, m, e;
  mpz_inits(dd, u, v, qk, t, m, e, nullptr);
  long d = 5;
  for (;; d = d > 0 ? -(d + 2) : -d + 2) {
    mpz_set_si(dd, d);
    if (mpz_jacobi(dd, n) == -1) break;
  }
  const long q = (1 - d) / 4;
  *q_out = q;
  mpz_set(m, n);
  mpz_set_ui(u, 0);
  mpz_set_ui(v, 2);
  mpz_set_ui(qk, 1);
  mpz_add_ui(e, n, 1);
  for (long i = static_cast<long>(mpz_sizeinbase(e, 2)) - 1; i >= 0; --i) {
    mpz_mul(u, u, v);
    mpz_mul(v, v, v);
    mpz_submul_ui(v, qk, 2);
    mpz_mul(qk, qk, qk);
    mpz_mod(u, u, m);
    mpz_mod(v, v, m);
    mpz_mod(qk, qk, m);
    if (mpz_tstbit(e, i)) {
      mpz_mul_si(t, u, d);
      mpz_add(u, u, v);
      mpz_add(v, v, t);
      for (mpz_ptr x : {u, v}) {
        if (mpz_odd_p(x)) mpz_add(x, x, m);
        mpz_fdiv_q_2exp(x, x, 1);
        mpz_mod(x, x, m);
      }
      mpz_mul_si(qk, qk, q);
      mpz_mod(qk, qk, m);
    }
  }
  const bool zero = mpz_sgn(u) == 0;
  mpz_clears(dd, u, v, qk, t, m, e, nullptr);
  return zero;
}

void to_wnum(wnum* w, const mpz_t v) {
  bnum b;
  to_bnum(&b, v);
  std::memset(w, 0, sizeof *w);
  wn_from_bn(w, &b);
}

TEST_F(PrimeOracle, LucasPseudoprimesPassTheLucasTest) {
  quietly([&] {
    mpz_t v;
    mpz_init(v);
    for (unsigned long n : {5459ul, 5777ul, 10877ul}) {
      mpz_set_ui(v, n);
      wnum w;
      to_wnum(&w, v);
      EXPECT_EQ(lucas_test(&w), 1) << n;
      long q;
      EXPECT_TRUE(reference_lucas(v, &q)) << n;
      EXPECT_EQ(decide(v), 0) << n;  // the product test stops them first
    }
    mpz_clear(v);
  });
}

TEST_F(PrimeOracle, LucasTestAgreesWithItsDefinition) {
  const uint64_t seed = test_seed() + 2;
  SEED_TRACE(test_seed());
  GmpRandom rnd(seed);
  mpz_t v, primorial, g;
  mpz_inits(v, primorial, g, nullptr);
  mpz_primorial_ui(primorial, 249);
  int composites_failing = 0;
  quietly([&] {
    for (int i = 0; i < 1500; ++i) {
      const unsigned bits = 16 + (i * 13) % 585;
      mpz_urandomb(v, rnd.state, bits);
      mpz_setbit(v, bits - 1);
      mpz_setbit(v, 0);
      if (i % 4 == 0) mpz_nextprime(v, v);
      mpz_gcd(g, v, primorial);
      if (mpz_cmp_ui(g, 1) != 0 || mpz_perfect_square_p(v)) continue;
      long q;
      const bool expected = reference_lucas(v, &q);
      wnum w;
      to_wnum(&w, v);
      ASSERT_EQ(selfridge_q(&w), q) << "seed " << seed << " n " << mpz_text(v);
      ASSERT_EQ(lucas_test(&w), expected ? 1 : 0) << "seed " << seed << " n " << mpz_text(v);
      composites_failing += !expected;
    }
  });
  EXPECT_GT(composites_failing, 100);
  mpz_clears(v, primorial, g, nullptr);
}

// Above 10 limbs (640 bits), which no key's prime reaches, the tests run in
// their widest form with the modulus padded by zero limbs; up to the 2040
// bits of a full register, both answers must still agree with GMP.
TEST_F(PrimeOracle, CandidatesLongerThanAnyKeyPrime) {
  const uint64_t seed = test_seed() + 5;
  GmpRandom rnd(seed);
  mpz_t v, primorial, g;
  mpz_inits(v, primorial, g, nullptr);
  mpz_primorial_ui(primorial, 249);
  quietly([&] {
    int primes = 0, lucas_checked = 0;
    for (const unsigned bits : {640u, 641u, 700u, 1024u, 1500u, 2040u}) {
      for (int i = 0; i < 6; ++i) {
        mpz_urandomb(v, rnd.state, bits);
        mpz_setbit(v, bits - 1);
        mpz_setbit(v, 0);
        if (i % 2 == 0) mpz_nextprime(v, v);
        if (mpz_sizeinbase(v, 2) > 2040) continue;  // the next prime left the register
        const bool expected = gmp_prime(v);
        primes += expected;
        ASSERT_EQ(decide(v), expected ? 1 : 0) << "seed " << seed << " candidate " << mpz_text(v);
        mpz_gcd(g, v, primorial);
        if (mpz_cmp_ui(g, 1) != 0 || mpz_perfect_square_p(v)) continue;
        long q;
        const bool lucas = reference_lucas(v, &q);
        wnum w;
        to_wnum(&w, v);
        ASSERT_EQ(lucas_test(&w), lucas ? 1 : 0) << "seed " << seed << " n " << mpz_text(v);
        ++lucas_checked;
      }
    }
    EXPECT_GT(primes, 12);
    EXPECT_GT(lucas_checked, 18);
  });
  mpz_clears(v, primorial, g, nullptr);
}

TEST_F(PrimeOracle, LucasTestCountsDownForLongCandidates) {
  progress_hidden = false;
  mpz_t v;
  mpz_init(v);
  mpz_ui_pow_ui(v, 2, 520);
  mpz_nextprime(v, v);  // n + 1 has 521 bits: 512, 384, 256 and 128 bits left are shown
  wnum w;
  to_wnum(&w, v);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lucas_test(&w), 1);
  // A log drops the backspaces that rewrite the count in place.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " 512 384 256 128");
  mpz_set_ui(v, 1);
  mpz_mul_2exp(v, v, 399);
  mpz_nextprime(v, v);  // 400 bits: no countdown
  to_wnum(&w, v);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lucas_test(&w), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  mpz_clear(v);
}

}  // namespace

namespace {

TEST(PrimeFatal, LucasTestRefusesWhatItCannotTest) {
  // 1, an even number, and a perfect square (no D with (D/n) = -1).
  struct {
    unsigned long n;
    int code;
  } const cases[] = {{1, 153}, {3582, 154}, {3581ul * 3581ul, 152}};
  for (const auto& c : cases) {
    mpz_t v;
    mpz_init_set_ui(v, c.n);
    wnum w;
    to_wnum(&w, v);
    mpz_clear(v);
    EXPECT_EXIT(lucas_test(&w), ::testing::ExitedWithCode(c.code), "") << c.n;
  }
}

TEST(PrimeTables, BuildingShowsEachProductRegister) {
  quiet_keyboard();
  progress_hidden = false;
  tables_pending = true;
  bnum x;
  bnum_from_u64(&x, 5);
  testing::internal::CaptureStdout();
  EXPECT_EQ(is_prime(&x), 1);
  // "p\b" for each register; a log shows a character rewritten over
  // itself once.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ps");
  EXPECT_FALSE(tables_pending);
  progress_hidden = true;
}

}  // namespace
