// A GMP integer that frees itself, usable wherever GMP takes an mpz_t, with
// conversions to and from little-endian bytes, hexadecimal text and the
// library's registers (bnum, wnum); and a seeded GMP random source.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "support/bytes.h"

namespace support {

// GMP's text, released through GMP's own allocator.
inline std::string mpz_text(mpz_srcptr v, int base = 16) {
  char* s = mpz_get_str(nullptr, base, v);
  std::string out = s;
  void (*freefunc)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(s, std::strlen(s) + 1);
  return out;
}
inline std::string mpz_hex(mpz_srcptr v) { return mpz_text(v, 16); }

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(int x) { mpz_init_set_si(v, x); }
  explicit Mpz(unsigned long x) { mpz_init_set_ui(v, x); }
  explicit Mpz(const char* hex) { mpz_init_set_str(v, hex, 16); }
  // The value of little-endian bytes.
  explicit Mpz(const Bytes& le) {
    mpz_init(v);
    if (!le.empty()) mpz_import(v, le.size(), -1, 1, 0, 0, le.data());
  }
  Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
  Mpz& operator=(const Mpz& o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~Mpz() { mpz_clear(v); }
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
  // GMP's macro forms (mpz_sgn, mpz_cmp_ui ...) dereference their argument.
  __mpz_struct* operator->() { return v; }
  const __mpz_struct* operator->() const { return v; }

  // Little-endian bytes of |v|, none for zero.
  Bytes bytes() const {
    Bytes out((mpz_sizeinbase(v, 2) + 7) / 8);
    size_t n = 0;
    mpz_export(out.data(), &n, -1, 1, 0, 0, v);
    out.resize(n);
    return out;
  }
  size_t bits() const { return mpz_sgn(v) == 0 ? 0 : mpz_sizeinbase(v, 2); }
  std::string hex() const { return mpz_hex(v); }
};

// The registers. A register holds a magnitude; a value too long for it is a
// fault of the test, reported as a failure and never written past the
// register (the register is then left zero).

// out := the value bytes 1..L of x.
inline void bn_to_mpz(mpz_ptr out, const bnum* x) { mpz_import(out, x->b[0], -1, 1, 0, 0, x->b + 1); }

// x := |v| (at most 255 bytes) as a whole register in normal form with a
// zero tail, the sign byte set to `sign` (byte 255 is a value byte when L is
// 255).
inline void bn_from_mpz(bnum* x, mpz_srcptr v, uint8_t sign = 0) {
  std::memset(x, 0, sizeof *x);
  x->b[0] = 1;
  if (mpz_sizeinbase(v, 256) > 255) {
    ADD_FAILURE() << "test operand of " << mpz_sizeinbase(v, 256) << " bytes does not fit a bnum";
    return;
  }
  size_t count = 0;
  mpz_export(x->b + 1, &count, -1, 1, 0, 0, v);
  x->b[0] = count == 0 ? 1 : static_cast<uint8_t>(count);
  if (count < 255) x->b[255] = sign;
}

// out := the magnitude of x (limbs 1..n, n the low 16 bits of word 0).
inline void wn_to_mpz(mpz_ptr out, const wnum* x) {
  mpz_import(out, x->w[0] & 0xFFFF, -1, sizeof(uint32_t), 0, 0, &x->w[1]);
}

// x := |v| (at most 70 limbs) as a whole register in normal form with zero
// limbs above it, the sign word set to `sign`.
inline void wn_from_mpz(wnum* x, mpz_srcptr v, uint32_t sign = 0) {
  std::memset(x, 0, sizeof *x);
  x->w[0] = 1;
  if (mpz_sizeinbase(v, 2) > 70 * 32) {
    ADD_FAILURE() << "test operand of " << mpz_sizeinbase(v, 2) << " bits does not fit a wnum";
    return;
  }
  size_t count = 0;
  mpz_export(&x->w[1], &count, -1, sizeof(uint32_t), 0, 0, v);
  x->w[0] = count == 0 ? 1 : static_cast<uint32_t>(count);
  x->w[71] = sign;
}

// A GMP random state (GMP's default generator) seeded once; each test builds
// its own from the run's seed plus an offset.
struct GmpRandom {
  gmp_randstate_t state;
  explicit GmpRandom(uint64_t seed) {
    gmp_randinit_default(state);
    gmp_randseed_ui(state, static_cast<unsigned long>(seed));
  }
  ~GmpRandom() { gmp_randclear(state); }
  GmpRandom(const GmpRandom&) = delete;
  GmpRandom& operator=(const GmpRandom&) = delete;

  // Exactly `bits` bits long (top bit set).
  Mpz bits(unsigned long bits) {
    Mpz r;
    mpz_urandomb(r, state, bits);
    mpz_setbit(r, bits - 1);
    return r;
  }
  // Uniform below `bound`.
  Mpz below(mpz_srcptr bound) {
    Mpz r;
    mpz_urandomm(r, state, bound);
    return r;
  }
  unsigned long small(unsigned long bound) { return gmp_urandomm_ui(state, bound); }
  // A value of `bits` bits whose pattern favours long runs of zeros and ones.
  Mpz sparse(unsigned long bits) {
    Mpz r;
    mpz_rrandomb(r, state, bits);
    mpz_setbit(r, bits - 1);
    return r;
  }
};

}  // namespace support
