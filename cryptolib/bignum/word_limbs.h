// Internal to the word-form routines: access to the count, 64-bit views of
// pairs of 32-bit limbs, and the product on them (its kernels are those of
// the limb layer, limbs.h).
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
#include "cryptolib/bignum/limbs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little);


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

// Limb moves for the result paths: short runs of 16-byte stores. Left to
// themselves the compilers turn such loops into memset and memcpy and expand
// those into string instructions, whose start-up costs more than the whole
// move at these lengths; the empty asm hides the stored value from that
// rewriting and costs nothing.
inline void wn_zero_words(uint32_t* p, int count) {
  int i = 0;
#if defined(__SSE2__)
  __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    __asm__("" : "+x"(zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), zero);
  }
#endif
  uint32_t z = 0;
  for (; i < count; ++i) {
    __asm__("" : "+r"(z));
    p[i] = z;
  }
}

inline void wn_copy_words(uint32_t* dst, const uint32_t* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __asm__("" : "+x"(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  }
#endif
  for (; i < count; ++i) {
    uint32_t v = src[i];
    __asm__("" : "+r"(v));
    dst[i] = v;
  }
}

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
