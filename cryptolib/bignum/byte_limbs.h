// Internal to the byte-form routines: the value of a bnum seen as 64-bit
// limbs, and the limb kernels (products, Knuth's Algorithm D with a 3/2
// reciprocal) that the byte-form arithmetic runs on.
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

// ---------------------------------------------------------------------------
// Products.

// r[0..na+nb-1] := a[0..na-1] * b[0..nb-1], row by row; na, nb >= 1; r is
// disjoint from a and b.
static inline void bl_mul_rows(bl_u64* r, const bl_u64* a, int na, const bl_u64* b, int nb) {
  bl_u64 carry = 0;
  for (int i = 0; i < nb; ++i) {
    bl_u128 t = (bl_u128)a[0] * b[i] + carry;
    r[i] = (bl_u64)t;
    carry = (bl_u64)(t >> 64);
  }
  r[nb] = carry;
  for (int j = 1; j < na; ++j) {
    carry = 0;
    bl_u64 aj = a[j];
    bl_u64* rj = r + j;
    for (int i = 0; i < nb; ++i) {
      bl_u128 t = (bl_u128)aj * b[i] + rj[i] + carry;
      rj[i] = (bl_u64)t;
      carry = (bl_u64)(t >> 64);
    }
    rj[nb] = carry;
  }
}

// Column accumulator (c2:c1:c0) += a * b. On x86-64 the three-word add is
// one add-with-carry chain (the word form's kernel does the same, and the
// same WN_PORTABLE_LIMBS switch selects the portable form); compilers
// otherwise rebuild each carry from a comparison.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(WN_PORTABLE_LIMBS)
#define BL_X86_64_ASM 1
#else
#define BL_X86_64_ASM 0
#endif
static inline void bl_mac(bl_u64& c0, bl_u64& c1, bl_u64& c2, bl_u64 a, bl_u64 b) {
  const bl_u128 p = (bl_u128)a * b;
  const bl_u64 lo = (bl_u64)p;
  bl_u64 hi = (bl_u64)(p >> 64);
#if BL_X86_64_ASM
  // Early clobbers: %0 is written before %4 is read, so no input may share
  // a register with an accumulator word even when their values are known
  // equal.
  __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2"
          : "+&r"(c0), "+&r"(c1), "+&r"(c2)
          : "r"(lo), "r"(hi)
          : "cc");
#else
  // The high half of a product is at most 2^64 - 2: adding the low half's
  // carry into it cannot overflow.
  c0 += lo;
  hi += c0 < lo;
  c1 += hi;
  c2 += c1 < hi;
#endif
}

// r[0..NA+NB-1] := a * b by columns (product scanning) with a three-limb
// accumulator; the constant bounds let the compiler unroll it completely. r is
// a byte address (a register's value or a limb array), stored limb by limb.
template <int NA, int NB>
static inline void bl_mul_columns(uint8_t* r, const bl_u64* a, const bl_u64* b) {
  bl_u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
  for (int c = 0; c < NA + NB - 1; ++c) {
    int lo = c < NB ? 0 : c - NB + 1;
    int hi = c < NA ? c : NA - 1;
#pragma GCC unroll 8
    for (int i = lo; i <= hi; ++i) bl_mac(c0, c1, c2, a[i], b[c - i]);
    bl_put(r + 8 * c, c0);
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  bl_put(r + 8 * (NA + NB - 1), c0);
}

// The low NR limbs of a * b by columns (NR <= NA + NB): the product modulo
// B^NR.
template <int NA, int NB, int NR>
static inline void bl_mul_low_columns(bl_u64* r, const bl_u64* a, const bl_u64* b) {
  bl_u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
  for (int c = 0; c < NR; ++c) {
    int lo = c < NB ? 0 : c - NB + 1;
    int hi = c < NA ? c : NA - 1;
#pragma GCC unroll 8
    for (int i = lo; i <= hi; ++i) bl_mac(c0, c1, c2, a[i], b[c - i]);
    r[c] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
}

// The top of a * b with its lowest columns left out: r[c - SKIP] := limb c
// of the sum of columns FROM .. NA+NB-1 (their products and the carries
// between them), for c >= SKIP. Column c < FROM is below (c + 1) B^(c+2), so
// the omitted part is below 2 FROM B^(FROM+1); with SKIP >= FROM + 2 that is
// less than one unit of B^SKIP, and r is floor(a * b / B^SKIP) or one less.
// The Barrett reduction's quotient estimate takes it so.
template <int NA, int NB, int FROM, int SKIP>
static inline void bl_mul_high_columns(bl_u64* r, const bl_u64* a, const bl_u64* b) {
  bl_u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
  for (int c = FROM; c < NA + NB - 1; ++c) {
    int lo = c < NB ? 0 : c - NB + 1;
    int hi = c < NA ? c : NA - 1;
#pragma GCC unroll 8
    for (int i = lo; i <= hi; ++i) bl_mac(c0, c1, c2, a[i], b[c - i]);
    if (c >= SKIP) r[c - SKIP] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  r[NA + NB - 1 - SKIP] = c0;
}

// r (a byte address) := a * b, na + nb limbs stored limb by limb. Products of
// up to bl_unrolled_limbs limbs each, and square shapes up to 17 limbs, go to
// a fully unrolled column routine for their exact sizes; others to the rows.
inline constexpr int bl_unrolled_limbs = 8;
void bl_mul(uint8_t* r, const bl_u64* a, int na, const bl_u64* b, int nb);

// ---------------------------------------------------------------------------
// Division.

// rp[0..n-1] -= up[0..n-1] * v; returns the borrow limb.
static inline bl_u64 bl_submul_1(bl_u64* rp, const bl_u64* up, int n, bl_u64 v) {
  bl_u64 carry = 0;
  for (int i = 0; i < n; ++i) {
    bl_u128 p = (bl_u128)up[i] * v + carry;
    bl_u64 lo = (bl_u64)p;
    bl_u64 r = rp[i];
    bl_u64 nr = r - lo;
    carry = (bl_u64)(p >> 64) + (nr > r);
    rp[i] = nr;
  }
  return carry;
}

// rp[0..n-1] += up[0..n-1]; returns the carry.
static inline bl_u64 bl_add_n(bl_u64* rp, const bl_u64* up, int n) {
  bl_u64 carry = 0;
  for (int i = 0; i < n; ++i) {
    bl_u128 t = (bl_u128)rp[i] + up[i] + carry;
    rp[i] = (bl_u64)t;
    carry = (bl_u64)(t >> 64);
  }
  return carry;
}

// The 3/2 reciprocal of a normalised two-limb divisor (d1 with bit 63 set):
// floor((B^3 - 1) / (d1 B + d0)) - B for B = 2^64. Starts from the 2/1
// reciprocal of d1, which is never smaller, and steps down (at most a few
// times) while (B + v)(d1 B + d0) reaches B^3.
static inline bl_u64 bl_reciprocal_3by2(bl_u64 d1, bl_u64 d0) {
  bl_u64 v = (bl_u64)((((bl_u128)~d1) << 64 | ~(bl_u64)0) / d1);
  for (;;) {
    bl_u128 t0 = (bl_u128)v * d0;
    bl_u128 t1 = (bl_u128)v * d1 + (bl_u64)(t0 >> 64);
    // (B + v) d = v d + B d: limbs p1, p2 of v d plus d0, d1 shifted once.
    bl_u128 s1 = (bl_u128)(bl_u64)t1 + d0;
    bl_u128 s2 = (t1 >> 64) + d1 + (bl_u64)(s1 >> 64);
    if ((s2 >> 64) == 0) return v;
    --v;
  }
}

// Divides the three-limb <n2 n1 n0> by <d1 d0> with the reciprocal v, for
// <n2 n1> < <d1 d0>: the quotient limb and the two-limb remainder
// (Moller and Granlund, "Improved division by invariant integers", alg. 4).
static inline bl_u64 bl_div_3by2(bl_u64& r1, bl_u64& r0, bl_u64 n2, bl_u64 n1, bl_u64 n0,
                                 bl_u64 d1, bl_u64 d0, bl_u64 v) {
  bl_u128 q = (bl_u128)n2 * v + (((bl_u128)n2 << 64) | n1);
  bl_u64 q1 = (bl_u64)(q >> 64);
  bl_u64 q0 = (bl_u64)q;
  bl_u128 d = ((bl_u128)d1 << 64) | d0;
  bl_u128 r = (((bl_u128)(n1 - d1 * q1)) << 64) | n0;
  r -= d;
  r -= (bl_u128)d0 * q1;
  ++q1;
  bl_u64 mask = -(bl_u64)((bl_u64)(r >> 64) >= q0);
  q1 += mask;
  r += d & (((bl_u128)mask << 64) | mask);
  if (__builtin_expect(r >= d, 0)) {
    ++q1;
    r -= d;
  }
  r1 = (bl_u64)(r >> 64);
  r0 = (bl_u64)r;
  return q1;
}

// Knuth's Algorithm D on 64-bit digits with the quotient digit taken from the
// top three limbs by bl_div_3by2. u[0..un-1] is the dividend, d[0..dn-1] the
// divisor with dn >= 2, un >= dn and bit 63 of d[dn-1] set; v is
// bl_reciprocal_3by2(d[dn-1], d[dn-2]). Afterwards u[0..dn-1] holds the
// remainder and u[dn..un-1] is zero; q, when not null, receives the
// un-dn+1 quotient limbs.
static inline void bl_divrem(bl_u64* q, bl_u64* u, int un, const bl_u64* d, int dn, bl_u64 v) {
  const bl_u64 d1 = d[dn - 1];
  const bl_u64 d0 = d[dn - 2];
  bl_u64 n1 = 0;  // the limb above the current window
  for (int i = un - dn; i >= 0; --i) {
    bl_u64 n0 = u[dn - 1 + i];
    bl_u64 qd;
    if (__builtin_expect(n1 == d1 && n0 == d0, 0)) {
      // The estimate would overflow a limb: the digit is B - 1, and the
      // subtraction leaves the window's top limb zero.
      qd = ~(bl_u64)0;
      bl_submul_1(u + i, d, dn, qd);
      n1 = u[dn - 1 + i];
    } else {
      qd = bl_div_3by2(n1, n0, n1, n0, u[dn - 2 + i], d1, d0, v);
      bl_u64 borrow = bl_submul_1(u + i, d, dn - 2, qd);
      bl_u64 b1 = n0 < borrow;
      n0 -= borrow;
      bl_u64 b2 = n1 < b1;
      n1 -= b1;
      u[dn - 2 + i] = n0;
      if (__builtin_expect(b2 != 0, 0)) {
        // The rare add-back: the digit was one too large.
        n1 += d1 + bl_add_n(u + i, d, dn - 1);
        --qd;
      }
    }
    if (q) q[i] = qd;
  }
  u[dn - 1] = n1;
  for (int i = dn; i < un; ++i) u[i] = 0;
}

// u[0..un-1] divided by the single limb d (any non-zero value): the
// remainder in u[0], the other limbs zeroed; the quotient to q if not null.
static inline void bl_divrem_1(bl_u64* q, bl_u64* u, int un, bl_u64 d) {
  bl_u64 r = 0;
  for (int i = un - 1; i >= 0; --i) {
    bl_u128 t = ((bl_u128)r << 64) | u[i];
    if (q) q[i] = (bl_u64)(t / d);
    r = (bl_u64)(t % d);
    u[i] = 0;
  }
  u[0] = r;
}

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
