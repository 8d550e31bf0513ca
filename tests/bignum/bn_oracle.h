// Test support for the byte-form routines: the register invariants, text
// forms (the conversions to and from GMP are those of tests/support), and a seeded generator of random and specially formed
// operands. The seed is ZARN_TEST_SEED from the environment or a fixed default;
// every test that uses it prints it on failure through SEED_TRACE.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "gmp_support.h"

inline uint64_t bn_test_seed() { return test_seed(0xB17E2026u); }

// The register conversions of tests/support.
using support::bn_from_mpz;
using support::bn_to_mpz;

// A register holding the small value v.
inline bnum bn_of(uint64_t v, uint8_t sign = 0) {
  bnum x;
  bn_from_mpz(&x, Mpz(static_cast<unsigned long>(v)), sign);
  return x;
}

// A register from its value bytes, least significant first (not normalised:
// L is the number of bytes given).
inline bnum bn_bytes(std::initializer_list<uint8_t> bytes, uint8_t sign = 0) {
  bnum x{};
  x.b[0] = static_cast<uint8_t>(bytes.size());
  int i = 1;
  for (uint8_t b : bytes) x.b[i++] = b;
  x.b[255] = sign;
  return x;
}

inline std::string bn_hex(const bnum* x) {
  Mpz v;
  bn_to_mpz(v, x);
  return "L=" + std::to_string(x->b[0]) + " " + mpz_hex(v);
}

// Normal form with a zero tail: L 1..255, byte L non-zero unless the value
// is zero (L = 1), bytes L+1..254 zero, and byte 255 equal to `sign` (when
// L < 255).
inline ::testing::AssertionResult bn_is_normal(const bnum* x, uint8_t sign = 0) {
  const int len = x->b[0];
  if (len < 1) return ::testing::AssertionFailure() << "length 0";
  if (len > 1 && x->b[len] == 0) return ::testing::AssertionFailure() << "top byte " << len << " is zero";
  for (int i = len + 1; i <= 254; ++i) {
    if (x->b[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " above L=" << len << " is non-zero";
  }
  if (len < 255 && x->b[255] != sign)
    return ::testing::AssertionFailure() << "sign byte " << int(x->b[255]) << ", expected " << int(sign);
  return ::testing::AssertionSuccess();
}

// Normal form, the expected sign byte, and the value v.
inline ::testing::AssertionResult bn_equals(const bnum* x, mpz_srcptr v, uint8_t sign = 0) {
  ::testing::AssertionResult normal = bn_is_normal(x, sign);
  if (!normal) return normal << " (" << bn_hex(x) << ")";
  Mpz got;
  bn_to_mpz(got, x);
  if (mpz_cmp(got, v) != 0)
    return ::testing::AssertionFailure() << "got " << bn_hex(x) << " expected " << mpz_hex(v);
  return ::testing::AssertionSuccess();
}

// Random operands: the 32-bit words random or taken from the shapes that
// stress carries and quotient estimates (0, 1, all ones, top bit alone, all
// ones but the top bit), whole values one below or at a power of two now and
// then.
class BnGen {
 public:
  explicit BnGen(uint64_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  uint32_t word() {
    if (below(3) == 0) return operand_word_shapes[below(std::size(operand_word_shapes))];
    return static_cast<uint32_t>(rng_());
  }

  // A value of exactly `bytes` bytes (top byte non-zero) in v, 1..255.
  void value(mpz_t v, int bytes) {
    const uint32_t kind = below(12);
    if (kind == 0) {  // 2^k - 1 with its top bit in the top byte
      mpz_set_ui(v, 0);
      mpz_setbit(v, 8 * (bytes - 1) + below(8) + 1);
      mpz_sub_ui(v, v, 1);
      return;
    }
    if (kind == 1) {  // 2^k
      mpz_set_ui(v, 0);
      mpz_setbit(v, 8 * (bytes - 1) + below(8));
      return;
    }
    uint8_t b[256];
    for (int i = 0; i < bytes; i += 4) {
      uint32_t w = word();
      std::memcpy(b + i, &w, 4);
    }
    while (b[bytes - 1] == 0) b[bytes - 1] = static_cast<uint8_t>(rng_());
    mpz_import(v, bytes, -1, 1, 0, 0, b);
  }

  // A register of exactly `bytes` bytes (small values 0, 1, 2 now and then
  // for one byte); also returned in v.
  void operand(bnum* x, mpz_t v, int bytes, uint8_t sign = 0) {
    if (bytes == 1 && below(4) == 0) {
      mpz_set_ui(v, below(3));
    } else {
      value(v, bytes);
    }
    bn_from_mpz(x, v, sign);
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// Fills a result register with junk, so that no old content can survive.
inline void bn_fill_junk(bnum* x, uint8_t pattern = 0xA5) {
  for (int i = 0; i < 256; ++i) x->b[i] = static_cast<uint8_t>(pattern + i);
  x->b[0] = 200;
}
