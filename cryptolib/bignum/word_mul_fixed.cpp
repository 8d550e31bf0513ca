// Word-form products of operands of at most 16 and 32 limbs.
//
// The limbs above an operand's count are zero, so the product of the limbs
// in use equals the product over all 16 (or 32) limbs; the kernels take only
// the 64-bit limbs in use, so that short operands cost less.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

static int limbs_within(const wnum* x, int most) {
  const int n = wn_count(x);
  return wn_pairs(n < most ? n : most);
}

void wn_mul16(wnum* r, const wnum* a, const wnum* b) {
  const int la = limbs_within(a, 16), lb = limbs_within(b, 16);
  wn_product(r, a, la, b, lb);
}

void wn_mul16x32(wnum* r, const wnum* a, const wnum* b) {
  const int la = limbs_within(a, 16), lb = limbs_within(b, 32);
  wn_product(r, a, la, b, lb);
}

void wn_sqr16(wnum* r, const wnum* a) {
  const int la = limbs_within(a, 16);
  wn_product(r, a, la, a, la);
}
