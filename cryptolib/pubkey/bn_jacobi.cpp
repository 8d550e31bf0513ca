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

using u128 = unsigned __int128;

int ctz(u128 x) {
  const uint64_t low = static_cast<uint64_t>(x);
  return low ? std::countr_zero(low) : 64 + std::countr_zero(static_cast<uint64_t>(x >> 64));
}

// The same steps on native integers, for operands that fit in 128 bits: the
// last part of every run, where the register routines' fixed costs would
// dominate. Returns the final sign from the sign s accumulated so far.
int jacobi_native(u128 a, u128 b, int s) {
  while (a != 0) {
    if ((a & 1) == 0) {
      const int k = ctz(a);
      a >>= k;
      const unsigned b8 = static_cast<unsigned>(b & 7);
      if ((k & 1) && (b8 == 3 || b8 == 5)) s = -s;
    } else {
      if ((a & 3) == 3 && (b & 3) == 3) s = -s;
      const u128 t = (b >> 64) == 0 && (a >> 64) == 0
                         ? u128{static_cast<uint64_t>(b) % static_cast<uint64_t>(a)}
                         : b % a;
      b = a;
      a = t;
    }
  }
  return s;
}

u128 load128(const bnum* x) {
  u128 v = 0;
  for (int i = x->b[0]; i >= 1; --i) v = (v << 8) | x->b[i];
  return v;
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
    if (a.b[0] <= 16 && b.b[0] <= 16) {
      s = jacobi_native(load128(&a), load128(&b), s);
      break;
    }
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
