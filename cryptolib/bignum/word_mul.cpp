// Word-form general multiplication, on the limb layer's column products.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

void wn_product(wnum* r, const wnum* a, int la, const wnum* b, int lb) {
  // The operands are copied out first, so r may be one of them.
  uint64_t A[wn_max_limbs / 2], B[wn_max_limbs / 2], out[wn_max_limbs + 2];
  for (int i = 0; i < la; ++i) A[i] = wn_load64(a, i);
  for (int i = 0; i < lb; ++i) B[i] = wn_load64(b, i);
  const int n = la + lb;
  // The top limb of a product of two 35-limb operands is zero, since the
  // product fits in 70 limbs: only 35 limbs are stored.
  const int stored = n < wn_max_limbs / 2 ? n : wn_max_limbs / 2;
  if (a == b && la == lb && limb_sqr_fixed(out, A, la)) {
    for (int i = 0; i < stored; ++i) wn_store64(r, i, out[i]);
  } else if (n <= wn_max_limbs / 2) {
    limb_mul(reinterpret_cast<uint8_t*>(&r->w[1]), A, la, B, lb);
  } else {
    limb_mul(reinterpret_cast<uint8_t*>(out), A, la, B, lb);
    for (int i = 0; i < stored; ++i) wn_store64(r, i, out[i]);
  }
  wn_zero_words(&r->w[2 * stored + 1], wn_sign_word - 2 * stored);
  wn_recount(r, 2 * stored);
}

void wn_mul(wnum* r, const wnum* a, const wnum* b) {
  const int la = wn_pairs(wn_count(a)), lb = wn_pairs(wn_count(b));
  wn_product(r, a, la, b, lb);
}
