// Internal to the word-form multiplications: product scanning (column by
// column) on 64-bit limbs. Sizes known at compile time are unrolled
// completely; the runtime-sized loop serves the other shapes.
//
// Each routine writes la + lb 64-bit limbs of the product into `out`.
#pragma once

#include "cryptolib/bignum/word_limbs.h"

// Moves the accumulator down one word after column k was stored.
#define WN_COLUMN_DONE(out, k, c0, c1, c2) \
  do {                                     \
    (out)[k] = c0;                         \
    c0 = c1;                               \
    c1 = c2;                               \
    c2 = 0;                                \
  } while (0)

template <int LA, int LB>
inline void wn_columns_fixed(uint64_t* out, const wnum* a, const wnum* b) {
  uint64_t A[LA], B[LB];
#pragma GCC unroll 16
  for (int i = 0; i < LA; ++i) A[i] = wn_load64(a, i);
#pragma GCC unroll 16
  for (int i = 0; i < LB; ++i) B[i] = wn_load64(b, i);
  uint64_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
  for (int k = 0; k < LA + LB - 1; ++k) {
    const int lo = k - LB + 1 > 0 ? k - LB + 1 : 0;
    const int hi = k < LA - 1 ? k : LA - 1;
#pragma GCC unroll 16
    for (int i = lo; i <= hi; ++i) wn_mac(c0, c1, c2, A[i], B[k - i]);
    WN_COLUMN_DONE(out, k, c0, c1, c2);
  }
  out[LA + LB - 1] = c0;
}

// Squaring: each cross product a_i a_j (i < j) once, the column's sum of
// them doubled, then the square a_(k/2)^2 of an even column added.
template <int L>
inline void wn_square_fixed(uint64_t* out, const wnum* a) {
  uint64_t A[L];
#pragma GCC unroll 16
  for (int i = 0; i < L; ++i) A[i] = wn_load64(a, i);
  uint64_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
  for (int k = 0; k < 2 * L - 1; ++k) {
    const int lo = k - L + 1 > 0 ? k - L + 1 : 0;
    uint64_t d0 = 0, d1 = 0, d2 = 0;
#pragma GCC unroll 16
    for (int i = lo; i < k - i; ++i) wn_mac(d0, d1, d2, A[i], A[k - i]);
    d2 = (d2 << 1) | (d1 >> 63);
    d1 = (d1 << 1) | (d0 >> 63);
    d0 <<= 1;
    u128 s = ((static_cast<u128>(c1) << 64) | c0) + ((static_cast<u128>(d1) << 64) | d0);
    c2 += d2 + (s < ((static_cast<u128>(d1) << 64) | d0));
    c0 = static_cast<uint64_t>(s);
    c1 = static_cast<uint64_t>(s >> 64);
    if ((k & 1) == 0) wn_mac(c0, c1, c2, A[k / 2], A[k / 2]);
    WN_COLUMN_DONE(out, k, c0, c1, c2);
  }
  out[2 * L - 1] = c0;
}

inline void wn_columns_any(uint64_t* out, const wnum* a, int la, const wnum* b, int lb) {
  uint64_t A[36], B[36];
  for (int i = 0; i < la; ++i) A[i] = wn_load64(a, i);
  for (int i = 0; i < lb; ++i) B[i] = wn_load64(b, i);
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  for (int k = 0; k < la + lb - 1; ++k) {
    const int lo = k - lb + 1 > 0 ? k - lb + 1 : 0;
    const int hi = k < la - 1 ? k : la - 1;
    for (int i = lo; i <= hi; ++i) wn_mac(c0, c1, c2, A[i], B[k - i]);
    WN_COLUMN_DONE(out, k, c0, c1, c2);
  }
  out[la + lb - 1] = c0;
}

// Product of a (la 64-bit limbs) and b (lb) into out; equal sizes up to 16
// take the unrolled kernels, squares their own.
inline void wn_columns(uint64_t* out, const wnum* a, int la, const wnum* b, int lb) {
  if (la == lb) {
    if (a == b) {
      switch (la) {
#define WN_SQR_CASE(n) \
  case n:              \
    return wn_square_fixed<n>(out, a);
        WN_SQR_CASE(1) WN_SQR_CASE(2) WN_SQR_CASE(3) WN_SQR_CASE(4)
        WN_SQR_CASE(5) WN_SQR_CASE(6) WN_SQR_CASE(7) WN_SQR_CASE(8)
        WN_SQR_CASE(9) WN_SQR_CASE(10) WN_SQR_CASE(11) WN_SQR_CASE(12)
        WN_SQR_CASE(13) WN_SQR_CASE(14) WN_SQR_CASE(15) WN_SQR_CASE(16)
#undef WN_SQR_CASE
        default:
          break;
      }
    } else {
      switch (la) {
#define WN_MUL_CASE(n) \
  case n:              \
    return wn_columns_fixed<n, n>(out, a, b);
        WN_MUL_CASE(1) WN_MUL_CASE(2) WN_MUL_CASE(3) WN_MUL_CASE(4)
        WN_MUL_CASE(5) WN_MUL_CASE(6) WN_MUL_CASE(7) WN_MUL_CASE(8)
        WN_MUL_CASE(9) WN_MUL_CASE(10) WN_MUL_CASE(11) WN_MUL_CASE(12)
        WN_MUL_CASE(13) WN_MUL_CASE(14) WN_MUL_CASE(15) WN_MUL_CASE(16)
#undef WN_MUL_CASE
        default:
          break;
      }
    }
  } else if (la == 8 && lb == 16) {
    return wn_columns_fixed<8, 16>(out, a, b);
  } else if (la == 16 && lb == 8) {
    return wn_columns_fixed<16, 8>(out, a, b);
  }
  wn_columns_any(out, a, la, b, lb);
}

// r := the product in out (la + lb 64-bit limbs; the value fits in 70
// limbs), every limb above it and the sign word zeroed, count normalised.
inline void wn_store_product(wnum* r, const uint64_t* out, int limbs64) {
  int top = 2 * limbs64;
  if (top > wn_max_limbs) top = wn_max_limbs;
  std::memcpy(&r->w[1], out, sizeof(uint32_t) * top);
  std::memset(&r->w[top + 1], 0, sizeof(uint32_t) * (wn_sign_word - top));
  wn_recount(r, top);
}
