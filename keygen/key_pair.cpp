/*
 * Builds a whole key pair from the primes. generate_key_pair draws n, p and q through the prime
 * search and clears the shared seed_pool, then derive_private_exponents finds e and its four
 * inverses, and pi and qi come last. Everything after the search depends on p and q alone.
 */
#include "keygen/key_pair.h"

#include "cryptolib/machine/machine.h"
#include "keygen/prime_search.h"

namespace {

bnum* work_register(int code) { return static_cast<bnum*>(bn_alloc(sizeof(bnum), code)); }

void release(bnum* x) {
  secure_wipe(x, sizeof *x);
  lib_free(x);
}

int bitlen(const bnum* x) {
  bnum t = *x;
  const int bits = bn_bits(&t);
  secure_wipe(&t, sizeof t);
  return bits;
}

}  // namespace

void derive_private_exponents(bnum* d1, bnum* d2, bnum* d3, bnum* d4, bnum* e, const bnum* p, const bnum* q) {
  bnum* a = work_register(keys_alloc_key_exponents);
  bnum* b = work_register(keys_alloc_key_exponents);
  bnum* l1 = work_register(keys_alloc_key_exponents);
  bnum* l2 = work_register(keys_alloc_key_exponents);
  bnum* l3 = work_register(keys_alloc_key_exponents);
  bnum* l4 = work_register(keys_alloc_key_exponents);
  int flag = 0;
  // a and b step through p+1, q+1, p-1 and q-1 in place, so the order of the lcm calls matters.
  // With p = 5, q = 7: l4 = lcm(6, 8) = 24, l3 = lcm(6, 6) = 6, l1 = lcm(4, 6) = 12, l2 = lcm(4,
  // 8) = 8.
  bn_copy(a, p);
  bn_add(a, &bn_const_one);
  bn_copy(b, q);
  bn_add(b, &bn_const_one);
  bn_lcm(l4, a, b);
  bn_sub2(b, flag);
  bn_lcm(l3, a, b);
  bn_sub2(a, flag);
  bn_lcm(l1, a, b);
  bn_add(b, &bn_const_two);
  bn_lcm(l2, a, b);

  // e from 65537 up; the gcd goes to a, which is free now.
  secure_wipe(e, sizeof *e);
  // Three bytes, lowest first, make 65536; the loop adds 1 before its first test.
  e->b[0] = 3;
  e->b[3] = 1;
  const bnum* moduli[4] = {l1, l2, l3, l4};
  for (;;) {
    bn_add(e, &bn_const_one);
    bool coprime = true;
    for (const bnum* l : moduli) {
      bn_gcd(a, e, l);
      if (bn_above_one(a)) {
        coprime = false;
        break;
      }
    }
    if (coprime) break;
  }
  bn_mod_inverse(d1, e, l1);
  bn_mod_inverse(d2, e, l2);
  bn_mod_inverse(d3, e, l3);
  bn_mod_inverse(d4, e, l4);
  for (bnum* x : {a, b, l1, l2, l3, l4}) release(x);
}

void generate_key_pair(KeyPair* key, int bits, bool hidden) {
  if (!hidden) {
    con_window(1, 12, 80, 25);
    con_clear_screen();
  }
  generate_primes(&key->n, &key->p, &key->q, bits);
  secure_wipe(&seed_pool, sizeof seed_pool);
  // Zero is held as one zero byte, so the length goes back to 1.
  seed_pool.b[0] = 1;
  if (!hidden) {
    con_puts("\n\r n ");
    bn_print_hex(&key->n);
    con_printf(" %u bits", static_cast<unsigned>(bitlen(&key->n)));
    con_puts("\n\r p ");
    bn_print_hex(&key->p);
    con_puts("\n\r q ");
    bn_print_hex(&key->q);
  }
  derive_private_exponents(&key->d1, &key->d2, &key->d3, &key->d4, &key->e, &key->p, &key->q);
  bnum u{}, g{};
  // With p = 5, q = 7, qi is 4 (5*4 + 1 = 21) and pi is 2 (7*2 + 1 = 15).
  bn_ext_gcd(&u, &key->qi, &g, &key->q, &key->p);
  bn_ext_gcd(&u, &key->pi, &g, &key->p, &key->q);
  secure_wipe(&u, sizeof u);
  secure_wipe(&g, sizeof g);
}
