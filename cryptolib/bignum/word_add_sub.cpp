// Word-form copy, comparison, addition and subtraction.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

void wn_copy(wnum* dst, const wnum* src) {
  if (dst == src) return;
  const int old = wn_count(dst);
  const int n = wn_count(src);
  dst->w[0] = src->w[0];
  wn_copy_words(&dst->w[1], &src->w[1], n);
  // Limbs of the old, longer value are cleared because wn_add takes the limbs above a's count to
  // be zero.
  if (old > n) wn_zero_words(&dst->w[n + 1], (old < wn_max_limbs ? old : wn_max_limbs) - n);
}

int16_t wn_cmp(const wnum* a, const wnum* b) {
  const int na = wn_count(a), nb = wn_count(b);
  // Unequal counts settle the order without reading a limb, so both operands must be normalised: a
  // leading zero limb would make the smaller value compare greater.
  if (na != nb) return na > nb ? 1 : -1;
  for (int i = na; i >= 1; --i) {
    if (a->w[i] != b->w[i]) return a->w[i] > b->w[i] ? 1 : -1;
  }
  return 0;
}

void wn_add(wnum* a, const wnum* b) {
  const int nb = wn_count(b);
  int n = wn_count(a);
  if (nb > n) n = nb;
  uint64_t carry = 0;
  int i = 1;
  for (; i <= nb; ++i) {
    carry += static_cast<uint64_t>(a->w[i]) + b->w[i];
    a->w[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  // The sum fits in 70 limbs, so a carry never reaches the sign word.
  for (; carry != 0 && i <= wn_max_limbs; ++i) {
    carry += a->w[i];
    a->w[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  // A carry out of the top limb lengthens the result: 0xFFFFFFFF + 1 leaves limb 1 zero and limb 2
  // one, so n goes from 1 to 2.
  if (n < wn_max_limbs && a->w[n + 1] != 0) ++n;
  a->w[0] = static_cast<uint32_t>(n);
}

// a := a - b for a >= b; a's count is the upper bound of the result.
static void wn_sub_magnitude(wnum* a, const wnum* b) {
  const int na = wn_count(a), nb = wn_count(b);
  uint64_t borrow = 0;
  int i = 1;
  for (; i <= nb; ++i) {
    uint64_t d = static_cast<uint64_t>(a->w[i]) - b->w[i] - borrow;
    a->w[i] = static_cast<uint32_t>(d);
    // A negative difference wraps modulo 2^64 and sets bit 63; a non-negative one stays below
    // 2^32.
    borrow = d >> 63;
  }
  for (; borrow != 0 && i <= na; ++i) {
    borrow = a->w[i] == 0;
    a->w[i] -= 1;
  }
  wn_recount(a, na);
}

void wn_sub(wnum* a, const wnum* b, int& flag) {
  // On a < b, a is left unchanged and only flag reports it.
  if (wn_cmp(a, b) < 0) {
    flag = 1;
    return;
  }
  wn_sub_magnitude(a, b);
  flag = 0;
}

void wn_sub2(wnum* x, int& flag) {
  if (wn_count(x) <= 1 && x->w[1] < 2) {
    flag = 1;
    return;
  }
  const int n = wn_count(x);
  uint32_t old = x->w[1];
  x->w[1] = old - 2;
  // Limb 1 borrowed only if it was below 2; zero limbs pass the borrow on. Limbs {1, 5} become
  // {0xFFFFFFFF, 4}.
  for (int i = 2; old < 2 && i <= n; ++i) {
    old = x->w[i];
    x->w[i] = old - 1;
    if (old != 0) break;
  }
  wn_recount(x, n);
  flag = 0;
}
