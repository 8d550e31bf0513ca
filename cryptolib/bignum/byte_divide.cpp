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
// Scaling: the divisor's top limb needs bit 63 set; divisor and dividend are
// shifted left together by that many bits and the remainder back again.
//
// A divisor prepared by bn_normalize_divisor is reduced by Barrett's method
// instead, with the constant for it kept from call to call: an exponentiation
// reduces by the same modulus hundreds of times.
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
  // The reduction by a pre-scaled modulus: the modulus (its register bytes
  // 0..L, to recognise it, and its limbs) and mu = floor(B^(2k) / m) for its
  // k limbs. barrett_k = 0: nothing cached.
  int barrett_k = 0;
  uint8_t barrett_bytes[1 + 8 * 16];
  bl_u64 barrett_m[16];
  bl_u64 barrett_mu[17];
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
  bl_zero(x->b + 1, 255);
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

  // Both scaled by the shift that sets bit 63 of the divisor's top limb.
  bl_load(d, m->b + 1, lm, mn);
  const int shift = __builtin_clzll(d[mn - 1]);
  int un = (lx + 7) / 8;
  bl_load(u, x->b + 1, lx, un + 1);
  const int t = mn > 1 ? shift : 0;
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
  bl_store(x->b + 1, u, lx);
  x->b[0] = uint8_t(bl_top_byte(x, lm < lx ? lm : lx));

  if (q) {
    int qlen = lx - lm + 1;
    int qn = un - mn + 1;
    if (qlen > 8 * qn) qlen = 8 * qn;
    bl_store(q->b + 1, qp, qlen);
    bl_zero(q->b + 1 + qlen, size_t(255 - qlen));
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
  bl_u64 v[bl_max_limbs + 1];
  int n = (len + 7) / 8;
  bl_load(v, m->b + 1, len, n);
  bl_shl_bits(v, n, shift);
  bl_store(m->b + 1, v, len);
}

namespace {

// Moduli up to this many limbs are reduced by Barrett's method.
constexpr int bn_barrett_max_limbs = 16;

// Prepares (or finds) the Barrett constants for m, of k limbs and normal.
void bn_barrett_setup(const bnum* m, int k) {
  BnDivisionScratch& s = bn_division;
  const int lm = m->b[0];
  if (s.barrett_k == k && std::memcmp(s.barrett_bytes, m->b, size_t(lm) + 1) == 0) return;
  s.barrett_k = 0;
  bl_load(s.barrett_m, m->b + 1, lm, k);
  // mu = floor(B^(2k) / m): both scaled so that the divisor's top bit is set.
  bl_u64 d[bn_barrett_max_limbs + 1], u[2 * bn_barrett_max_limbs + 2], q[2 * bn_barrett_max_limbs + 2];
  for (int i = 0; i < k; ++i) d[i] = s.barrett_m[i];
  const int shift = __builtin_clzll(d[k - 1]);
  for (int i = 0; i <= 2 * k; ++i) u[i] = 0;
  u[2 * k] = bl_u64(1) << shift;
  if (shift) bl_shl_bits(d, k, shift);
  if (k == 1) {
    bl_divrem_1(q, u, 2 * k + 1, d[0]);
  } else {
    bl_divrem(q, u, 2 * k + 1, d, k, bl_reciprocal_3by2(d[k - 1], d[k - 2]));
  }
  for (int i = 0; i <= k; ++i) s.barrett_mu[i] = q[i];
  std::memcpy(s.barrett_bytes, m->b, size_t(lm) + 1);
  s.barrett_k = k;
}

// x := x mod m for x < B^(2k) by Barrett's reduction (HAC 14.42): the
// quotient estimate q3 = floor(floor(x / B^(k-1)) mu / B^(k+1)) is at most
// two below the true quotient, so x - q3 m, formed modulo B^(k+1), needs at
// most two final subtractions of m. K is k when it is known at compile time
// (the unrolled sizes), otherwise 0 and k is taken at run time.
template <int K>
void bn_barrett_reduce(bnum* x, int k) {
  if constexpr (K != 0) k = K;
  const BnDivisionScratch& s = bn_division;
  const bl_u64* m = s.barrett_m;
  const bl_u64* mu = s.barrett_mu;
  const int lx = x->b[0];
  bl_u64 xv[2 * bn_barrett_max_limbs];
  bl_load(xv, x->b + 1, lx, 2 * k);

  // q3: the top k+1 limbs of q1 * mu (q1 = xv[k-1 .. 2k-1]).
  bl_u64 prod[2 * bn_barrett_max_limbs + 2];
  if constexpr (K != 0) {
    bl_mul_columns<K + 1, K + 1>(reinterpret_cast<uint8_t*>(prod), xv + K - 1, mu);
  } else {
    bl_mul(reinterpret_cast<uint8_t*>(prod), xv + k - 1, k + 1, mu, k + 1);
  }
  const bl_u64* q3 = prod + k + 1;

  // r := x - q3 m modulo B^(k+1).
  bl_u64 r[bn_barrett_max_limbs + 1];
  if constexpr (K != 0) {
    bl_u64 low[K + 1];
    bl_mul_low_columns<K + 1, K, K + 1>(low, q3, m);
    bl_u64 borrow = 0;
    for (int i = 0; i <= K; ++i) {
      bl_u64 d = xv[i] - low[i];
      bl_u64 out = (d > xv[i]) | (d < borrow);
      r[i] = d - borrow;
      borrow = out;
    }
  } else {
    for (int i = 0; i <= k; ++i) r[i] = xv[i];
    for (int i = 0; i <= k; ++i) {
      // q3[i] * m shifted by i limbs, truncated to limbs i..k.
      const bl_u64 qi = q3[i];
      bl_u64 carry = 0;
      for (int j = 0; i + j <= k; ++j) {
        bl_u128 p = (bl_u128)qi * (j < k ? m[j] : 0) + carry;
        bl_u64 lo = (bl_u64)p;
        bl_u64 old = r[i + j];
        r[i + j] = old - lo;
        carry = (bl_u64)(p >> 64) + (old < lo);
      }
    }
  }
  // While r >= m (r has k+1 limbs, m has k): r -= m.
  for (;;) {
    bool ge = r[k] != 0;
    if (!ge) {
      int i = k - 1;
      while (i > 0 && r[i] == m[i]) --i;
      ge = r[i] >= m[i];
    }
    if (!ge) break;
    bl_u64 borrow = 0;
    for (int i = 0; i <= k; ++i) {
      bl_u64 mi = i < k ? m[i] : 0;
      bl_u64 d = r[i] - mi;
      bl_u64 out = (d > r[i]) | (d < borrow);
      r[i] = d - borrow;
      borrow = out;
    }
  }
  // r < m: at most L(m) bytes; zeros above it up to the old length.
  const int lm = s.barrett_bytes[0];
  bl_store(x->b + 1, r, lm);
  if (lx > lm) bl_zero(x->b + 1 + lm, size_t(lx - lm));
  x->b[0] = uint8_t(bl_top_byte(x, lm));
}

void bn_barrett(bnum* x, int k) {
  switch (k) {
    case 1: return bn_barrett_reduce<1>(x, k);
    case 2: return bn_barrett_reduce<2>(x, k);
    case 3: return bn_barrett_reduce<3>(x, k);
    case 4: return bn_barrett_reduce<4>(x, k);
    case 5: return bn_barrett_reduce<5>(x, k);
    case 6: return bn_barrett_reduce<6>(x, k);
    case 7: return bn_barrett_reduce<7>(x, k);
    case 8: return bn_barrett_reduce<8>(x, k);
    default: return bn_barrett_reduce<0>(x, k);
  }
}

}  // namespace

void bn_mod_norm(bnum* x, const bnum* m) {
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  const int lm = m->b[0];
  const int k = (lm + 7) / 8;
  // A product of two values below m (as every caller reduces) is below
  // B^(2k); longer dividends, and a zero or unnormalised m, take the long
  // division (which leaves x alone for a zero m).
  if (k <= bn_barrett_max_limbs && m->b[lm] != 0 && x->b[0] <= 16 * k) {
    bn_barrett_setup(m, k);
    bn_barrett(x, k);
    return;
  }
  bn_divide(nullptr, x, m);
}
