// Byte-form schoolbook multiplication and the word-quotient multiplier.
#include <array>
#include <utility>

#include "cryptolib/bignum/byte_limbs.h"

namespace {

// r := a * b for operands of NA and NB limbs, the product unrolled and
// written straight into r; `len` is the length to normalise from. The
// operands are loaded as whole limbs and a top limb that holds only one word
// is cut back to it, so exactly the words of each operand count.
template <int NA, int NB>
void bn_mul_small(bnum* r, const bnum* a, const bnum* b, int len) {
  bl_u64 x[NA], y[NB];
  bl_load_fixed<8 * NA>(x, a->b + 1);
  bl_load_fixed<8 * NB>(y, b->b + 1);
  if (((a->b[0] + 3) / 4) & 1) x[NA - 1] &= 0xFFFFFFFFu;
  if (((b->b[0] + 3) / 4) & 1) y[NB - 1] &= 0xFFFFFFFFu;
  limb_mul_columns(r->b + 1, x, NA, y, NB);
  bl_zero_tail(r, 1 + 8 * (NA + NB));
  r->b[0] = uint8_t(bl_top_byte(r, len));
}

using bn_mul_routine = void (*)(bnum*, const bnum*, const bnum*, int);

template <size_t... I>
constexpr std::array<bn_mul_routine, sizeof...(I)> bn_mul_table_of(std::index_sequence<I...>) {
  return {&bn_mul_small<int(I / bl_unrolled_limbs) + 1, int(I % bl_unrolled_limbs) + 1>...};
}
// bn_mul_table[na-1][nb-1] multiplies na by nb limbs.
constexpr auto bn_mul_table = bn_mul_table_of(std::make_index_sequence<bl_unrolled_limbs * bl_unrolled_limbs>{});

}  // namespace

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
  if (na <= bl_unrolled_limbs && nb <= bl_unrolled_limbs) {
    bn_mul_table[size_t((na - 1) * bl_unrolled_limbs + (nb - 1))](r, a, b, len);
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
