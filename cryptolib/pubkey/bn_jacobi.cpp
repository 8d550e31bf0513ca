// Byte-form Jacobi symbol by the binary method.
//
// (2/b) = -1 exactly when b = 3 or 5 (mod 8), and reciprocity flips the sign
// when a = b = 3 (mod 4). No final test of b follows the loop, so operands
// with a common factor still yield +1 or -1; the case selection of the LUC
// private operation depends on that.
#include <bit>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

bool is_zero(const bnum* x) { return x->b[0] <= 1 && x->b[1] == 0; }

// Trailing zero bits of a non-zero value.
int trailing_zero_bits(const bnum* x) {
  int bytes = 0;
  while (x->b[1 + bytes] == 0) ++bytes;
  return 8 * bytes + std::countr_zero(static_cast<unsigned>(x->b[1 + bytes]));
}

}  // namespace

int bn_jacobi(const bnum* a_in, const bnum* b_in) {
  bnum a, b, t;
  bn_copy(&a, a_in);
  bn_normalize(&a);
  bn_copy(&b, b_in);
  bn_normalize(&b);
  bn_copy(&t, &bn_const_zero);
  int s = 1;
  while (!is_zero(&a)) {
    if ((a.b[1] & 1) == 0) {
      // All factors of two at once: each flips the sign when b = 3, 5 (mod 8).
      const int k = trailing_zero_bits(&a);
      if (k >= 8) bn_shift_bytes(&a, -(k / 8));
      if (k % 8 != 0) bn_shr(&a, k % 8);
      const unsigned b8 = b.b[1] & 7u;
      if ((k & 1) && (b8 == 3 || b8 == 5)) s = -s;
    } else {
      if ((a.b[1] & 3) == 3 && (b.b[1] & 3) == 3) s = -s;
      bn_copy32(&t, &b);
      bn_mod(&t, &a);
      bn_copy32(&b, &a);
      bn_copy32(&a, &t);
    }
  }
  wipe_value(&a);
  wipe_value(&b);
  wipe_value(&t);
  return s;
}
