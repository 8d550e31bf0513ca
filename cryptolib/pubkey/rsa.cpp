// RSA private operation by halves (Chinese remainder), correct for every
// split of n's bytes between p and q that fits the engine: each half is
// exponentiated in the form the size rule gives for its own prime, and the
// recombination (Garner's form) keeps every intermediate below q^2 or p*q.
#include <initializer_list>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

// a := a * b mod m for a, b below m. A product too long for a byte register
// (q of more than 125 bytes, possible when p is short) is formed in words.
void mul_mod(bnum* a, const bnum* b, const bnum* m) {
  if (a->b[0] + b->b[0] <= 250) {
    bnum r;
    bn_mul(&r, a, b);
    bn_mod(&r, m);
    bn_copy(a, &r);
    wipe_value(&r);
    return;
  }
  wnum wa, wb, wm, wr;
  wn_from_bn(&wa, a);
  wn_from_bn(&wb, b);
  wn_from_bn(&wm, m);
  wa.w[71] = wb.w[71] = wm.w[71] = 0;
  wn_mul(&wr, &wa, &wb);
  wn_mod(&wr, &wm);
  bn_from_wn(a, &wr);
  for (wnum* w : {&wa, &wb, &wm, &wr}) wipe_value(w);
}

// R := (x mod m)^(d mod (m - 1)) mod m for an odd prime m.
void half(bnum* R, const bnum* x, const bnum* d, const bnum* m) {
  bnum m1, dm, xm;
  int flag = 0;
  bn_copy(&m1, m);
  bn_sub(&m1, &bn_const_one, flag);
  bn_copy(&dm, d);
  bn_mod(&dm, &m1);
  bn_copy(&xm, x);
  bn_mod(&xm, m);
  rsa_public(R, &xm, &dm, m);
  for (bnum* r : {&m1, &dm, &xm}) wipe_value(r);  // m - 1 tells the prime
}

}  // namespace

void rsa_private(bnum* out, const bnum* x, const bnum* d, const bnum* p,
                 const bnum* q, const bnum* n, const bnum* qi) {
  (void)n;  // the result is formed below p*q = n and needs no reduction
  bnum Rp, Rq, h;
  int flag = 0;
  half(&Rp, x, d, p);
  half(&Rq, x, d, q);

  // h := (Rp - Rq) * qi mod q. Since p*qi = -1 (mod q), out = Rp + h*p is
  // Rp modulo p and Rq modulo q, and with h < q it lies below p*q.
  bn_copy(&h, &Rp);
  bn_mod(&h, q);  // Rp exceeds q when p is the larger prime
  if (bn_cmp(&h, &Rq) < 0) bn_add(&h, q);
  bn_sub(&h, &Rq, flag);
  mul_mod(&h, qi, q);
  bn_mul(out, &h, p);
  bn_add(out, &Rp);

  for (bnum* r : {&Rp, &Rq, &h}) wipe_value(r);
}

void rsa_public(bnum* out, const bnum* x, const bnum* e, const bnum* n) {
  if (n->b[0] > pubkey_byte_form_max)
    rsa_public_wn(out, x, e, n);
  else
    bn_modexp(out, x, e, n);
}
