// Number forms: the constant registers, the conversions between the byte and
// word forms, normalisation, bit length, and the register printers.
#include "cryptolib/bignum/byte_limbs.h"
#include "cryptolib/machine/lib_codes.h"
#include "cryptolib/machine/machine.h"

namespace {
constexpr bnum bn_constant(uint8_t value) {
  bnum x{};
  x.b[0] = 1;
  x.b[1] = value;
  return x;
}
constexpr wnum wn_constant(uint32_t value) {
  wnum x{};
  x.w[0] = 1;
  x.w[1] = value;
  return x;
}
// Limbs 1..70 hold the value; limb 71 is the sign word.
constexpr int wn_top_limb = 70;

// The count as the arithmetic reads it (low 16 bits of word 0), clamped to
// the limbs a register has, so that no loop runs past the register.
int wn_count(const wnum* x) {
  int n = x->w[0] & 0xFFFF;
  return n > wn_top_limb ? wn_top_limb : n;
}
}  // namespace

const bnum bn_const_zero = bn_constant(0);
const bnum bn_const_one = bn_constant(1);
const bnum bn_const_two = bn_constant(2);
const wnum wn_const_zero = wn_constant(0);
const wnum wn_const_one = wn_constant(1);

void bn_zero(bnum* x) {
  bl_zero(x->b, size_t(x->b[0]) + 1);
  x->b[0] = 1;
}

void bn_clear_tail(bnum* x) {
  int len = x->b[0];
  bl_zero(x->b + len + 1, size_t(255 - len));
}

void bn_normalize(bnum* x) {
  int len = x->b[0];
  while (len > 1 && x->b[len] == 0) --len;
  x->b[0] = uint8_t(len < 1 ? 1 : len);
}

uint16_t bn_bits(bnum* x) {
  bn_normalize(x);
  int len = x->b[0];
  uint8_t top = x->b[len];
  if (top == 0) return 0;
  return uint16_t(8 * (len - 1) + (32 - __builtin_clz(top)));
}

int bn_is_odd(uint8_t byte) { return byte & 1; }

void bn_set_u16(bnum* x, uint16_t w) {
  bl_copy(x, &bn_const_zero, sizeof(bnum));
  x->b[1] = uint8_t(w);
  x->b[2] = uint8_t(w >> 8);
  if (x->b[2] != 0) x->b[0] = 2;
}

void bn_print_hex(const bnum* x) {
  static const char digits[] = "0123456789ABCDEF";
  char text[2 * 255 + 1];
  int len = x->b[0];
  int k = 0;
  for (int i = len; i >= 1; --i) {
    uint8_t byte = x->b[i];
    if (i != len || (byte >> 4) != 0) text[k++] = digits[byte >> 4];
    text[k++] = digits[byte & 15];
  }
  text[k] = '\0';
  con_puts(text);
}

void wn_from_bn(wnum* w, const bnum* b) {
  int len = b->b[0];
  int n = (len + 3) / 4;
  w->w[0] = uint32_t(n);
  // Exactly the value bytes: the rest of each limb is the zero tail, and
  // byte 255 (a sign when L < 255) never becomes part of the value.
  bl_copy(&w->w[1], b->b + 1, size_t(len));
  bl_zero(reinterpret_cast<uint8_t*>(&w->w[1]) + len, size_t(4 * wn_top_limb - len));
}

void bn_from_wn(bnum* b, const wnum* w) {
  int k = w->w[0] & 0xFFFF;
  if (k > 63) k = 63;
  bl_copy(b->b + 1, &w->w[1], 4 * size_t(k));
  bl_zero(b->b + 1 + 4 * k, size_t(255 - 4 * k));
  int len = 4 * k;
  while (len > 1 && b->b[len] == 0) --len;
  b->b[0] = uint8_t(len < 1 ? 1 : len);
}

void wn_zero(wnum* x) {
  bl_zero(&x->w[1], 4 * size_t(wn_count(x)));
  x->w[0] = 1;
}

void wn_normalize(wnum* x) {
  int n = wn_count(x);
  while (n > 1 && x->w[n] == 0) --n;
  x->w[0] = uint32_t(n < 1 ? 1 : n);
}

void wn_copy_all(wnum* dst, const wnum* src) { std::memmove(dst, src, sizeof(wnum)); }

void wn_check(const wnum* x) {
  uint32_t n = x->w[0] & 0xFFF;
  if (n == 0) lib_fatal(lib_wn_length_zero);
  // 71 and 72 are refused too: their limb n+1 (or limb n) lies outside the
  // register.
  if (n > wn_top_limb) lib_fatal(lib_wn_length_too_large);
  if (x->w[n + 1] != 0) lib_fatal(lib_wn_tail_not_zero);
  if (x->w[n] == 0) lib_fatal(lib_wn_top_limb_zero);
}

uint16_t wn_bits(const wnum* x) {
  uint32_t n = x->w[0] & 0xFFF;
  if (n == 0 || n > wn_top_limb) return 0;
  uint32_t top = x->w[n];
  return uint16_t(32 * (n - 1) + (top ? 32 - __builtin_clz(top) : 0));
}

int wn_bit_next(const wnum* x, int16_t& i) {
  int index = i;
  i = int16_t(i - 1);
  if (index < 0 || index >= 32 * wn_top_limb) return 0;
  return (x->w[index / 32 + 1] >> (index % 32)) & 1;
}

void wn_dump(const wnum* x) {
  for (int i = wn_count(x); i >= 1; --i) con_printf("%04X%04X", x->w[i] >> 16, x->w[i] & 0xFFFF);
}
