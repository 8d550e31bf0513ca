// Internal to the word-form multiplications: product scanning (column by
// column) on 64-bit limbs. Sizes known at compile time are unrolled
// completely; the runtime-sized loop serves the other shapes.
//
// The column kernels write la + lb 64-bit limbs of the product into `out`.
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

// Squaring: the cross products a_i a_j (i < j) by columns, each once; then
// the whole sum doubled by a one-bit shift, and the squares a_i^2 added along
// the diagonal in one carry chain. About half the multiplications of a
// product, and no per-column doubling.
template <int L>
inline void wn_square_fixed(uint64_t* out, const wnum* a) {
  uint64_t A[L];
#pragma GCC unroll 16
  for (int i = 0; i < L; ++i) A[i] = wn_load64(a, i);
  out[0] = 0;
  uint64_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
  for (int k = 1; k < 2 * L - 2; ++k) {
    const int lo = k - L + 1 > 0 ? k - L + 1 : 0;
#pragma GCC unroll 16
    for (int i = lo; i < k - i; ++i) wn_mac(c0, c1, c2, A[i], A[k - i]);
    WN_COLUMN_DONE(out, k, c0, c1, c2);
  }
  out[2 * L - 2] = c0;
  out[2 * L - 1] = c1;  // the cross products are below B^(2L-1) / 2
#pragma GCC unroll 64
  for (int k = 2 * L - 1; k > 0; --k) out[k] = (out[k] << 1) | (out[k - 1] >> 63);
  out[0] <<= 1;
  uint64_t carry = 0;
#pragma GCC unroll 16
  for (int i = 0; i < L; ++i) {
    const u128 p = static_cast<u128>(A[i]) * A[i];
    const u128 s0 = static_cast<u128>(out[2 * i]) + static_cast<uint64_t>(p) + carry;
    out[2 * i] = static_cast<uint64_t>(s0);
    const u128 s1 = static_cast<u128>(out[2 * i + 1]) + static_cast<uint64_t>(p >> 64) +
                    static_cast<uint64_t>(s0 >> 64);
    out[2 * i + 1] = static_cast<uint64_t>(s1);
    carry = static_cast<uint64_t>(s1 >> 64);
  }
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

// r := the product in out (limbs64 64-bit limbs; the value fits in 70
// limbs), every limb above it and the sign word zeroed, count normalised.
// The stores are plain loops: the compilers' inline block moves start slowly
// on short lengths.
inline void wn_store_product(wnum* r, const uint64_t* out, int limbs64) {
  int top = 2 * limbs64;
  if (top > wn_max_limbs) top = wn_max_limbs;
  for (int i = 0; i < top / 2; ++i) wn_store64(r, i, out[i]);
  wn_zero_words(&r->w[top + 1], wn_sign_word - top);
  wn_recount(r, top);
}

template <int L64>
inline void wn_store_product_fixed(wnum* r, const uint64_t* out) {
  static_assert(2 * L64 <= wn_max_limbs);
#pragma GCC unroll 36
  for (int i = 0; i < L64; ++i) wn_store64(r, i, out[i]);
  wn_zero_words(&r->w[2 * L64 + 1], wn_sign_word - 2 * L64);
  wn_recount(r, 2 * L64);
}

template <int LA, int LB>
inline void wn_mul_fixed(wnum* r, const wnum* a, const wnum* b) {
  uint64_t out[LA + LB];
  wn_columns_fixed<LA, LB>(out, a, b);
  wn_store_product_fixed<LA + LB>(r, out);
}

template <int L>
inline void wn_sqr_fixed(wnum* r, const wnum* a) {
  uint64_t out[2 * L];
  wn_square_fixed<L>(out, a);
  wn_store_product_fixed<2 * L>(r, out);
}

// r := a * b for a of la and b of lb 64-bit limbs; equal sizes up to 16 and
// 8 x 16 take the unrolled kernels, squares (a == b) their own.
inline void wn_product(wnum* r, const wnum* a, int la, const wnum* b, int lb) {
  if (la == lb) {
    if (a == b) {
      switch (la) {
#define WN_SQR_CASE(n) \
  case n:              \
    return wn_sqr_fixed<n>(r, a);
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
    return wn_mul_fixed<n, n>(r, a, b);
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
    return wn_mul_fixed<8, 16>(r, a, b);
  } else if (la == 16 && lb == 8) {
    return wn_mul_fixed<16, 8>(r, a, b);
  }
  uint64_t out[72];
  wn_columns_any(out, a, la, b, lb);
  wn_store_product(r, out, la + lb);
}
