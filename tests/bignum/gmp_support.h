// Test support shared by the byte-form and word-form tests: an mpz_t that
// frees itself, hexadecimal text of a GMP value, the run's seed and the word
// shapes that stress carries and quotient estimates.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The seed is ZARN_SEED from the environment or the suite's fixed default;
// every test that uses it prints it on failure through SEED_TRACE.
inline uint64_t test_seed(uint64_t fallback) {
  const char* s = std::getenv("ZARN_SEED");
  return s ? std::strtoull(s, nullptr, 0) : fallback;
}

#define SEED_TRACE(seed) SCOPED_TRACE("ZARN_SEED=" + std::to_string(seed))

// An mpz_t that frees itself.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(unsigned long x) { mpz_init_set_ui(v, x); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
};

inline std::string mpz_hex(mpz_srcptr v) {
  char* s = mpz_get_str(nullptr, 16, v);
  std::string out = s;
  void (*freefunc)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(s, std::strlen(s) + 1);
  return out;
}

// 32-bit words that stress carries and quotient estimates: 0, 1, all ones,
// the top bit alone, all ones but the top bit, all ones but the low bit.
inline constexpr uint32_t operand_word_shapes[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu};
