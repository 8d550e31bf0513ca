// The DES block transform on halves in expanded form, internal to the
// symmetric module. Blocks are 64-bit words loaded little-endian from the 8
// bytes in memory order; everything is inline so that the chaining loops of
// des_cbc.cpp keep their state in registers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/des_tables.h"

inline uint64_t des_load(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void des_store(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Entry of S-box `s` for the round-key-form byte b, from `offset` = 2b.
inline uint64_t des_sp_at(int s, uint64_t offset) {
  const char* row = reinterpret_cast<const char*>(des_sp.box[s]);
  uint64_t v;
  std::memcpy(&v, row + offset, 8);
  return v;
}

// f(R, K) in expanded form: E(P(S(E(R) ^ K))) with E(R) given.
[[gnu::always_inline]] inline uint64_t des_f(uint64_t r, uint64_t k) {
  uint64_t t = r ^ k;
  return des_sp_at(0, (t << 1) & 0x1FE) ^ des_sp_at(1, (t >> 7) & 0x1FE) ^
         des_sp_at(2, (t >> 15) & 0x1FE) ^ des_sp_at(3, (t >> 23) & 0x1FE) ^
         des_sp_at(4, (t >> 31) & 0x1FE) ^ des_sp_at(5, (t >> 39) & 0x1FE) ^
         des_sp_at(6, (t >> 47) & 0x1FE) ^ des_sp_at(7, (t >> 55) & 0x1FE);
}

// Sixteen rounds L' = R, R' = L ^ f(R, K) with the schedule's keys in order
// K1..K16 (Forward) or K16..K1. On entry and on exit l and r hold L and R of
// the same round index: the exchange is carried by alternating the roles.
template <bool Forward>
[[gnu::always_inline]] inline void des_rounds16(const des_schedule* s, uint64_t& l, uint64_t& r) {
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    int a = Forward ? i : 15 - i;
    int b = Forward ? i + 1 : 14 - i;
    l ^= des_f(r, des_load(s->k[a]));
    r ^= des_f(l, des_load(s->k[b]));
  }
}

// IP of the block x, straight into expanded halves.
[[gnu::always_inline]] inline void des_ip(uint64_t x, uint64_t& l, uint64_t& r) {
  uint64_t el = 0, er = 0;
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q) {
    const des_half_pair& e = des_ip_expand.nib[q][(x >> (4 * q)) & 15];
    el ^= e.l;
    er ^= e.r;
  }
  l = el;
  r = er;
}

// The exchange and IP^-1: the output block of the pre-output R L, from the
// expanded halves r (left half of the pre-output) and l.
[[gnu::always_inline]] inline uint64_t des_fp(uint64_t r, uint64_t l) {
  uint64_t out = 0;
#pragma GCC unroll 8
  for (int m = 0; m < 8; ++m) {
    out ^= des_fp_expand.nib[m][(r >> (8 * m + 3)) & 15];
    out ^= des_fp_expand.nib[m + 8][(l >> (8 * m + 3)) & 15];
  }
  return out;
}

// FIPS 46 under schedule 1.
inline uint64_t des_encrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<true>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

inline uint64_t des_decrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<false>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

// The triple composition T and its inverse (see des.h).
inline uint64_t des3_encrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<true>(&des_schedule_1, l, r);
  des_rounds16<false>(&des_schedule_2, l, r);
  des_rounds16<true>(&des_schedule_3, l, r);
  return des_fp(r, l);
}

inline uint64_t des3_decrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<false>(&des_schedule_3, l, r);
  des_rounds16<true>(&des_schedule_2, l, r);
  des_rounds16<false>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

// CBC over `blocks` consecutive 8-byte blocks at `buf`, in place, through the
// 8-byte chaining register `chain` (held in a register across the run and
// stored back at the end); single DES under schedule 1, or T when `triple`.
// Same contracts per block as des_encipher_cbc / des3_encipher_cbc and the
// decipher routines.
void des_cbc_encipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple);
void des_cbc_decipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple);
