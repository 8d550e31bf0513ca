// A GMP integer that frees itself, usable wherever GMP takes an mpz_t, with
// conversions to and from little-endian bytes and hexadecimal text.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstring>
#include <string>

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

}  // namespace support
