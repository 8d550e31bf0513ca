// Word-form greatest common divisor by Euclid's algorithm.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"
#include "cryptolib/machine/machine.h"

static bool is_zero(const wnum* x) { return wn_count(x) <= 1 && x->w[1] == 0; }

void wn_gcd(wnum* r, const wnum* a, const wnum* b) {
  wn_check(a);
  wn_check(b);
  wnum t1, t2;
  t1 = *a;
  t2 = *b;
  for (;;) {
    wn_copy(r, &t1);
    wn_mod(r, &t2);
    if (is_zero(r)) {
      wn_copy(r, &t2);
      break;
    }
    wn_copy(&t1, &t2);
    wn_copy(&t2, r);
  }
  // The operands are often secret (candidate primes, key factors).
  secure_wipe(&t1, sizeof t1);
  secure_wipe(&t2, sizeof t2);
}
