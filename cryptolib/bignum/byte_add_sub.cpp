// Byte-form addition and subtraction, unsigned and signed.
//
// The sums and differences are formed on 64-bit limbs; only the bytes of the
// value (and the carry byte above it) are written back, so the rest of the
// register, the sign byte included, stays as it was.
#include "cryptolib/bignum/byte_limbs.h"

void bn_add(bnum* a, const bnum* b) {
  int la = a->b[0];
  int lb = b->b[0];
  int len = la > lb ? la : lb;
  int n = (len + 8) / 8;  // room for the carry byte
  bl_u64 x[bl_max_limbs], y[bl_max_limbs];
  bl_load(x, a->b + 1, la, n);
  bl_load(y, b->b + 1, lb, n);
  limb_add_n(x, x, y, n);  // the carry byte is in the top limb
  // The sum has len or len + 1 bytes; byte len + 1 lies in the zero tail.
  int top = len + 1 <= 255 ? len + 1 : 255;
  bl_store(a->b + 1, x, top);
  a->b[0] = uint8_t(a->b[top] != 0 ? top : len);
}

void bn_sub(bnum* a, const bnum* b, int& flag) {
  if (bn_cmp(a, b) < 0) {
    flag = 1;
    return;
  }
  int la = a->b[0];
  int lb = b->b[0];
  int n = (la + 7) / 8;
  bl_u64 x[bl_max_limbs], y[bl_max_limbs];
  bl_load(x, a->b + 1, la, n);
  bl_load(y, b->b + 1, lb, n);
  limb_sub_n(x, x, y, n);  // a >= b: no borrow out
  bl_store(a->b + 1, x, la);
  a->b[0] = uint8_t(bl_top_byte(a, la));
  flag = 0;
}

void bn_sub2(bnum* x, int& flag) {
  int len = x->b[0];
  int n = (len + 7) / 8;
  bl_u64 v[bl_max_limbs];
  bl_load(v, x->b + 1, len, n);
  bl_u64 borrow = 2;
  for (int i = 0; i < n && borrow; ++i) {
    bl_u64 d = v[i] - borrow;
    borrow = d > v[i];
    v[i] = d;
  }
  if (borrow) {
    // x < 2: left as it was.
    flag = 1;
    return;
  }
  bl_store(x->b + 1, v, len);
  x->b[0] = uint8_t(bl_top_byte(x, len));
  flag = 0;
}

void bn_absdiff(bnum* r, const bnum* a, const bnum* b) {
  int flag;
  if (bn_cmp(a, b) > 0) {
    bn_copy(r, a);
    bn_sub(r, b, flag);
  } else {
    bn_copy(r, b);
    bn_sub(r, a, flag);
  }
}

void bn_ssub(bnum* a, const bnum* b) {
  if (a->b[255] != b->b[255]) {
    bn_add(a, b);
    return;
  }
  int flag;
  bn_sub(a, b, flag);
  if (flag == 0) return;
  // |a| < |b|: the result is -(|b| - |a|) relative to a's sign.
  uint8_t sign = uint8_t(1 - a->b[255]);
  bnum t;
  bn_copy(&t, a);
  bn_copy(a, b);
  bn_sub(a, &t, flag);
  a->b[255] = sign;
}
