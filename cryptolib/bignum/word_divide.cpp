// Word-form remainder, divisor scaling and signed reduction.
//
// The remainder is computed on 64-bit digits in the division's own scratch:
// the divisor shifted so that its top bit is set, the dividend shifted by
// the same amount with one digit of headroom. Only the remainder, shifted
// back, is written into the caller's register, so a dividend of any length
// up to 70 limbs is reduced exactly and the sign word is never reached.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

// ---------------------------------------------------------------------------
// The division's static scratch (not reentrant). The reciprocal is kept with
// the two divisor digits it belongs to: the reductions of an exponentiation
// divide by one modulus over and over.
static uint64_t wn_div_divisor[35];
static uint64_t wn_div_dividend[37];
static uint64_t wn_div_recip_d1 = 0, wn_div_recip_d0 = 0, wn_div_recip = 0;
// ---------------------------------------------------------------------------

static uint64_t reciprocal_3by2_cached(uint64_t d1, uint64_t d0) {
  if (d1 != wn_div_recip_d1 || d0 != wn_div_recip_d0) {
    wn_div_recip = limb_reciprocal_3by2(d1, d0);
    wn_div_recip_d1 = d1;
    wn_div_recip_d0 = d0;
  }
  return wn_div_recip;
}

static bool is_zero(const wnum* x) { return wn_count(x) <= 1 && x->w[1] == 0; }

void wn_mod(wnum* x, const wnum* m) {
  if (is_zero(m)) return;
  const int nm = wn_count(m), nx = wn_count(x);
  if (nm > nx) return;
  if (nm == nx) {
    const int c = wn_cmp(x, m);
    if (c < 0) return;
    if (c == 0) {
      x->w[0] = 1;
      std::memset(&x->w[1], 0, sizeof(uint32_t) * wn_sign_word);
      return;
    }
  }

  uint64_t* const d = wn_div_divisor;
  uint64_t* const u = wn_div_dividend;
  const int dn = wn_pairs(nm), xn = wn_pairs(nx);
  const uint64_t top = wn_load64(m, dn - 1);
  const int sh = std::countl_zero(top);
  if (sh == 0) {
    for (int i = 0; i < dn; ++i) d[i] = wn_load64(m, i);
    for (int i = 0; i < xn; ++i) u[i] = wn_load64(x, i);
    u[xn] = 0;
  } else {
    uint64_t in = 0;
    for (int i = 0; i < dn; ++i) {
      const uint64_t v = wn_load64(m, i);
      d[i] = (v << sh) | in;
      in = v >> (64 - sh);
    }
    in = 0;
    for (int i = 0; i < xn; ++i) {
      const uint64_t v = wn_load64(x, i);
      u[i] = (v << sh) | in;
      in = v >> (64 - sh);
    }
    u[xn] = in;
  }

  if (dn == 1) {
    // u[xn] is below d[0]: only the bits shifted out of the top.
    limb_divrem_1(nullptr, u, xn, u[xn], d[0], limb_reciprocal_word(d[0]));
    u[1] = 0;
  } else {
    // The headroom digit is needed only when the top dn digits are not
    // already below the divisor.
    int nu = xn + 1;
    if (u[xn] == 0) {
      int i = dn - 1;
      while (i >= 0 && u[xn - dn + i] == d[i]) --i;
      if (i >= 0 && u[xn - dn + i] < d[i]) nu = xn;
    }
    limb_divrem(nullptr, u, nu - 1, u[nu - 1], d, dn, reciprocal_3by2_cached(d[dn - 1], d[dn - 2]));
    u[dn] = 0;
  }

  for (int i = 0; i < dn; ++i) {
    const uint64_t r = sh == 0 ? u[i] : (u[i] >> sh) | (u[i + 1] << (64 - sh));
    wn_store64(x, i, r);
  }
  for (int i = 2 * dn + 1; i <= nx; ++i) x->w[i] = 0;
  wn_recount(x, 2 * dn);
}

void wn_normalize_divisor(wnum* m) {
  const int n = wn_count(m);
  const uint32_t top = m->w[n];
  if (n <= 1) {
    // One limb: moved up a whole limb as well, so that the divisor has two.
    m->w[2] = top == 0 ? 0 : top << std::countl_zero(top);
    m->w[1] = 0;
    m->w[0] = 2;
    return;
  }
  const int z = std::countl_zero(top);
  if (z == 0 || z == 32) return;  // 32: a zero top limb, outside the contract
  for (int i = n; i > 1; --i) m->w[i] = (m->w[i] << z) | (m->w[i - 1] >> (32 - z));
  m->w[1] <<= z;
}

void wn_smod(wnum* a, const wnum* m) {
  const uint32_t sign = a->w[wn_sign_word];
  a->w[wn_sign_word] = 0;
  wn_mod(a, m);
  a->w[wn_sign_word] = sign;
}
