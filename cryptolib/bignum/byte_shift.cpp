// Byte-form shifts by bits and by whole bytes.
//
// Bit shifts run on 64-bit limbs and write back only the value bytes (plus
// the bytes a left shift grows into), never the sign byte.
#include "cryptolib/bignum/byte_limbs.h"

namespace {
// Longest value a shift may leave: byte 255 stays the sign byte.
constexpr int bn_shift_top = 254;
}  // namespace

void bn_shl(bnum* x, int n) {
  if (n <= 0) return;
  int len = x->b[0];
  if (n > 8 * bn_shift_top) n = 8 * bn_shift_top;  // beyond the register
  int limbs = n / 64;
  int bits = n % 64;
  int src = (len + 7) / 8;
  bl_u64 v[2 * bl_max_limbs + 1];
  bl_zero(v, 8 * size_t(limbs));
  bl_load(v + limbs, x->b + 1, len, src + 1);
  if (bits) bl_shl_bits(v + limbs, src, bits);
  int grown = len + (n + 7) / 8;
  if (grown > bn_shift_top) grown = bn_shift_top;
  bl_store(x->b + 1, v, grown);
  x->b[0] = uint8_t(bl_top_byte(x, grown));
}

void bn_shr(bnum* x, int n) {
  if (n <= 0) return;
  int len = x->b[0];
  int src = (len + 7) / 8;
  bl_u64 v[bl_max_limbs];
  bl_load(v, x->b + 1, len, src);
  int limbs = n / 64;
  int bits = n % 64;
  if (limbs >= src) {
    for (int i = 0; i < src; ++i) v[i] = 0;
  } else {
    for (int i = 0; i < src - limbs; ++i) v[i] = v[i + limbs];
    for (int i = src - limbs; i < src; ++i) v[i] = 0;
    if (bits) bl_shr_bits(v, src - limbs, bits);
  }
  bl_store(x->b + 1, v, len);
  x->b[0] = uint8_t(bl_top_byte(x, len));
}

void bn_shift_bytes(bnum* x, int n) {
  int len = x->b[0];
  if (n > 0) {
    if (len + n > bn_shift_top) n = bn_shift_top - len;
    if (n <= 0) return;
    if (len == 1 && x->b[1] == 0) return;  // zero stays in normal form
    std::memmove(x->b + 1 + n, x->b + 1, size_t(len));
    std::memset(x->b + 1, 0, size_t(n));
    x->b[0] = uint8_t(len + n);
    return;
  }
  int k = -n;
  if (k > 253 || k > len) k = len;
  if (k == 0) return;
  std::memmove(x->b + 1, x->b + 1 + k, size_t(len - k));
  std::memset(x->b + 1 + len - k, 0, size_t(k));
  x->b[0] = uint8_t(len - k > 0 ? len - k : 1);
}
