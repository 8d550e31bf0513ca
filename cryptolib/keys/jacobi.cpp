// The Jacobi symbol by the binary method, on word-form registers.
//
// (2/b) = -1 exactly when b = 3 or 5 (mod 8), and reciprocity flips the sign
// when a = b = 3 (mod 4). No final test of b follows the loop, so operands
// with a common factor still yield +1 or -1.
#include <bit>
#include <cstring>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"

namespace {

using u128 = unsigned __int128;

int count_of(const wnum* x) { return static_cast<int>(x->w[0] & 0xFFFFu); }

bool is_zero(const wnum* x) { return count_of(x) <= 1 && x->w[1] == 0; }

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

u128 load128(const wnum* x) {
  u128 v = 0;
  for (int i = count_of(x); i >= 1; --i) v = (v << 32) | x->w[i];
  return v;
}

// x := x / 2^k for the k trailing zero bits of the non-zero x; returns k.
int strip_twos(wnum* x) {
  const int n = count_of(x);
  int words = 0;
  while (x->w[1 + words] == 0) ++words;
  const int bits = std::countr_zero(x->w[1 + words]);
  const int m = n - words;
  for (int i = 1; i <= m; ++i) {
    const uint64_t pair = x->w[i + words] | (i < m ? uint64_t{x->w[i + words + 1]} << 32 : 0);
    x->w[i] = static_cast<uint32_t>(pair >> bits);
  }
  for (int i = m + 1; i <= n; ++i) x->w[i] = 0;
  int top = m;
  while (top > 1 && x->w[top] == 0) --top;
  x->w[0] = static_cast<uint32_t>(top);
  return 32 * words + bits;
}

// (A/B) with A, B, T work registers of the caller (A and B hold the
// operands in normal form, T a zero of count 1; all have zero tails).
int jacobi(wnum* A, wnum* B, wnum* T) {
  int s = 1;
  while (!is_zero(A)) {
    if (count_of(A) <= 4 && count_of(B) <= 4) {
      s = jacobi_native(load128(A), load128(B), s);
      break;
    }
    if ((A->w[1] & 1) == 0) {
      // All factors of two at once: each flips the sign when B = 3, 5 (mod 8).
      const int k = strip_twos(A);
      const uint32_t b8 = B->w[1] & 7;
      if ((k & 1) && (b8 == 3 || b8 == 5)) s = -s;
    } else {
      if ((A->w[1] & 3) == 3 && (B->w[1] & 3) == 3) s = -s;
      wn_copy(T, B);
      wn_mod(T, A);
      wn_copy(B, A);
      wn_copy(A, T);
    }
  }
  return s;
}

// The operand in a work register: count and limbs, zero above, sign word 0.
void load_operand(wnum* work, const wnum* x) {
  std::memset(work, 0, sizeof *work);
  const int n = count_of(x);
  work->w[0] = static_cast<uint32_t>(n);
  std::memcpy(work->w + 1, x->w + 1, sizeof(uint32_t) * static_cast<size_t>(n));
}

}  // namespace

int16_t wn_jacobi(const wnum* a, const wnum* b) {
  wnum* A = static_cast<wnum*>(wn_alloc(sizeof(wnum), keys_alloc_jacobi_first));
  wnum* B = static_cast<wnum*>(wn_alloc(sizeof(wnum), keys_alloc_jacobi));
  wnum* T = static_cast<wnum*>(wn_alloc(sizeof(wnum), keys_alloc_jacobi));
  load_operand(A, a);
  load_operand(B, b);
  T->w[0] = 1;  // zero: the block comes zero-filled
  const int s = jacobi(A, B, T);
  for (wnum* x : {A, B, T}) secure_wipe(x, sizeof *x);
  lib_free(T);
  lib_free(B);
  lib_free(A);
  return static_cast<int16_t>(s);
}

int bn_jacobi(const bnum* a, const bnum* b) {
  // wn_normalize strips what top zero bytes of an unnormalised operand leave.
  wnum A{}, B{}, T{};
  wn_from_bn(&A, a);
  wn_from_bn(&B, b);
  wn_normalize(&A);
  wn_normalize(&B);
  T.w[0] = 1;
  const int s = jacobi(&A, &B, &T);
  for (wnum* x : {&A, &B, &T}) secure_wipe(x, sizeof *x);
  return s;
}
