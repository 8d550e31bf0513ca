// Helpers of the prime search and key pair tests: the register conversions
// and GMP random source of tests/support under these suites' names, the
// run's seed, quiet keyboard input and random seed pools.
#pragma once

#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "support/mpz.h"
#include "support/seed.h"

// The register conversions of tests/support, in these suites' argument
// order: x := v (v >= 0, at most 255 bytes) as a whole register with a zero
// tail, and v := the value of x.
inline void to_bnum(bnum* x, mpz_srcptr v) { support::bn_from_mpz(x, v); }
inline void from_bnum(mpz_ptr v, const bnum* x) { support::bn_to_mpz(v, x); }

inline void bnum_from_u64(bnum* x, uint64_t value) { to_bnum(x, support::Mpz(static_cast<unsigned long>(value))); }

using support::mpz_text;

inline std::string hex(const bnum* x) {
  support::Mpz v;
  from_bnum(v, x);
  return v.hex();
}

// The seed of the randomised tests (ZARN_TEST_SEED), with these suites'
// fixed default.
inline uint64_t test_seed() { return support::test_seed(0x5EED2026ull); }

// Keys for pause_for_key and the Esc check come from an empty input, so that
// no test ever waits for a keyboard.
inline void quiet_keyboard() {
  static bool done = false;
  if (done) return;
  done = true;
  const int fd = open("/dev/null", O_RDONLY);
  dup2(fd, STDIN_FILENO);
  close(fd);
}

// The GMP random source of tests/support, seeded from test_seed() plus an
// offset.
using support::GmpRandom;

// A seed pool of `bytes` random bytes (normal form not required: the pool is
// taken by length).
inline void fill_pool(bnum* pool, int bytes, std::mt19937_64& rng) {
  std::memset(pool, 0, sizeof *pool);
  pool->b[0] = static_cast<uint8_t>(bytes);
  for (int i = 1; i <= bytes; ++i) pool->b[i] = static_cast<uint8_t>(rng());
  if (pool->b[bytes] == 0) pool->b[bytes] = 1;
}
