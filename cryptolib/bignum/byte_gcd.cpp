// Byte-form greatest common divisor by Euclid's algorithm.
#include "cryptolib/bignum/byte_limbs.h"

void bn_gcd(bnum* r, const bnum* a, const bnum* b) {
  bnum t1, t2, t;
  bn_copy(&t, &bn_const_zero);
  bn_copy(&t1, a);
  bn_copy(&t2, b);
  // The remainder without bn_mod's limit on the dividend's length: with it,
  // an operand beyond 250 bytes would never be reduced and the loop would
  // swap the pair for ever.
  for (;;) {
    bn_copy32(&t, &t1);
    bn_mod_unbounded(&t, &t2);
    if (t.b[0] == 1 && t.b[1] == 0) break;
    bn_copy32(&t1, &t2);
    bn_copy32(&t2, &t);
  }
  bn_copy(r, &t2);
}
