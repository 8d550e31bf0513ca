// Byte-form long division: remainder, quotient and remainder, and the
// pre-scaled divisor of the modular products.
//
// All of them reduce to one computation on 64-bit limbs, Knuth's Algorithm D
// (TAOCP vol. 2, 4.3.1) with the quotient digit estimated from three limbs
// by a precomputed reciprocal. The remainder and the quotient are unique, so
// the values, lengths and zero tails equal those of the byte-scaled 32-bit
// digit loop the byte form is specified with; the early returns are taken
// exactly where that loop takes them.
//
// Scaling: the divisor's top limb needs bit 63 set. A shift by whole bytes is
// done for free by loading both operands that many bytes higher in their limb
// arrays; only the rest (0..7 bits) is a real shift. A divisor prepared by
// bn_normalize_divisor has its top bit set in a whole number of 32-bit words,
// so it needs at most the free 4-byte offset and no shift at all.
#include "cryptolib/bignum/byte_limbs.h"

namespace {

// Static scratch of the byte-form division; the routines are not reentrant.
// `recip_*` keeps the last 3/2 reciprocal with the two divisor limbs it was
// computed from: a modular exponentiation reduces by one divisor thousands of
// times, and the reciprocal is a function of exactly these two limbs.
struct BnDivisionScratch {
  bl_u64 divisor[bl_max_limbs + 1];
  bl_u64 dividend[bl_max_limbs + 1];
  bl_u64 quotient[bl_max_limbs + 1];
  bl_u64 recip_d1 = 0;  // 0: nothing cached (a scaled top limb is never 0)
  bl_u64 recip_d0 = 0;
  bl_u64 recip = 0;
};
BnDivisionScratch bn_division;

bl_u64 bn_division_reciprocal(bl_u64 d1, bl_u64 d0) {
  BnDivisionScratch& s = bn_division;
  if (s.recip_d1 != d1 || s.recip_d0 != d0) {
    s.recip = bl_reciprocal_3by2(d1, d0);
    s.recip_d1 = d1;
    s.recip_d0 = d0;
  }
  return s.recip;
}

bool bn_is_zero(const bnum* x) { return x->b[0] <= 1 && x->b[1] == 0; }

// x := 0 as the divisions do it: L = 1 and bytes 1..255 cleared.
void bn_clear(bnum* x) {
  x->b[0] = 1;
  std::memset(x->b + 1, 0, 255);
}

// The early tests shared by every division, after any zero or length test:
// true when the division is finished (x < m left as is, x = m cleared).
bool bn_divide_settled(bnum* x, const bnum* m, bool& equal) {
  equal = false;
  int lx = x->b[0];
  int lm = m->b[0];
  if (lm > lx) return true;
  if (lm < lx) return false;
  int c = bn_cmp(x, m);
  if (c > 0) return false;
  if (c == 0) {
    bn_clear(x);
    equal = true;
  }
  return true;
}

// x := x mod m and, when q is given, q := floor(x / m), for a non-zero m and
// L(x) >= L(m). Only value bytes 1..L(x) of x are rewritten; q is rewritten
// whole (sign byte 0). m may be a register that is not in normal form.
void bn_divide(bnum* q, bnum* x, const bnum* m) {
  BnDivisionScratch& s = bn_division;
  bl_u64* d = s.divisor;
  bl_u64* u = s.dividend;
  int lx = x->b[0];
  int lm = m->b[0];
  while (lm > 1 && m->b[lm] == 0) --lm;
  if (lm == 1 && m->b[1] == 0) return;
  int mn = (lm + 7) / 8;

  // The byte offset o and bit shift t that set bit 63 of the top limb.
  bl_u64 top = 0;
  std::memcpy(&top, m->b + 1 + 8 * (mn - 1), size_t(lm - 8 * (mn - 1)));
  int shift = __builtin_clzll(top);
  int o = mn > 1 ? shift / 8 : 0;
  int t = mn > 1 ? shift % 8 : 0;

  for (int i = 0; i < mn; ++i) d[i] = 0;
  std::memcpy(reinterpret_cast<uint8_t*>(d) + o, m->b + 1, size_t(lm));
  int un = (lx + o + 7) / 8;
  for (int i = 0; i <= un; ++i) u[i] = 0;
  std::memcpy(reinterpret_cast<uint8_t*>(u) + o, x->b + 1, size_t(lx));
  if (t) {
    bl_shl_bits(d, mn, t);
    bl_shl_bits(u, un, t);
    if (u[un]) ++un;
  }

  bl_u64* qp = q ? s.quotient : nullptr;
  if (mn == 1) {
    bl_divrem_1(qp, u, un, d[0]);
  } else {
    bl_divrem(qp, u, un, d, mn, bn_division_reciprocal(d[mn - 1], d[mn - 2]));
    if (t) bl_shr_bits(u, mn, t);
  }

  // The remainder is below m: at most lm bytes, zeros above it up to lx.
  std::memcpy(x->b + 1, reinterpret_cast<uint8_t*>(u) + o, size_t(lx));
  x->b[0] = uint8_t(bl_top_byte(x, lm < lx ? lm : lx));

  if (q) {
    int qlen = lx - lm + 1;
    int qn = un - mn + 1;
    if (qlen > 8 * qn) qlen = 8 * qn;
    std::memset(q->b + 1, 0, 255);
    bl_store(q->b + 1, qp, qlen);
    q->b[0] = uint8_t(bl_top_byte(q, qlen));
  }
}

// The longest dividend the byte-scaled division takes.
constexpr int bn_mod_max_dividend = 250;

}  // namespace

void bn_mod(bnum* x, const bnum* m) {
  if (bn_is_zero(m)) return;
  if (x->b[0] > bn_mod_max_dividend) return;
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  bn_divide(nullptr, x, m);
}

void bn_mod_unbounded(bnum* x, const bnum* m) {
  if (bn_is_zero(m)) return;
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  bn_divide(nullptr, x, m);
}

void bn_div(bnum* q, bnum* x, const bnum* m) {
  bn_clear(q);
  if (bn_is_zero(m)) return;
  if (x->b[0] > bn_mod_max_dividend) return;
  bool equal;
  if (bn_divide_settled(x, m, equal)) {
    if (equal) q->b[1] = 1;
    return;
  }
  bn_divide(q, x, m);
}

void bn_normalize_divisor(bnum* m) {
  if (bn_is_zero(m)) return;  // nothing to scale; bn_mod_norm leaves x then
  int len = m->b[0];
  int pad = len < 8 ? 8 - len : (4 - len % 4) % 4;
  if (len + pad > 252) return;  // would leave the register
  if (pad) {
    std::memmove(m->b + 1 + pad, m->b + 1, size_t(len));
    std::memset(m->b + 1, 0, size_t(pad));
    len += pad;
    m->b[0] = uint8_t(len);
  }
  int shift = __builtin_clz(uint32_t(m->b[len])) - 24;
  if (shift == 0) return;
  bl_u64 v[bl_max_limbs + 1] = {};
  int n = (len + 7) / 8;
  bl_load(v, m->b + 1, len);
  bl_shl_bits(v, n, shift);
  bl_store(m->b + 1, v, len);
}

void bn_mod_norm(bnum* x, const bnum* m) {
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  // A zero m (never prepared by bn_normalize_divisor) leaves x as it is.
  bn_divide(nullptr, x, m);
}
