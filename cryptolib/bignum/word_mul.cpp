// Word-form multiplication: the general product, and the products of
// operands of at most 16 and 32 limbs.
//
// Product scanning (column by column) on 64-bit limbs by the limb layer's
// kernels. Each size of up to 18 limbs has straight-line code of its own
// (squares from 5), with the loads and stores of the registers around it;
// the other shapes go to limb_mul.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

namespace {

// r := limb_count 64-bit limbs of the product in out (the value fits in 70
// limbs), every limb above it and the sign word zeroed, count normalised.
inline void store_product(wnum* r, const uint64_t* out, int limb_count) {
  int top = 2 * limb_count;
  if (top > wn_max_limbs) top = wn_max_limbs;
  for (int i = 0; i < top / 2; ++i) wn_store64(r, i, out[i]);
  wn_zero_words(&r->w[top + 1], wn_sign_word - top);
  wn_recount(r, top);
}

// The fixed-size routines, each a function of its own so that every size is
// straight-line code with a small frame. A product of 36 64-bit limbs (two
// 35-limb operands) has its top one zero, since the product fits in 70
// limbs: it is not stored.
template <int LA, int LB>
[[gnu::noinline]] void mul_fixed(wnum* r, const wnum* a, const wnum* b) {
  constexpr int stored = LA + LB < wn_max_limbs / 2 ? LA + LB : wn_max_limbs / 2;
  uint64_t A[LA], B[LB];
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < LA; ++i) A[i] = wn_load64(a, i);
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < LB; ++i) B[i] = wn_load64(b, i);
  // The operands are in locals before the first store, so r may be a or b.
  const uint64_t top = limb_columns(
      [r](int k, uint64_t v) {
        if (k < stored) wn_store64(r, k, v);
      },
      A, LA, B, LB, 0, LA + LB - 1);
  if (LA + LB - 1 < stored) wn_store64(r, LA + LB - 1, top);
  wn_zero_words(&r->w[2 * stored + 1], wn_sign_word - 2 * stored);
  wn_recount(r, 2 * stored);
}

template <int L>
[[gnu::noinline]] void sqr_fixed(wnum* r, const wnum* a) {
  uint64_t A[L], out[2 * L];
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < L; ++i) A[i] = wn_load64(a, i);
  limb_sqr_columns(out, A, L);
  constexpr int stored = 2 * L < wn_max_limbs / 2 ? 2 * L : wn_max_limbs / 2;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < stored; ++i) wn_store64(r, i, out[i]);
  wn_zero_words(&r->w[2 * stored + 1], wn_sign_word - 2 * stored);
  wn_recount(r, 2 * stored);
}

using mul_kernel = void (*)(wnum*, const wnum*, const wnum*);
using sqr_kernel = void (*)(wnum*, const wnum*);

// Indexed by the size in 64-bit limbs, 1..18 (squares from 5): every size
// up to 35 limbs, the longest operands of a product in a register.
constexpr int fixed_sizes = 18;
constexpr mul_kernel mul_square_sizes[fixed_sizes + 1] = {
    nullptr,          mul_fixed<1, 1>,   mul_fixed<2, 2>,   mul_fixed<3, 3>,   mul_fixed<4, 4>,
    mul_fixed<5, 5>,   mul_fixed<6, 6>,   mul_fixed<7, 7>,   mul_fixed<8, 8>,   mul_fixed<9, 9>,
    mul_fixed<10, 10>, mul_fixed<11, 11>, mul_fixed<12, 12>, mul_fixed<13, 13>, mul_fixed<14, 14>,
    mul_fixed<15, 15>, mul_fixed<16, 16>, mul_fixed<17, 17>, mul_fixed<18, 18>};
constexpr sqr_kernel sqr_sizes[fixed_sizes + 1] = {
    nullptr,       nullptr,       nullptr,       nullptr,       nullptr,       sqr_fixed<5>,
    sqr_fixed<6>,  sqr_fixed<7>,  sqr_fixed<8>,  sqr_fixed<9>,  sqr_fixed<10>, sqr_fixed<11>,
    sqr_fixed<12>, sqr_fixed<13>, sqr_fixed<14>, sqr_fixed<15>, sqr_fixed<16>, sqr_fixed<17>,
    sqr_fixed<18>};

int limbs_within(const wnum* x, int most) {
  const int n = wn_count(x);
  return wn_pairs(n < most ? n : most);
}

// r := a * b for a of la and b of lb 64-bit limbs (1 .. 35 each), the
// product cut to the register's 70 limbs (it fits there). Equal sizes and
// 8 x 16 take the unrolled kernels, squares (a == b) their own.
LIMBS_INLINE void product(wnum* r, const wnum* a, int la, const wnum* b, int lb) {
  if (la == lb && la <= fixed_sizes) {
    // Up to four limbs the doubling and diagonal passes of the squaring
    // cost more than the multiplications they save.
    if (a == b && la > 4) return sqr_sizes[la](r, a);
    return mul_square_sizes[la](r, a, b);
  }
  if (la == 8 && lb == 16) return mul_fixed<8, 16>(r, a, b);
  if (la == 16 && lb == 8) return mul_fixed<16, 8>(r, a, b);
  uint64_t A[wn_max_limbs / 2], B[wn_max_limbs / 2], out[wn_max_limbs + 2];
  for (int i = 0; i < la; ++i) A[i] = wn_load64(a, i);
  for (int i = 0; i < lb; ++i) B[i] = wn_load64(b, i);
  limb_mul(reinterpret_cast<uint8_t*>(out), A, la, B, lb);
  store_product(r, out, la + lb);
}

}  // namespace

void wn_mul(wnum* r, const wnum* a, const wnum* b) {
  const int la = wn_pairs(wn_count(a)), lb = wn_pairs(wn_count(b));
  product(r, a, la, b, lb);
}

// The limbs above an operand's count are zero, so the product of the limbs
// in use equals the product over all 16 (or 32) limbs; the kernels take only
// the 64-bit limbs in use, so that short operands cost less.
void wn_mul16(wnum* r, const wnum* a, const wnum* b) {
  const int la = limbs_within(a, 16), lb = limbs_within(b, 16);
  product(r, a, la, b, lb);
}

void wn_mul16x32(wnum* r, const wnum* a, const wnum* b) {
  const int la = limbs_within(a, 16), lb = limbs_within(b, 32);
  product(r, a, la, b, lb);
}

void wn_sqr16(wnum* r, const wnum* a) {
  const int la = limbs_within(a, 16);
  product(r, a, la, a, la);
}
