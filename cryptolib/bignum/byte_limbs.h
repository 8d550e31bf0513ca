// Internal to the byte-form routines: the value of a bnum seen as 64-bit
// limbs, moved between registers and the limb arrays that the byte-form
// arithmetic runs on (its kernels are those of the limb layer, limbs.h).
//
// The byte form is defined on 32-bit words; two adjacent words are one 64-bit
// limb, so a result computed on limbs is the same number, and storing it back
// with its exact byte length leaves the register as the word-by-word routine
// would. The value starts at byte 1 of the register, so limbs are moved with
// memcpy (unaligned loads and stores on this machine).
//
// This header is included only by the byte-form source files; the inline
// helpers have internal linkage, the few out-of-line ones the bl_ prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/limbs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Short copy and clear loops stay scalar loops. Turned into memcpy and memset
// they are expanded into string instructions (rep movs, rep stos) whose
// start-up costs more than the whole loop at these lengths; vectorised, the
// wide loads of limbs just stored one by one cannot be forwarded from the
// store buffer and stall until the stores retire.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

using bl_u64 = uint64_t;
using bl_u128 = unsigned __int128;

// Limbs needed for the largest value a register can hold (255 bytes) plus one
// limb of headroom for a shifted dividend.
inline constexpr int bl_max_limbs = 34;

// Plain byte fills and copies of a run-time length, kept out of line on
// purpose: given a constant length the compiler expands memset and memcpy
// into string instructions (rep stos, rep movs) that cost several times the
// library routines at the sizes of a register.
void bl_zero(void* p, size_t n);
void bl_copy(void* dst, const void* src, size_t n);

// Zeroes bytes `from` .. 255 of x (1 <= from <= 256) with 16-byte stores,
// the last one ending at byte 255 and overlapping the one before it. The
// tail of a product is about 200 bytes: the library's memset costs more
// than the product itself there (its vector stores straddle the value just
// stored limb by limb). The empty asm keeps the compiler from turning the
// loop back into a memset.
static inline void bl_zero_tail(bnum* x, int from) {
#if defined(__SSE2__)
  if (from <= 240) {
    __m128i zero = _mm_setzero_si128();
    for (int i = from; i < 240; i += 16) {
      __asm__("" : "+x"(zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x->b + i), zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x->b + 240), zero);
    return;
  }
#endif
  for (int i = from; i < 256; ++i) x->b[i] = 0;
}

// Zeroes the n bytes at p: 16-byte stores, the last one ending at p + n
// (overlapping the one before it), for n >= 16; bytes for shorter runs.
static inline void bl_zero_run(uint8_t* p, int n) {
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < n - 16; i += 16) {
      __asm__("" : "+x"(zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), zero);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) p[i] = 0;
}

// One limb at byte address p (unaligned), and the store of one.
static inline bl_u64 bl_get(const uint8_t* p) {
  bl_u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
static inline void bl_put(uint8_t* p, bl_u64 v) { std::memcpy(p, &v, 8); }

// dst[0..nlimbs-1] := the nbytes bytes at src, little-endian, zero-filled
// above them; nlimbs >= ceil(nbytes/8). Reads exactly nbytes bytes.
static inline void bl_load(bl_u64* dst, const uint8_t* src, int nbytes, int nlimbs) {
  const int full = nbytes >> 3;
  for (int i = 0; i < full; ++i) dst[i] = bl_get(src + 8 * i);
  int next = full;
  if (const int rest = nbytes & 7) {
    bl_u64 t = 0;
    for (int i = rest - 1; i >= 0; --i) t = (t << 8) | src[8 * full + i];
    dst[next++] = t;
  }
  for (int i = next; i < nlimbs; ++i) dst[i] = 0;
}

// The same for a length known when compiling (the fixed-size products): plain
// loads, the last limb completed with zeros.
template <int NBYTES>
static inline void bl_load_fixed(bl_u64* dst, const uint8_t* src) {
  constexpr int full = NBYTES / 8;
  for (int i = 0; i < full; ++i) dst[i] = bl_get(src + 8 * i);
  if constexpr ((NBYTES & 7) != 0) {
    bl_u64 t = 0;
    std::memcpy(&t, src + 8 * full, NBYTES & 7);
    dst[full] = t;
  }
}

// The low nbytes bytes of src[] to dst, limb by limb. Writes exactly nbytes
// bytes.
static inline void bl_store(uint8_t* dst, const bl_u64* src, int nbytes) {
  const int full = nbytes >> 3;
  for (int i = 0; i < full; ++i) bl_put(dst + 8 * i, src[i]);
  const int rest = nbytes & 7;
  if (rest) {
    bl_u64 t = src[full];
    for (int i = 0; i < rest; ++i) dst[8 * full + i] = uint8_t(t >> (8 * i));
  }
}

// Byte length of the n-limb value v in normal form: 1 for zero.
static inline int bl_byte_length(const bl_u64* v, int n) {
  int i = n - 1;
  while (i > 0 && v[i] == 0) --i;
  if (v[i] == 0) return 1;
  return 8 * i + (64 - __builtin_clzll(v[i]) + 7) / 8;
}

// Normal-form length of the value in bytes 1..top of a register.
static inline int bl_top_byte(const bnum* x, int top) {
  while (top > 1 && x->b[top] == 0) --top;
  return top;
}

// Products of up to this many limbs each are inlined for their exact shapes
// (bn_mul's table); longer ones go to limb_mul.
inline constexpr int bl_unrolled_limbs = 8;

// ---------------------------------------------------------------------------
// Division.

// v[0..n] := v[0..n-1] << s for 0 < s < 64 (v[n] receives the outgoing bits).
static inline void bl_shl_bits(bl_u64* v, int n, int s) {
  v[n] = v[n - 1] >> (64 - s);
  for (int i = n - 1; i > 0; --i) v[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
  v[0] <<= s;
}

// v[0..n-1] := v[0..n-1] >> s for 0 < s < 64.
static inline void bl_shr_bits(bl_u64* v, int n, int s) {
  for (int i = 0; i < n - 1; ++i) v[i] = (v[i] >> s) | (v[i + 1] << (64 - s));
  v[n - 1] >>= s;
}

// ---------------------------------------------------------------------------
// Shared by the division and the greatest common divisor.

// x := x mod m as bn_mod without its length limit on x: unchanged for a zero
// m or x < m, zero (bytes 1..255 cleared) for x = m. Defined with the
// division.
void bn_mod_unbounded(bnum* x, const bnum* m);
