// Signed word-form operations: magnitudes with the sign in limb 71.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

// Equal signs add the magnitudes; otherwise the smaller is taken from the larger, whose sign wins.
// Equal magnitudes give zero with b's sign.
void wn_sadd(wnum* a, const wnum* b) {
  uint32_t sign = a->w[wn_sign_word];
  int flag;
  if (a->w[wn_sign_word] == b->w[wn_sign_word]) {
    wn_add(a, b);
  } else if (wn_cmp(a, b) > 0) {
    wn_sub(a, b, flag);
  } else {
    sign = b->w[wn_sign_word];
    wnum t;
    t = *b;
    wn_sub(&t, a, flag);
    wn_copy(a, &t);
  }
  a->w[wn_sign_word] = sign;
}

void wn_ssub(wnum* a, const wnum* b) {
  if (a->w[wn_sign_word] != b->w[wn_sign_word]) {
    wn_add(a, b);
    return;
  }
  int flag;
  wn_sub(a, b, flag);
  // Here |a| < |b|, and the retry computes |b| - |a|, so it relies on wn_sub having left a's
  // magnitude intact: 3 - 5 becomes 2 with the sign flipped.
  if (flag == 1) {
    const uint32_t sign = 1 - a->w[wn_sign_word];
    wnum t;
    t = *a;
    *a = *b;
    wn_sub(a, &t, flag);
    a->w[wn_sign_word] = sign;
  }
}

void wn_smul(wnum* a, const wnum* b) {
  wnum t;
  wn_mul(&t, a, b);
  t.w[wn_sign_word] = a->w[wn_sign_word] != b->w[wn_sign_word] ? 1 : 0;
  *a = t;
}

void wn_shl1_signed(wnum* x) {
  // At 70 limbs wn_shl adds the outgoing bit into limb 71, the sign word.
  const uint32_t sign = x->w[wn_sign_word];
  wn_shl(x, 1);
  x->w[wn_sign_word] = sign;
}
