// Byte-form schoolbook multiplication and the word-quotient multiplier.
#include "cryptolib/bignum/byte_limbs.h"

void bn_mul(bnum* r, const bnum* a, const bnum* b) {
  const int la = a->b[0];
  const int lb = b->b[0];
  // The product has at most la + lb bytes; beyond 255 it cannot be held.
  const int len = la + lb < 255 ? la + lb : 255;
  // Whole 32-bit words of each operand, as the word view defines them.
  int wa = 4 * ((la + 3) / 4);
  int wb = 4 * ((lb + 3) / 4);
  const int na = (wa + 7) / 8;
  const int nb = (wb + 7) / 8;
  if (na <= limb_fixed_small && nb <= limb_fixed_small) {
    // Whole limbs, written straight into r; a top limb that holds only one
    // word is cut back to it, so exactly the words of each operand count.
    bl_u64 x[limb_fixed_small], y[limb_fixed_small];
    for (int i = 0; i < na; ++i) x[i] = bl_get(a->b + 1 + 8 * i);
    for (int i = 0; i < nb; ++i) y[i] = bl_get(b->b + 1 + 8 * i);
    if ((wa / 4) & 1) x[na - 1] &= 0xFFFFFFFFu;
    if ((wb / 4) & 1) y[nb - 1] &= 0xFFFFFFFFu;
    limb_mul_fixed(r->b + 1, x, na, y, nb);
    bl_zero_tail(r, 1 + 8 * (na + nb));
    r->b[0] = uint8_t(bl_top_byte(r, len));
    return;
  }
  if (wa > 252) wa = 255;
  if (wb > 252) wb = 255;
  bl_u64 x[bl_max_limbs], y[bl_max_limbs], p[2 * bl_max_limbs];
  bl_load(x, a->b + 1, wa, na);
  bl_load(y, b->b + 1, wb, nb);
  limb_mul(reinterpret_cast<uint8_t*>(p), x, na, y, nb);
  bl_store(r->b + 1, p, len);
  bl_zero_tail(r, 1 + len);
  r->b[0] = uint8_t(bl_top_byte(r, len));
}

void bn_mul_quot32(bnum* x, uint32_t& u, uint32_t& v) {
  uint32_t k = u / v;
  u = k;
  int len = x->b[0];
  int words = (len + 3) / 4;
  int n = (4 * words + 7) / 8;
  bl_u64 t[bl_max_limbs + 1];
  bl_load(t, x->b + 1, len, n + 1);
  bl_u64 carry = 0;
  for (int i = 0; i < n; ++i) {
    bl_u128 p = (bl_u128)t[i] * k + carry;
    t[i] = (bl_u64)p;
    carry = (bl_u64)(p >> 64);
  }
  t[n] = carry;
  // The carry word is word w(x); the product is normalised from byte L + 4.
  int top = len + 4 < 255 ? len + 4 : 255;
  int end = 4 * words + 4 < 255 ? 4 * words + 4 : 255;
  bl_store(x->b + 1, t, end);
  x->b[0] = uint8_t(bl_top_byte(x, top));
}
