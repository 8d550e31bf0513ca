// Gordon's construction of strong primes, and the search for the pair.
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

namespace {

void wipe(bnum* x) { secure_wipe(x, sizeof *x); }

void set_zero(bnum* x) {
  wipe(x);
  x->b[0] = 1;
}

int bitlen(const bnum* x) {
  bnum t = *x;
  const int bits = bn_bits(&t);
  return bits;
}

void multiply(bnum* r, const bnum* a, const bnum* b) { bn_mul(r, a, b); }

// x := x - 1 for x >= 1.
void decrement(bnum* x) {
  int flag = 0;
  bn_sub(x, &bn_const_one, flag);
}

// The internal size check after drawing V: its register must be clean above
// its length.
void check_random_register(const bnum* v) {
  for (int i = v->b[0] + 1; i < 255; ++i) {
    if (v->b[i] != 0) {
      con_printf("\n vz=%i ", bitlen(v));
      dump_register(v);
      lib_fatal(morvet_random_register_dirty);
    }
  }
}

}  // namespace

int gcd_check(const bnum* p, const bnum* q) {
  bnum a = *p, b = *q, g{};
  decrement(&a);
  decrement(&b);
  const int h = bitlen(&a) + bitlen(&b) - 34;
  bn_gcd(&g, &a, &b);
  const bool accept = h < 1 || bitlen(&g) <= h;
  wipe(&a);
  wipe(&b);
  wipe(&g);
  if (!accept) con_puts("GCD Large");
  return accept ? 1 : 0;
}

void prime_one_mod(bnum* out, const bnum* s, int bits) {
  bnum t = *s;
  bn_shl(&t, 1);
  const int g = bits - bitlen(&t) - 3;
  if (g < 0) con_printf(" bu1 %i ", g);
  if (g > 0) bn_shl(&t, g);
  bn_copy(out, &t);
  const int g2 = bits - bitlen(out) - 1;
  if (g2 < 0) con_printf(" bu2 %i ", g2);
  if (g2 > 0) bn_shl(out, g2);
  bn_add(out, &bn_const_one);
  while (bitlen(out) < bits) {
    bn_add(out, s);
    if (bitlen(out) > bits) {
      con_printf(" brd   bu=%i > sz=%i   bits(u)=%i", bitlen(out), bits, bitlen(s));
      con_puts("\n s ");
      dump_register(out);
      con_puts("\n u ");
      dump_register(s);
      con_puts("\n");
      lib_fatal(morvet_strong_prime_check);
    }
  }
  advance_to_prime(out, s);
  wipe(&t);
}

StrongPrimeSizes strong_prime_sizes(int bits, int x_bits) {
  StrongPrimeSizes z;
  z.a = reduced_size(bits);
  if (z.a > 200) z.a -= 3;
  z.xb = z.a / 2;
  z.wb = reduced_size(z.xb);
  z.vb = reduced_size(z.wb);
  z.zb = z.a - x_bits;
  z.yb = reduced_size(z.zb);
  return z;
}

void strong_prime_start(bnum* start, bnum* step, int bits, StrongPrimeParts* parts) {
  const StrongPrimeSizes size = strong_prime_sizes(bits, 0);
  const int xb = size.xb, wb = size.wb, vb = size.vb;
  bnum v{}, w{}, x{}, y{}, z{}, r1{}, r2{}, e{}, t{};

  random_number(&v, vb);
  check_random_register(&v);
  next_prime(&v);
  show_progress('v');
  prime_one_mod(&w, &v, wb);
  show_progress('t');
  prime_one_mod(&x, &w, xb);
  show_progress('r');
  const int zb = strong_prime_sizes(bits, bitlen(&x)).zb;
  random_number(&y, reduced_size(zb));
  next_prime(&y);
  show_progress('u');
  prime_one_mod(&z, &y, zb);
  show_progress('s');

  // By Fermat, r1 = 1 (mod X), 0 (mod Z) and r2 = 0 (mod X), 1 (mod Z), so
  // |r1 - r2| is +-1 modulo X and -+1 modulo Z.
  multiply(step, &x, &z);
  e = x;
  decrement(&e);
  bn_modexp(&r1, &z, &e, step);
  e = z;
  decrement(&e);
  bn_modexp(&r2, &x, &e, step);
  bn_absdiff(start, &r1, &r2);
  if ((start->b[1] & 1) == 0) bn_add(start, step);

  bn_shl(step, 1);
  const int g = bits - bitlen(step);
  t = *step;
  if (g > 0) bn_shl(&t, g);
  bn_add(start, &t);
  while (bitlen(start) < bits) bn_add(start, step);

  bn_gcd(&e, start, step);
  if (!(e.b[0] == 1 && e.b[1] == 1)) {
    bnum two{};
    bn_set_u16(&two, 2);
    bn_add(step, &two);
  }
  if (parts != nullptr) {
    parts->v = v;
    parts->w = w;
    parts->x = x;
    parts->y = y;
    parts->z = z;
  }
  for (bnum* reg : {&v, &w, &x, &y, &z, &r1, &r2, &e, &t}) set_zero(reg);
}

void find_prime_pair(bnum* n, bnum* p, bnum* q, int bits) {
  bnum s{};
  strong_prime_start(p, &s, bits / 2 - 4);
  advance_to_prime(p, &s);
  show_progress('p');
  strong_prime_start(q, &s, bits - bitlen(p));
  show_progress('q');
  do {
    bn_add(q, &s);
    multiply(n, p, q);
  } while (bitlen(n) < bits);
  advance_to_prime(q, &s);
  multiply(n, p, q);
  set_zero(&s);
}

void generate_primes(bnum* n, bnum* p, bnum* q, int bits) {
  // A pair whose product overshoots the size (the last prime steps can carry
  // n past 2^bits, most often for the smallest keys) is sought again like a
  // pair that gcd_check rejects: n always has exactly `bits` bits.
  if (bits >= 210 && bits < 800) {
    do {
      find_prime_pair(n, p, q, bits);
    } while (bitlen(n) != bits || !gcd_check(p, q));
    return;
  }
  const int hp = bits / 2 - 4;
  do {
    random_number(p, hp);
    set_second_bit(p);
    next_prime(p);
    random_number(q, bits - hp);
    set_second_bit(q);
    next_prime(q);
    multiply(n, p, q);
  } while (bitlen(n) != bits);
}
