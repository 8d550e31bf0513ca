// Byte-form products of fixed sizes: 8x8, 8x16 and 9x9 words and the 8- and
// 9-word squares, fully unrolled by columns.
//
// Each reads exactly the words its name states (bytes 1..32, 1..36 or 1..64
// of the register) whatever the operands' lengths, and writes the product at
// its full width before normalising, as the general product would.
#include "cryptolib/bignum/byte_limbs.h"

namespace {
// Stores the product limbs p at their full width `bytes` into r, the rest of
// the register zeroed, and normalises from the top.
inline void bn_store_product(bnum* r, const bl_u64* p, int bytes) {
  std::memset(r->b + 1, 0, 255);
  bl_store(r->b + 1, p, bytes);
  r->b[0] = uint8_t(bl_top_byte(r, bytes));
}
}  // namespace

void bn_mul8(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[4], y[4], p[8];
  bl_load(x, a->b + 1, 32);
  bl_load(y, b->b + 1, 32);
  bl_mul_columns<4, 4>(p, x, y);
  bn_store_product(r, p, 64);
}

void bn_mul8x16(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[4], y[8], p[12];
  bl_load(x, a->b + 1, 32);
  bl_load(y, b->b + 1, 64);
  bl_mul_columns<4, 8>(p, x, y);
  bn_store_product(r, p, 96);
}

void bn_sqr8(bnum* r, const bnum* a) {
  bl_u64 x[4], p[8];
  bl_load(x, a->b + 1, 32);
  bl_sqr_columns<4>(p, x);
  bn_store_product(r, p, 64);
}

void bn_mul9(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[5], y[5], p[10];
  bl_load(x, a->b + 1, 36);
  bl_load(y, b->b + 1, 36);
  bl_mul_columns<5, 5>(p, x, y);
  bn_store_product(r, p, 72);
}

void bn_sqr9(bnum* r, const bnum* a) {
  bl_u64 x[5], p[10];
  bl_load(x, a->b + 1, 36);
  bl_sqr_columns<5>(p, x);
  bn_store_product(r, p, 72);
}
