// Word-form Jacobi symbol.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"
#include "cryptolib/machine/machine.h"

static bool is_zero(const wnum* x) { return wn_count(x) <= 1 && x->w[1] == 0; }

int16_t wn_jacobi(const wnum* a, const wnum* b) {
  wnum* A = static_cast<wnum*>(wn_alloc(sizeof(wnum), 190));
  wnum* B = static_cast<wnum*>(wn_alloc(sizeof(wnum), 191));
  wnum* T = static_cast<wnum*>(wn_alloc(sizeof(wnum), 191));
  *A = *a;
  *B = *b;
  T->w[0] = 1;  // zero: the block comes zero-filled
  int16_t j = 1;
  // Reduces (A/B) by (2/B) = -1 for B = 3, 5 mod 8 and by quadratic
  // reciprocity, (A/B) = -(B/A) for A = B = 3 mod 4. A common factor ends the
  // loop with B = gcd(a, b) > 1 and j still +-1: the symbol is never 0.
  while (!is_zero(A)) {
    if ((A->w[1] & 1) == 0) {
      const uint32_t b8 = B->w[1] & 7;
      if (b8 == 3 || b8 == 5) j = static_cast<int16_t>(-j);
      wn_shr(A, 1);
    } else {
      if ((A->w[1] & 3) == 3 && (B->w[1] & 3) == 3) j = static_cast<int16_t>(-j);
      wn_copy(T, B);
      wn_mod(T, A);
      wn_copy(B, A);
      wn_copy(A, T);
    }
  }
  secure_wipe(A, sizeof(wnum));
  secure_wipe(B, sizeof(wnum));
  secure_wipe(T, sizeof(wnum));
  lib_free(T);
  lib_free(B);
  lib_free(A);
  return j;
}
