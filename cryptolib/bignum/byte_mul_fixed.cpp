// Byte-form products of fixed sizes: 8x8, 8x16 and 9x9 words and the 8- and
// 9-word squares, fully unrolled by columns.
//
// The squares run the product routine on the operand twice: on 64-bit limbs
// at these sizes the doubled cross products save fewer cycles than their
// shifting and extra carries cost.
//
// Each reads exactly the words its name states (bytes 1..32, 1..36 or 1..64
// of the register) whatever the operands' lengths, and writes the product at
// its full width before normalising, as the general product would.
#include "cryptolib/bignum/byte_limbs.h"

namespace {
// The product is already at r's bytes 1..`bytes`: clears the rest and
// normalises from the top.
template <int bytes>
inline void bn_finish_product(bnum* r) {
  bl_zero_tail(r, 1 + bytes);
  r->b[0] = uint8_t(bl_top_byte(r, bytes));
}
}  // namespace

void bn_mul8(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[4], y[4];
  bl_load_fixed<32>(x, a->b + 1);
  bl_load_fixed<32>(y, b->b + 1);
  limb_mul_columns(r->b + 1, x, 4, y, 4);
  bn_finish_product<64>(r);
}

void bn_mul8x16(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[4], y[8];
  bl_load_fixed<32>(x, a->b + 1);
  bl_load_fixed<64>(y, b->b + 1);
  limb_mul_columns(r->b + 1, x, 4, y, 8);
  bn_finish_product<96>(r);
}

void bn_sqr8(bnum* r, const bnum* a) {
  bl_u64 x[4];
  bl_load_fixed<32>(x, a->b + 1);
  limb_mul_columns(r->b + 1, x, 4, x, 4);
  bn_finish_product<64>(r);
}

void bn_mul9(bnum* r, const bnum* a, const bnum* b) {
  bl_u64 x[5], y[5];
  bl_load_fixed<36>(x, a->b + 1);
  bl_load_fixed<36>(y, b->b + 1);
  limb_mul_columns(r->b + 1, x, 5, y, 5);
  bn_finish_product<72>(r);
}

void bn_sqr9(bnum* r, const bnum* a) {
  bl_u64 x[5];
  bl_load_fixed<36>(x, a->b + 1);
  limb_mul_columns(r->b + 1, x, 5, x, 5);
  bn_finish_product<72>(r);
}
