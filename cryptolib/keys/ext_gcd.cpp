// The extended Euclidean algorithm on signed byte-form registers (sign in
// byte 255), and the modular inverse it gives.
#include <cstring>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"

namespace {

bool is_zero(const bnum* x) { return x->b[0] == 1 && x->b[1] == 0; }

void set_value(bnum* x, uint16_t v) { bn_set_u16(x, v); }

uint32_t word_at(const bnum* x, int s) {
  uint32_t w;
  std::memcpy(&w, x->b + s, sizeof w);
  return w;
}

// r := k * a, carrying a's sign.
void signed_product(bnum* r, const bnum* k, const bnum* a) {
  bn_mul(r, k, a);
  r->b[255] = a->b[255];
}

}  // namespace

// Sets k to a quotient of d by l and kl to k * l. The shortcut divides four-byte words taken at
// one offset; when they are d's top bytes, dropping l's lower bytes can only make the estimate too
// large, so kl <= d proves it exact.
void ext_gcd_quotient(bnum* k, bnum* kl, const bnum* d, const bnum* l, bool& slow) {
  const int ld = d->b[0], ll = l->b[0];
  const int s = (ld > 3 && ll > 3) ? ld - 3 : 1;
  uint32_t td = word_at(d, s);
  uint32_t tl = word_at(l, s);
  if (ld <= ll + 4 && tl != 0 && !slow) {
    bn_copy(kl, l);
    bn_mul_quot32(kl, td, tl);
    if (bn_cmp(kl, d) <= 0) {
      std::memset(k, 0, sizeof *k);
      k->b[0] = 4;
      std::memcpy(k->b + 1, &td, sizeof td);
      bn_normalize(k);
      return;
    }
  }
  bnum rem{};
  bn_copy(&rem, d);
  bn_div(k, &rem, l);
  // A zero quotient only swaps d and l in the caller. For d = 2^32 + 1, l = 2 the low words 1 and
  // 2 give 0; after the swap the division gives 0 too, and slow then forces division for the rest
  // of the run, ending the swapping.
  if (is_zero(k) && ld <= ll + 4 && tl != 0 && !slow) slow = true;
  bn_mul(kl, k, l);
  secure_wipe(&rem, sizeof rem);
}

void bn_ext_gcd(bnum* u, bnum* v, bnum* g, const bnum* x, const bnum* y) {
  // c*x + f*y = d and g'*x + h*y = l throughout.
  bnum c{}, d{}, f{}, gp{}, h{}, l{}, k{}, kl{}, m{}, o{}, t{};
  set_value(&c, 1);
  bn_copy(&d, x);
  set_value(&f, 0);
  set_value(&gp, 0);
  set_value(&h, 1);
  bn_copy(&l, y);
  bool slow = false;
  while (!is_zero(&l)) {
    ext_gcd_quotient(&k, &kl, &d, &l, slow);
    t = d;
    int flag = 0;
    bn_sub(&t, &kl, flag);
    m = c;
    signed_product(&kl, &k, &gp);
    bn_ssub(&m, &kl);
    o = f;
    signed_product(&kl, &k, &h);
    bn_ssub(&o, &kl);
    c = gp;
    f = h;
    d = l;
    gp = m;
    h = o;
    l = t;
  }
  int flag = 0;
  // Adds y to make u positive and sets v = x - |f| to match, so u*x - v*y = g. For x = 3, y = 7
  // the loop ends with c = -2, f = 1; they become 5 and 2, and 15 - 14 = 1.
  if (c.b[255] == 1 || is_zero(&c)) {
    bnum r{};
    bn_copy(&r, y);
    c.b[255] = 0;
    bn_sub(&r, &c, flag);
    c = r;
    bn_copy(&r, x);
    f.b[255] = 0;
    bn_sub(&r, &f, flag);
    f = r;
    secure_wipe(&r, sizeof r);
  }
  bn_copy(u, &c);
  bn_copy(v, &f);
  bn_copy(g, &d);
  for (bnum* reg : {&c, &d, &f, &gp, &h, &l, &k, &kl, &m, &o, &t}) secure_wipe(reg, sizeof *reg);
}

// The gcd is wiped unread, so d is an inverse only when e and m are coprime.
void bn_mod_inverse(bnum* d, const bnum* e, const bnum* m) {
  bnum* v = static_cast<bnum*>(bn_alloc(sizeof(bnum), keys_alloc_inverse));
  bnum* g = static_cast<bnum*>(bn_alloc(sizeof(bnum), keys_alloc_inverse));
  bn_ext_gcd(d, v, g, e, m);
  for (bnum* x : {v, g}) {
    secure_wipe(x, sizeof *x);
    lib_free(x);
  }
}
