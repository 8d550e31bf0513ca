// Helpers of the prime search and key pair tests: conversions between bnum
// registers and GMP integers, a seeded generator with its seed in every
// failure message, and quiet keyboard input.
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

// x := v (v >= 0, at most 255 bytes), whole register, zero tail.
inline void to_bnum(bnum* x, const mpz_t v) {
  std::memset(x, 0, sizeof *x);
  size_t count = 0;
  mpz_export(x->b + 1, &count, -1, 1, 0, 0, v);
  x->b[0] = static_cast<uint8_t>(count == 0 ? 1 : count);
}

inline void from_bnum(mpz_t v, const bnum* x) { mpz_import(v, x->b[0], -1, 1, 0, 0, x->b + 1); }

inline void bnum_from_u64(bnum* x, uint64_t value) {
  mpz_t v;
  mpz_init_set_ui(v, 0);
  mpz_import(v, 1, -1, sizeof value, 0, 0, &value);
  to_bnum(x, v);
  mpz_clear(v);
}

using support::mpz_text;

inline std::string hex(const bnum* x) {
  mpz_t v;
  mpz_init(v);
  from_bnum(v, x);
  std::string out = mpz_text(v);
  mpz_clear(v);
  return out;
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

// A GMP random state seeded from test_seed() plus an offset.
struct GmpRandom {
  gmp_randstate_t state;
  explicit GmpRandom(uint64_t seed) {
    gmp_randinit_default(state);
    gmp_randseed_ui(state, static_cast<unsigned long>(seed));
  }
  ~GmpRandom() { gmp_randclear(state); }
};

// A seed pool of `bytes` random bytes (normal form not required: the pool is
// taken by length).
inline void fill_pool(bnum* pool, int bytes, std::mt19937_64& rng) {
  std::memset(pool, 0, sizeof *pool);
  pool->b[0] = static_cast<uint8_t>(bytes);
  for (int i = 1; i <= bytes; ++i) pool->b[i] = static_cast<uint8_t>(rng());
  if (pool->b[bytes] == 0) pool->b[bytes] = 1;
}
