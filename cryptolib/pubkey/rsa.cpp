// RSA private operation by halves (Chinese remainder), byte form for every
// supported modulus: the halves are at most 70 bytes and the largest
// intermediate, t*p, at most 210.
#include <initializer_list>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

void rsa_private(bnum* out, const bnum* x, const bnum* d, const bnum* p,
                 const bnum* q, const bnum* n, const bnum* qi) {
  bnum p1, q1, dp, dq, xp, xq, Rp, Rq, t, u;
  int flag = 0;

  bn_copy(&p1, p);
  bn_sub(&p1, &bn_const_one, flag);
  bn_copy(&dp, d);
  bn_mod(&dp, &p1);
  bn_copy(&xp, x);
  bn_mod(&xp, p);
  bn_modexp(&Rp, &xp, &dp, p);

  bn_copy(&q1, q);
  bn_sub(&q1, &bn_const_one, flag);
  bn_copy(&dq, d);
  bn_mod(&dq, &q1);
  bn_copy(&xq, x);
  bn_mod(&xq, q);
  bn_modexp(&Rq, &xq, &dq, q);

  // p*qi = -1 (mod q), so Rp + t*p = Rq (mod q) in both branches.
  if (bn_cmp(&Rp, &Rq) >= 0) {
    bn_copy(&u, &Rp);
    bn_sub(&u, &Rq, flag);
    bn_mul(&t, qi, &u);
  } else {
    bn_copy(&u, q);
    bn_sub(&u, qi, flag);
    bn_copy(&xq, &Rq);
    bn_sub(&xq, &Rp, flag);
    bn_mul(&t, &u, &xq);
  }
  bn_mul(&u, &t, p);
  bn_add(&u, &Rp);
  bn_mod(&u, n);
  bn_copy(out, &u);

  for (bnum* r : {&p1, &q1, &dp, &dq, &xp, &xq, &Rp, &Rq, &t, &u}) {
    wipe_value(r);
  }
}
