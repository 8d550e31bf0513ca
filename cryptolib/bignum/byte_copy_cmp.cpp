// Byte-form copies and comparison.
#include "cryptolib/bignum/byte_limbs.h"

void bn_copy(bnum* dst, const bnum* src) {
  int len = src->b[0];
  if (len == 255) {
    if (dst != src) bl_copy(dst, src, sizeof(bnum));
    return;
  }
  // The value is moved in 16-bit units, so an odd length carries byte L+1 of
  // the source (zero in a valid register) along; everything above is zeroed.
  int moved = 1 + 2 * ((len + 1) / 2);
  if (dst != src) bl_copy(dst, src, size_t(moved));
  bl_zero(dst->b + moved, size_t(256 - moved));
}

void bn_copy32(bnum* dst, const bnum* src) {
  if (dst == src) return;
  int words = (src->b[0] + 3) / 4;
  if (words >= 63) {
    bl_copy(dst, src, 255);
    return;
  }
  int old_words = (dst->b[0] + 3) / 4;
  dst->b[255] = src->b[255];
  bl_copy(dst->b, src->b, size_t(1 + 4 * words));
  if (old_words > words) {
    // The destination's old words above the new value; never the sign byte.
    int end = 4 * old_words < 254 ? 4 * old_words : 254;
    bl_zero(dst->b + 1 + 4 * words, size_t(end - 4 * words));
  }
}

int16_t bn_cmp(const bnum* a, const bnum* b) {
  int len = a->b[0];
  if (len != b->b[0]) return len > b->b[0] ? 1 : -1;
  // From the top, eight bytes at a time while whole chunks remain.
  int i = len;
  while (i >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a->b + i - 7, 8);
    std::memcpy(&y, b->b + i - 7, 8);
    if (x != y) return x > y ? 1 : -1;
    i -= 8;
  }
  for (; i >= 1; --i) {
    if (a->b[i] != b->b[i]) return a->b[i] > b->b[i] ? 1 : -1;
  }
  return 0;
}
