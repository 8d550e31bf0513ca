// Word-form general multiplication.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_columns.h"

void wn_mul(wnum* r, const wnum* a, const wnum* b) {
  const int la = wn_pairs(wn_count(a)), lb = wn_pairs(wn_count(b));
  wn_product(r, a, la, b, lb);
}
