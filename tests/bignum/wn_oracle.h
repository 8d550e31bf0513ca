// Test support for the word-form routines: register invariants, text forms
// (the conversions to and from GMP are those of tests/support), and a seeded generator of random and specially formed
// operands. The seed is ZARN_TEST_SEED from the environment or a fixed default;
// every test that uses it prints it on failure through SEED_TRACE.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "gmp_support.h"

inline uint64_t wn_test_seed() { return test_seed(0x5EED2026u); }

// The register conversions of tests/support.
using support::wn_from_mpz;
using support::wn_to_mpz;

inline std::string wn_hex(const wnum* x) {
  Mpz v;
  wn_to_mpz(v, x);
  return mpz_hex(v);
}

// Normal form with a zero tail: count 1..70 (high 16 bits zero), limb n
// non-zero unless the value is zero (n = 1), limbs n+1..70 zero.
inline ::testing::AssertionResult wn_is_normal(const wnum* x) {
  const uint32_t n = x->w[0];
  if (n < 1 || n > 70) return ::testing::AssertionFailure() << "count " << n;
  if (n > 1 && x->w[n] == 0) return ::testing::AssertionFailure() << "top limb " << n << " is zero";
  for (uint32_t i = n + 1; i <= 70; ++i) {
    if (x->w[i] != 0) return ::testing::AssertionFailure() << "limb " << i << " above count " << n << " is non-zero";
  }
  return ::testing::AssertionSuccess();
}

// Asserts that x is normal and equals v.
#define EXPECT_WN_EQ_MPZ(x, v)                                              \
  do {                                                                      \
    EXPECT_TRUE(wn_is_normal(x));                                           \
    Mpz got_;                                                               \
    wn_to_mpz(got_, x);                                                     \
    EXPECT_EQ(mpz_cmp(got_, v), 0) << "got " << wn_hex(x) << " expected "   \
                                   << mpz_hex(v);                            \
  } while (0)

// Random operands: lengths 1..most limbs; the limbs random or taken from the
// shapes that stress carries and quotient estimates (0, 1, all ones, top bit
// alone, all ones but the top bit), whole values one below or at a power of
// two now and then.
class WnGen {
 public:
  explicit WnGen(uint64_t seed) : rng_(seed) {}

  uint32_t limb() {
    if (below(3) == 0) return operand_word_shapes[below(std::size(operand_word_shapes))];
    return static_cast<uint32_t>(rng_());
  }

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  // A value of exactly `limbs` limbs (top limb non-zero) in v.
  void value(mpz_t v, int limbs) {
    const uint32_t kind = below(12);
    if (kind == 0) {  // 2^k - 1 with k in the top limb
      mpz_set_ui(v, 0);
      mpz_setbit(v, 32 * (limbs - 1) + below(32) + 1);
      mpz_sub_ui(v, v, 1);
      return;
    }
    if (kind == 1) {  // 2^k
      mpz_set_ui(v, 0);
      mpz_setbit(v, 32 * (limbs - 1) + below(32));
      return;
    }
    uint32_t w[70];
    for (int i = 0; i < limbs; ++i) w[i] = limb();
    while (w[limbs - 1] == 0) w[limbs - 1] = limb();
    mpz_import(v, limbs, -1, sizeof(uint32_t), 0, 0, w);
  }

  // A register of 1..most limbs, its sign word `sign`; also returned in v.
  void operand(wnum* x, mpz_t v, int most, uint32_t sign = 0) {
    const int limbs = 1 + static_cast<int>(below(most));
    if (limbs == 1 && below(8) == 0) {
      mpz_set_ui(v, below(3));  // 0, 1, 2
    } else {
      value(v, limbs);
    }
    wn_from_mpz(x, v, sign);
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// The register of one limb holding v, the limbs above it and the sign word
// cleared, then the sign word set to `sign`.
inline wnum wn_small(uint32_t v, uint32_t sign = 0) {
  wnum x;
  std::memset(&x, 0, sizeof x);
  x.w[0] = 1;
  x.w[1] = v;
  x.w[71] = sign;
  return x;
}

// Fills every limb above the value (up to 70) and the sign word with junk:
// for result registers whose old content must not survive.
inline void wn_fill_junk(wnum* x, uint32_t pattern = 0xA5A5A5A5u) {
  for (int i = 0; i < 72; ++i) x->w[i] = pattern + i;
  x->w[0] = 70;
}
