// Internal to the word-form routines: access to the count, 64-bit views of
// pairs of 32-bit limbs, and the three-word column accumulator of the
// product-scanning multiplications.
//
// The 64-bit view is exact because limbs are stored least significant first
// and the machine is little-endian: 64-bit limb i is 32-bit limbs 2i+1 (low)
// and 2i+2 (high). Reading the top pair of an odd count reads limb n+1, which
// the zero tail makes zero.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "cryptolib/bignum/bignum.h"

static_assert(std::endian::native == std::endian::little);

using u128 = unsigned __int128;

// Limbs 1..70 hold values; 71 is the sign word.
inline constexpr int wn_max_limbs = 70;
inline constexpr int wn_sign_word = 71;

// The count as the arithmetic reads it: the low 16 bits of word 0.
inline int wn_count(const wnum* x) { return static_cast<int>(x->w[0] & 0xFFFFu); }

inline uint64_t wn_load64(const wnum* x, int i) {
  uint64_t v;
  std::memcpy(&v, &x->w[1 + 2 * i], sizeof v);
  return v;
}

inline void wn_store64(wnum* x, int i, uint64_t v) { std::memcpy(&x->w[1 + 2 * i], &v, sizeof v); }

// Number of 64-bit limbs that cover `count` 32-bit limbs: at least one (a
// freshly allocated register has count 0) and at most 35, so that no routine
// reads past the register whatever its count word says.
inline int wn_pairs(int count) {
  if (count < 1) return 1;
  if (count > wn_max_limbs) return wn_max_limbs / 2;
  return (count + 1) / 2;
}

// Count := the index of the highest non-zero limb among 1..top, 1 when all
// are zero (the whole 32-bit word 0 is written).
inline void wn_recount(wnum* x, int top) {
  while (top > 1 && x->w[top] == 0) --top;
  x->w[0] = static_cast<uint32_t>(top < 1 ? 1 : top);
}

// Column accumulator (c2:c1:c0) += a * b.
inline void wn_mac(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b) {
  u128 p = static_cast<u128>(a) * b;
  u128 s = ((static_cast<u128>(c1) << 64) | c0) + p;
  c2 += s < p;
  c0 = static_cast<uint64_t>(s);
  c1 = static_cast<uint64_t>(s >> 64);
}
