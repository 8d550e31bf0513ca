// Byte-form Lucas ladder: V_e(P, 1) modulo a scaled modulus M.
//
// The state (X, Y) = (V_(k-1), V_k) walks the exponent from its top bit down;
// each further bit doubles k and adds the bit, through
//   V_2k     = V_k^2 - 2
//   V_(2k-1) = V_(k-1)*V_k - P
//   V_(2k+1) = P*(V_k^2 - 1) - V_(k-1)*V_k.
// Values are kept non-negative by adding multiples of M before subtracting.
//
// The results are exact residues, V_e(P) mod n and V_e(P) mod M, so they
// are taken from the Montgomery ladder instead (one product and one square
// per bit, no division) wherever it applies: an odd n, and a scaled M of the
// form m * 2^t with m odd and t < 64 (every scaled prime); this ladder
// remains for the others.
#include <cstring>
#include <utility>

#include "cryptolib/machine/lib_codes.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/montgomery.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

// Up to this modulus length the unreduced products of one step (at most
// three times the modulus length) stay inside a 255-byte register, so one
// reduction per step suffices; longer moduli reduce after every product.
constexpr int lazy_reduction_bytes = 64;

constexpr int fixed8_bytes = 32;
constexpr int fixed9_bytes = 36;
constexpr int fixed16_bytes = 64;

// Which unrolled forms a variant may use for its squares and products.
struct LadderForms {
  bool nine_words;  // bn_sqr9 / bn_mul9 beside the 8-word forms
};

void square(bnum* r, const bnum* a, LadderForms f) {
  if (a->b[0] <= fixed8_bytes)
    bn_sqr8(r, a);
  else if (f.nine_words && a->b[0] <= fixed9_bytes)
    bn_sqr9(r, a);
  else
    bn_mul(r, a, a);
}

void multiply(bnum* r, const bnum* a, const bnum* b, LadderForms f) {
  if (a->b[0] <= fixed8_bytes && b->b[0] <= fixed8_bytes)
    bn_mul8(r, a, b);
  else if (f.nine_words && a->b[0] <= fixed9_bytes && b->b[0] <= fixed9_bytes)
    bn_mul9(r, a, b);
  else
    bn_mul(r, a, b);
}

// r := P * v, P the short operand.
void multiply_by_p(bnum* r, const bnum* P, const bnum* v) {
  if (P->b[0] <= fixed8_bytes && v->b[0] <= fixed16_bytes)
    bn_mul8x16(r, P, v);
  else
    bn_mul(r, P, v);
}

bool is_zero(const bnum* x) { return x->b[0] <= 1 && x->b[1] == 0; }

// out := V_e(P) modulo M, 0 <= out < M; P <= M, e normalised and non-zero.
// `every_product` selects reduction after each product instead of once per
// step. The step's values live in a pool of registers that trade places by
// pointer: every product rewrites its whole result register.
void ladder(bnum* out, const bnum* P, const bnum* e, const bnum* M, bool every_product,
            LadderForms forms) {
  bnum pool[5], M_minus_P, M_minus_2, K;
  for (bnum& r : pool) bn_copy(&r, &bn_const_zero);  // bn_copy32 needs clean tails
  bnum* X = &pool[0];
  bnum* Y = &pool[1];
  bnum* v = &pool[2];
  bnum* w = &pool[3];
  bnum* u = &pool[4];
  int flag = 0;

  bn_copy(&M_minus_P, M);
  bn_sub(&M_minus_P, P, flag);
  bn_copy(&M_minus_2, M);
  bn_sub2(&M_minus_2, flag);
  // K = M * 256^L(M) exceeds every unreduced X*Y (< M^2).
  bn_copy(&K, M);
  bn_shift_bytes(&K, M->b[0]);
  const bnum* lift = every_product ? M : &K;

  bn_copy(X, &bn_const_two);
  bn_copy(Y, P);

  const int top_byte = e->b[0];
  int bit = 7;
  while (((e->b[top_byte] >> bit) & 1) == 0) --bit;
  int byte = top_byte;
  --bit;  // the top bit is the starting state
  for (;;) {
    if (bit < 0) {
      if (--byte == 0) break;
      bit = 7;
    }
    const bool one = (e->b[byte] >> bit) & 1;
    --bit;

    square(v, Y, forms);
    if (every_product) bn_mod_norm(v, M);
    multiply(w, X, Y, forms);
    if (every_product) bn_mod_norm(w, M);

    if (!one) {
      // (X, Y) := (V_(2k-1), V_2k) = (w + M - P, v + M - 2).
      bn_add(w, &M_minus_P);
      bn_add(v, &M_minus_2);
      std::swap(X, w);
      std::swap(Y, v);
    } else {
      // (X, Y) := (V_2k, V_(2k+1)) = (v + M - 2, P*(v - 1) - w).
      bn_copy32(X, v);
      bn_add(X, &M_minus_2);
      if (is_zero(v)) bn_copy32(v, M);  // v - 1 taken modulo M
      bn_sub(v, &bn_const_one, flag);
      multiply_by_p(u, P, v);
      if (every_product) bn_mod_norm(u, M);
      while (bn_cmp(u, w) < 0) bn_add(u, lift);
      bn_sub(u, w, flag);
      std::swap(Y, u);
    }
    bn_mod_norm(X, M);
    bn_mod_norm(Y, M);
  }
  bn_copy(out, Y);

  for (bnum& r : pool) wipe_value(&r);
  wipe_value(&M_minus_P);
  wipe_value(&M_minus_2);
  wipe_value(&K);  // M may be a scaled secret prime
}

// out := V_e(P) mod n by the Montgomery ladder when n can be served (odd,
// above 1); false, with out untouched, otherwise. P <= M (so at most 120
// bytes), e normalised and non-zero, n normalised.
bool lucas_montgomery(bnum* out, const bnum* P, bnum* e, const bnum* n) {
  const int k = mont_limbs_of(n);
  uint64_t m[mont_max_limbs];
  if (k > mont_max_limbs) return false;
  mont_load(m, k, n);
  if (!mont_serves(m, k)) {
    secure_wipe(m, sizeof m);
    return false;
  }
  bnum Pn;
  bn_copy(&Pn, P);
  bn_mod(&Pn, n);  // V_e(P) = V_e(P mod n) modulo n
  uint64_t pv[mont_max_limbs], ev[mont_exponent_limbs], r[mont_max_limbs];
  mont_load(pv, k, &Pn);
  mont_load(ev, mont_exponent_limbs, e);
  mont_lucas_v(r, pv, ev, bn_bits(e), m, k);
  mont_store(out, r, k);
  wipe_value(&Pn);
  secure_wipe(pv, sizeof pv);
  secure_wipe(ev, sizeof ev);
  secure_wipe(r, sizeof r);
  secure_wipe(m, sizeof m);
  return true;
}

// out := V_e(P) mod M for M = m * 2^t, m odd above 1 and t < 64, from the
// Montgomery ladder modulo m and the ladder modulo 2^64, joined by the
// Chinese remainder theorem: out = Vm + m * ((Vt - Vm) m^-1 mod 2^t), which
// is below m * 2^t. False, with out untouched, when M has no such form.
// P < M, e normalised and non-zero, M in normal form.
bool lucas_half_montgomery(bnum* out, const bnum* P, bnum* e, const bnum* M) {
  const int km = mont_limbs_of(M);
  if (km > mont_max_limbs) return false;
  uint64_t m[mont_max_limbs + 1];
  mont_load(m, km, M);
  if (m[0] == 0) {  // 2^64 divides M (or M is zero)
    secure_wipe(m, sizeof m);
    return false;
  }
  const int t = __builtin_ctzll(m[0]);
  if (t > 0) {
    for (int i = 0; i < km; ++i) m[i] = (m[i] >> t) | (i + 1 < km ? m[i + 1] << (64 - t) : 0);
  }
  int k = km;
  while (k > 1 && m[k - 1] == 0) --k;
  if (!mont_serves(m, k)) {
    secure_wipe(m, sizeof m);
    return false;
  }
  bnum mb, Pm;
  mont_store(&mb, m, k);
  bn_copy(&Pm, P);
  bn_mod(&Pm, &mb);
  uint64_t pv[mont_max_limbs], ev[mont_exponent_limbs], r[mont_max_limbs + 1], p_low;
  mont_load(pv, k, &Pm);
  mont_load(ev, mont_exponent_limbs, e);
  std::memcpy(&p_low, P->b + 1, sizeof p_low);  // the zero tail fills a short P
  mont_lucas_v_2t(r, pv, p_low, ev, bn_bits(e), m, k, t);
  mont_store(out, r, k + 1);
  wipe_value(&Pm);
  wipe_value(&mb);
  secure_wipe(pv, sizeof pv);
  secure_wipe(ev, sizeof ev);
  secure_wipe(r, sizeof r);
  secure_wipe(m, sizeof m);
  return true;
}

}  // namespace

void bn_lucas_v(bnum* out, const bnum* P, const bnum* e, const bnum* n) {
  bnum N, M, Pn, E, Y;
  bn_copy(&N, n);
  bn_normalize(&N);
  bn_copy(&M, &N);
  bn_normalize_divisor(&M);
  bn_copy(&Pn, P);
  bn_normalize(&Pn);
  if (bn_cmp(&Pn, &M) > 0) lib_fatal(lib_lucas_p_above_n);
  bn_copy(&E, e);
  bn_normalize(&E);

  if (is_zero(&E)) {
    bn_copy(&Y, &bn_const_two);
  } else if (!lucas_montgomery(&Y, &Pn, &E, &N)) {
    ladder(&Y, &Pn, &E, &M, N.b[0] > lazy_reduction_bytes, LadderForms{false});
  }
  bn_mod(&Y, &N);
  bn_copy(out, &Y);
  wipe_value(&Y);
  wipe_value(&E);
  wipe_value(&Pn);
}

void bn_lucas_v_half(bnum* out, const bnum* P, const bnum* e, const bnum* M) {
  bnum Pn, E, Y;
  bn_copy(&Pn, P);
  bn_normalize(&Pn);
  bn_copy(&E, e);
  bn_normalize(&E);
  if (is_zero(&E)) {
    bn_copy(&Y, &bn_const_two);
  } else if (bn_cmp(&Pn, M) >= 0 || !lucas_half_montgomery(&Y, &Pn, &E, M)) {
    ladder(&Y, &Pn, &E, M, M->b[0] > lazy_reduction_bytes, LadderForms{true});
  }
  bn_copy(out, &Y);
  wipe_value(&Y);
  wipe_value(&E);
  wipe_value(&Pn);
}
