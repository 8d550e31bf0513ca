// Byte-form long division: remainder, quotient and remainder, and the
// pre-scaled divisor of the modular products.
//
// The remainder and the quotient are unique, so any exact method gives the
// values, lengths and zero tails of the byte-scaled long division on 32-bit
// digits; the early returns (zero divisor, over-long dividend, x < m, x = m)
// are taken exactly where that division takes them. Two methods are used:
//
// - Knuth's Algorithm D (TAOCP vol. 2, 4.3.1) on 64-bit limbs, the quotient
//   digit estimated from three limbs with a precomputed reciprocal (Moller
//   and Granlund), and the division by one limb with the 2/1 reciprocal.
//   Divisor and dividend are shifted left together until the divisor's top
//   limb has bit 63 set, and the remainder back again.
// - Barrett's reduction (HAC 14.42) for a dividend of at most twice the
//   divisor's limbs, when the constant for the divisor is at hand: always for
//   bn_mod_norm, whose pre-scaled modulus an exponentiation reduces by
//   hundreds of times, and for bn_mod when it meets the same modulus again.
#include "cryptolib/bignum/byte_limbs.h"

namespace {

// Moduli up to this many limbs are reduced by Barrett's method.
constexpr int bn_barrett_max_limbs = 16;

// A modulus (its register bytes 0..L, to recognise it, and its k limbs) with
// mu = floor(B^(2k) / m). k = 0: nothing prepared; `seen` then says that the
// bytes are those of the last modulus met, which bn_mod uses to prepare the
// constants only for a modulus that repeats.
struct BnBarrettSlot {
  int k = 0;
  bool seen = false;
  uint8_t bytes[1 + 8 * bn_barrett_max_limbs] = {};
  bl_u64 m[bn_barrett_max_limbs] = {};
  bl_u64 mu[bn_barrett_max_limbs + 1] = {};
};

// Static scratch of the byte-form division; the routines are not reentrant.
// Every member has an initialiser, so that the scratch is constant-initialised
// (zero, in storage that costs nothing until touched) instead of being set up
// by code at start-up.
// `recip_*` keeps the last 3/2 reciprocal with the two divisor limbs it was
// computed from: a modular exponentiation reduces by one divisor thousands of
// times, and the reciprocal is a function of exactly these two limbs.
struct BnDivisionScratch {
  bl_u64 divisor[bl_max_limbs + 1] = {};
  bl_u64 dividend[bl_max_limbs + 1] = {};
  bl_u64 quotient[bl_max_limbs + 1] = {};
  bl_u64 recip_d1 = 0;  // 0: nothing cached (a scaled top limb is never 0)
  bl_u64 recip_d0 = 0;
  bl_u64 recip = 0;
  // Barrett constants: one slot for bn_mod_norm's pre-scaled modulus, one
  // for a modulus that bn_mod meets twice in a row.
  BnBarrettSlot barrett_scaled;
  BnBarrettSlot barrett_plain;
};
BnDivisionScratch bn_division;

bl_u64 bn_division_reciprocal(bl_u64 d1, bl_u64 d0) {
  BnDivisionScratch& s = bn_division;
  if (s.recip_d1 != d1 || s.recip_d0 != d0) {
    s.recip = limb_reciprocal_3by2(d1, d0);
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
  const int t = shift;
  if (t) {
    bl_shl_bits(d, mn, t);
    bl_shl_bits(u, un, t);
    if (u[un]) ++un;
  }

  bl_u64* qp = q ? s.quotient : nullptr;
  if (mn == 1) {
    limb_divrem_1(qp, u, un, 0, d[0], limb_reciprocal_word(d[0]));
  } else {
    limb_divrem(qp, u, un, 0, d, mn, bn_division_reciprocal(d[mn - 1], d[mn - 2]));
  }
  if (t) bl_shr_bits(u, mn, t);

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

// Whether x can be reduced by m with Barrett's constants: x at most 2k limbs
// long, m in normal form, at most 16 limbs, and not an exact power B^(k-1)
// (1, 2^64, ...), whose mu = B^(k+1) would not fit its k+1 limbs.
bool bn_barrett_fits(const bnum* x, const bnum* m) {
  const int lm = m->b[0];
  const int k = (lm + 7) / 8;
  if (k > bn_barrett_max_limbs || m->b[lm] == 0 || x->b[0] > 16 * k) return false;
  if (m->b[lm] == 1 && lm % 8 == 1) {
    for (int i = 1; i < lm; ++i) {
      if (m->b[i] != 0) return true;
    }
    return false;
  }
  return true;
}

// Whether the slot holds the bytes of m (prepared or only seen).
bool bn_barrett_holds(const BnBarrettSlot& s, const bnum* m) {
  if (s.k == 0 && !s.seen) return false;
  // Eight bytes at a time, inline: a call to memcmp costs as much as the
  // comparison at these lengths (at most 129 bytes, as m has at most 16 limbs).
  const int n = m->b[0] + 1;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    if (bl_get(s.bytes + i) != bl_get(m->b + i)) return false;
  }
  for (; i < n; ++i) {
    if (s.bytes[i] != m->b[i]) return false;
  }
  return true;
}

// Prepares (or finds) in slot s the Barrett constants for m, of k limbs and
// in normal form.
void bn_barrett_setup(BnBarrettSlot& s, const bnum* m, int k) {
  const int lm = m->b[0];
  if (s.k == k && bn_barrett_holds(s, m)) return;
  s.k = 0;
  s.seen = false;
  bl_load(s.m, m->b + 1, lm, k);
  // mu = floor(B^(2k) / m): both scaled so that the divisor's top bit is set.
  bl_u64 d[bn_barrett_max_limbs + 1], u[2 * bn_barrett_max_limbs + 2], q[2 * bn_barrett_max_limbs + 2];
  for (int i = 0; i < k; ++i) d[i] = s.m[i];
  const int shift = __builtin_clzll(d[k - 1]);
  for (int i = 0; i <= 2 * k; ++i) u[i] = 0;
  u[2 * k] = bl_u64(1) << shift;
  if (shift) bl_shl_bits(d, k, shift);
  if (k == 1) {
    limb_divrem_1(q, u, 2 * k + 1, 0, d[0], limb_reciprocal_word(d[0]));
  } else {
    limb_divrem(q, u, 2 * k + 1, 0, d, k, limb_reciprocal_3by2(d[k - 1], d[k - 2]));
  }
  for (int i = 0; i <= k; ++i) s.mu[i] = q[i];
  std::memcpy(s.bytes, m->b, size_t(lm) + 1);
  s.k = k;
}

// x := x mod m for x < B^(2k) by Barrett's reduction (HAC 14.42): the
// quotient estimate q3 = floor(floor(x / B^(k-1)) mu / B^(k+1)) is at most
// two below the true quotient, and at most three when its product leaves
// out the columns below k - 1, which saves a third of
// it; so x - q3 m, formed modulo B^(k+1) (4m < B^(k+1)), needs at most three
// final subtractions of m. K is k, a template argument so that the products
// unroll.
template <int K>
void bn_barrett_reduce(const BnBarrettSlot& s, bnum* x) {
  const bl_u64* m = s.m;
  const bl_u64* mu = s.mu;
  const int lx = x->b[0];
  bl_u64 xv[2 * K];
  bl_load(xv, x->b + 1, lx, 2 * K);

  // q3: limbs K+1 .. 2K+1 of q1 * mu (q1 = xv[K-1 .. 2K-1]).
  // The columns below K - 1 are left out: each column c is below
  // (c + 1) B^(c+2), so the omitted part is below 2 (K - 1) B^K, less than
  // one unit of B^(K+1), and q3 is the exact estimate or one less.
  bl_u64 q3[K + 1];
  q3[K] = limb_columns(
      [&q3](int c, bl_u64 v) {
        if (c >= K + 1) q3[c - K - 1] = v;
      },
      xv + K - 1, K + 1, mu, K + 1, K - 1, 2 * K + 1);

  // r := x - q3 m modulo B^(K+1).
  bl_u64 low[K + 1], r[K + 1];
  limb_columns([&low](int c, bl_u64 v) { low[c] = v; }, q3, K + 1, m, K, 0, K + 1);
  limb_sub_n(r, xv, low, K + 1);
  // While r >= m (r has K+1 limbs, m has K): r -= m.
  while (r[K] != 0 || limb_geq(r, m, K)) r[K] -= limb_sub_n(r, r, m, K);
  // r < m: at most L(m) bytes; zeros above it up to the old length.
  const int lm = s.bytes[0];
  bl_store(x->b + 1, r, lm);
  if (lx > lm) bl_zero_run(x->b + 1 + lm, lx - lm);
  x->b[0] = uint8_t(bl_top_byte(x, lm));
}

// x := x mod m by the prepared slot s, for L(x) <= 16 k.
void bn_barrett(const BnBarrettSlot& s, bnum* x) {
  static_assert(bn_barrett_max_limbs == 16, "one case per size");
  switch (s.k) {
    case 1: return bn_barrett_reduce<1>(s, x);
    case 2: return bn_barrett_reduce<2>(s, x);
    case 3: return bn_barrett_reduce<3>(s, x);
    case 4: return bn_barrett_reduce<4>(s, x);
    case 5: return bn_barrett_reduce<5>(s, x);
    case 6: return bn_barrett_reduce<6>(s, x);
    case 7: return bn_barrett_reduce<7>(s, x);
    case 8: return bn_barrett_reduce<8>(s, x);
    case 9: return bn_barrett_reduce<9>(s, x);
    case 10: return bn_barrett_reduce<10>(s, x);
    case 11: return bn_barrett_reduce<11>(s, x);
    case 12: return bn_barrett_reduce<12>(s, x);
    case 13: return bn_barrett_reduce<13>(s, x);
    case 14: return bn_barrett_reduce<14>(s, x);
    case 15: return bn_barrett_reduce<15>(s, x);
    default: return bn_barrett_reduce<16>(s, x);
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
  if (bn_barrett_fits(x, m)) {
    bn_barrett_setup(bn_division.barrett_scaled, m, k);
    bn_barrett(bn_division.barrett_scaled, x);
    return;
  }
  bn_divide(nullptr, x, m);
}

namespace {
// x := x mod m for x > m, both normal: by Barrett's method when m is short
// enough and repeats (the second call in a row with the same modulus
// prepares its constants, later ones use them), otherwise by long division.
void bn_mod_reduce(bnum* x, const bnum* m) {
  const int lm = m->b[0];
  const int k = (lm + 7) / 8;
  if (bn_barrett_fits(x, m)) {
    BnBarrettSlot& slot = bn_division.barrett_plain;
    if (bn_barrett_holds(slot, m)) {
      bn_barrett_setup(slot, m, k);
      bn_barrett(slot, x);
      return;
    }
    slot.k = 0;
    slot.seen = true;
    std::memcpy(slot.bytes, m->b, size_t(lm) + 1);
  }
  bn_divide(nullptr, x, m);
}
}  // namespace

void bn_mod(bnum* x, const bnum* m) {
  if (bn_is_zero(m)) return;
  if (x->b[0] > bn_mod_max_dividend) return;
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  bn_mod_reduce(x, m);
}

void bn_mod_unbounded(bnum* x, const bnum* m) {
  if (bn_is_zero(m)) return;
  bool equal;
  if (bn_divide_settled(x, m, equal)) return;
  bn_mod_reduce(x, m);
}
