// LUC public and private operations in byte form.
//
// The private exponent depends on the input: V_d(V_e(m)) = m needs
// d*e = 1 modulo the order of the Lucas group, which is p - (D/p) modulo p
// and q - (D/q) modulo q for D = m^2 - 4. The case number names the pair of
// symbols and thereby one of d1..d4 and the orders that reduce it per half.
#include <initializer_list>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

// Inputs this short run one ladder on n: the halves would cost more than
// they save.
constexpr int direct_ladder_below_bytes = 10;

const bnum* exponent_for_case(int case_number, const bnum* d1, const bnum* d2,
                              const bnum* d3, const bnum* d4) {
  switch (case_number) {
    case 1: return d1;
    case 2: return d2;
    case 3: return d3;
    default: return d4;
  }
}

}  // namespace

void luc_public(bnum* out, const bnum* m, const bnum* e, const bnum* n) {
  if (n->b[0] > pubkey_byte_form_max)
    luc_public_wn(out, m, e, n);
  else
    bn_lucas_v(out, m, e, n);
}

int luc_case_bn(const bnum* p, const bnum* q, const bnum* x) {
  bnum D, four;
  int flag = 0;
  bn_mul(&D, x, x);
  bn_set_u16(&four, 4);
  bn_sub(&D, &four, flag);  // x^2 < 4 leaves D = x^2
  int case_number = 1;
  if (bn_jacobi(&D, p) != 1) case_number += 2;
  if (bn_jacobi(&D, q) != 1) case_number += 1;
  wipe_value(&D);
  return case_number;
}

void luc_orders_bn(bnum* Lp, bnum* Lq, const bnum* p, const bnum* q, int case_number) {
  int flag = 0;
  bn_copy(Lp, p);
  if (case_number <= 2)
    bn_sub(Lp, &bn_const_one, flag);
  else
    bn_add(Lp, &bn_const_one);
  bn_copy(Lq, q);
  if (case_number % 2 == 1)
    bn_sub(Lq, &bn_const_one, flag);
  else
    bn_add(Lq, &bn_const_one);
}

void luc_crt_bn(bnum* out, const bnum* p, const bnum* q, const bnum* pi,
                const bnum* qi, const bnum* x, const bnum* d, int case_number) {
  bnum Lp, Lq, dp, dq, Ps, Qs, xp, xq, Vp, Vq, N, t, u;
  int flag = 0;

  luc_orders_bn(&Lp, &Lq, p, q, case_number);
  bn_copy(&dp, d);
  bn_mod(&dp, &Lp);
  bn_copy(&dq, d);
  bn_mod(&dq, &Lq);

  bn_copy(&Ps, p);
  bn_normalize_divisor(&Ps);
  bn_copy(&Qs, q);
  bn_normalize_divisor(&Qs);
  bn_copy(&xp, x);
  bn_mod_norm(&xp, &Ps);
  bn_copy(&xq, x);
  bn_mod_norm(&xq, &Qs);

  bn_lucas_v_half(&Vq, &xq, &dq, &Qs);
  bn_lucas_v_half(&Vp, &xp, &dp, &Ps);

  bn_mul(&N, p, q);

  // out = Vp (mod p) and Vq (mod q) in both branches, since p*qi = -1
  // (mod q) and q*pi = -1 (mod p); the comparison keeps the difference
  // non-negative.
  if (bn_cmp(&Vp, &Vq) >= 0) {
    bn_copy(&u, &Vp);
    bn_sub(&u, &Vq, flag);
    bn_mul(&t, &u, p);
    bn_mod(&t, &N);
    bn_mul(&u, &t, qi);
    bn_add(&u, &Vp);
  } else {
    bn_copy(&u, &Vq);
    bn_sub(&u, &Vp, flag);
    bn_mul(&t, &u, q);
    bn_mod(&t, &N);
    bn_mul(&u, &t, pi);
    bn_add(&u, &Vq);
  }
  bn_mod(&u, &N);
  bn_copy(out, &u);

  for (bnum* r : {&Lp, &Lq, &dp, &dq, &Ps, &Qs, &xp, &xq, &Vp, &Vq, &t, &u}) {
    wipe_value(r);
  }
}

void luc_private(bnum* out, const bnum* x, const bnum* p, const bnum* q,
                 const bnum* pi, const bnum* qi, const bnum* n, const bnum* d1,
                 const bnum* d2, const bnum* d3, const bnum* d4) {
  if (n->b[0] > pubkey_byte_form_max) {
    luc_private_wn(out, x, p, q, pi, qi, n, d1, d2, d3, d4);
    return;
  }
  const int case_number = luc_case_bn(p, q, x);
  const bnum* d = exponent_for_case(case_number, d1, d2, d3, d4);
  if (x->b[0] < direct_ladder_below_bytes)
    bn_lucas_v(out, x, d, n);
  else
    luc_crt_bn(out, p, q, pi, qi, x, d, case_number);
}
