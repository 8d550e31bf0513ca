// Internal to the word-form multiplications: product scanning (column by
// column) on 64-bit limbs. Sizes known at compile time are unrolled
// completely; the runtime-sized loop serves the other shapes.
//
// The column kernels produce la + lb 64-bit limbs of the product.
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

template <int LA, int LB, class Store>
inline void wn_columns_fixed(Store store, const wnum* a, const wnum* b) {
  uint64_t A[LA], B[LB];
#pragma GCC unroll 8
  for (int i = 0; i < LA; ++i) A[i] = wn_load64(a, i);
#pragma GCC unroll 8
  for (int i = 0; i < LB; ++i) B[i] = wn_load64(b, i);
  uint64_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
  for (int k = 0; k < LA + LB - 1; ++k) {
    const int lo = k - LB + 1 > 0 ? k - LB + 1 : 0;
    const int hi = k < LA - 1 ? k : LA - 1;
#pragma GCC unroll 8
    for (int i = lo; i <= hi; ++i) wn_mac(c0, c1, c2, A[i], B[k - i]);
    store(k, c0);
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  store(LA + LB - 1, c0);
}

// Squaring: the cross products a_i a_j (i < j) by columns, each once; then
// the whole sum doubled by a one-bit shift, and the squares a_i^2 added along
// the diagonal in one carry chain. About half the multiplications of a
// product, and no per-column doubling.
template <int L>
inline void wn_square_fixed(uint64_t* out, const wnum* a) {
  uint64_t A[L];
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) A[i] = wn_load64(a, i);
  out[0] = 0;
  uint64_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 8
  for (int k = 1; k < 2 * L - 2; ++k) {
    const int lo = k - L + 1 > 0 ? k - L + 1 : 0;
#pragma GCC unroll 8
    for (int i = lo; i < k - i; ++i) wn_mac(c0, c1, c2, A[i], A[k - i]);
    WN_COLUMN_DONE(out, k, c0, c1, c2);
  }
  out[2 * L - 2] = c0;
  out[2 * L - 1] = c1;  // the cross products are below B^(2L-1) / 2
  uint64_t carry = 0, shifted_out = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    uint64_t o0 = out[2 * i], o1 = out[2 * i + 1];
    const uint64_t next = o1 >> 63;
    o1 = (o1 << 1) | (o0 >> 63);
    o0 = (o0 << 1) | shifted_out;
    shifted_out = next;
    const u128 p = static_cast<u128>(A[i]) * A[i];
    wn_add2_carry(o0, o1, static_cast<uint64_t>(p), static_cast<uint64_t>(p >> 64), carry);
    out[2 * i] = o0;
    out[2 * i + 1] = o1;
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

// The fixed-size routines, each a function of its own so that every size is
// straight-line code with a small frame; the results go straight into r.
// A product of 36 64-bit limbs (two 35-limb operands) has its top one zero,
// since the product fits in 70 limbs: it is not stored.
template <int LA, int LB>
[[gnu::noinline]] void wn_mul_fixed(wnum* r, const wnum* a, const wnum* b) {
  constexpr int stored = LA + LB < wn_max_limbs / 2 ? LA + LB : wn_max_limbs / 2;
  // The operands are in registers before the first store, and r differs
  // from them, so the columns go straight into r.
  wn_columns_fixed<LA, LB>(
      [r](int k, uint64_t v) {
        if (k < stored) wn_store64(r, k, v);
      },
      a, b);
  wn_zero_words(&r->w[2 * stored + 1], wn_sign_word - 2 * stored);
  wn_recount(r, 2 * stored);
}

template <int L>
[[gnu::noinline]] void wn_sqr_fixed(wnum* r, const wnum* a) {
  constexpr int stored = 2 * L < wn_max_limbs / 2 ? 2 * L : wn_max_limbs / 2;
  uint64_t out[2 * L];
  wn_square_fixed<L>(out, a);
#pragma GCC unroll 8
  for (int i = 0; i < stored; ++i) wn_store64(r, i, out[i]);
  wn_zero_words(&r->w[2 * stored + 1], wn_sign_word - 2 * stored);
  wn_recount(r, 2 * stored);
}

using wn_mul_kernel = void (*)(wnum*, const wnum*, const wnum*);
using wn_sqr_kernel = void (*)(wnum*, const wnum*);

// Indexed by the size in 64-bit limbs, 1..18 (squares from 5): every size
// up to 35 limbs, the longest operands of a product in a register.
inline constexpr int wn_fixed_sizes = 18;
inline constexpr wn_mul_kernel wn_mul_square_sizes[wn_fixed_sizes + 1] = {
    nullptr,           wn_mul_fixed<1, 1>,   wn_mul_fixed<2, 2>,   wn_mul_fixed<3, 3>,   wn_mul_fixed<4, 4>,
    wn_mul_fixed<5, 5>,   wn_mul_fixed<6, 6>,   wn_mul_fixed<7, 7>,   wn_mul_fixed<8, 8>,   wn_mul_fixed<9, 9>,
    wn_mul_fixed<10, 10>, wn_mul_fixed<11, 11>, wn_mul_fixed<12, 12>, wn_mul_fixed<13, 13>, wn_mul_fixed<14, 14>,
    wn_mul_fixed<15, 15>, wn_mul_fixed<16, 16>, wn_mul_fixed<17, 17>, wn_mul_fixed<18, 18>};
inline constexpr wn_sqr_kernel wn_sqr_sizes[wn_fixed_sizes + 1] = {
    nullptr,          nullptr,          nullptr,          nullptr,          nullptr,          wn_sqr_fixed<5>,
    wn_sqr_fixed<6>,  wn_sqr_fixed<7>,  wn_sqr_fixed<8>,  wn_sqr_fixed<9>,  wn_sqr_fixed<10>, wn_sqr_fixed<11>,
    wn_sqr_fixed<12>, wn_sqr_fixed<13>, wn_sqr_fixed<14>, wn_sqr_fixed<15>, wn_sqr_fixed<16>, wn_sqr_fixed<17>,
    wn_sqr_fixed<18>};

// r := a * b for a of la and b of lb 64-bit limbs; equal sizes and 8 x 16
// take the unrolled kernels, squares (a == b) their own.
inline void wn_product(wnum* r, const wnum* a, int la, const wnum* b, int lb) {
  if (la == lb && la <= wn_fixed_sizes) {
    // Up to four limbs the doubling and diagonal passes of the squaring
    // cost more than the multiplications they save.
    if (a == b && la > 4) return wn_sqr_sizes[la](r, a);
    return wn_mul_square_sizes[la](r, a, b);
  }
  if (la == 8 && lb == 16) return wn_mul_fixed<8, 16>(r, a, b);
  if (la == 16 && lb == 8) return wn_mul_fixed<16, 8>(r, a, b);
  uint64_t out[72];
  wn_columns_any(out, a, la, b, lb);
  wn_store_product(r, out, la + lb);
}
