// Byte-form greatest common divisor by Euclid's algorithm.
#include "cryptolib/bignum/byte_limbs.h"

void bn_gcd(bnum* r, const bnum* a, const bnum* b) {
  bnum t1, t2, t;
  bn_copy(&t1, a);
  bn_copy(&t2, b);
  // The remainder without bn_mod's limit on the dividend's length: with it,
  // an operand beyond 250 bytes would never be reduced and the loop would
  // swap the pair for ever. The pair moves by whole-register copies, not by
  // bn_copy32: a value of 255 bytes has its top byte in byte 255, which
  // bn_copy32 keeps from the destination; the whole copy also leaves the
  // result's sign byte 0 below 255 bytes.
  for (;;) {
    bn_copy(&t, &t1);
    bn_mod_unbounded(&t, &t2);
    if (t.b[0] == 1 && t.b[1] == 0) break;
    bn_copy(&t1, &t2);
    bn_copy(&t2, &t);
  }
  bn_copy(r, &t2);
}
