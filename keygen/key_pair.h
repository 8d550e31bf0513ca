// Morvet's LUC key pair: from the primes of the prime search to the public
// exponent, the four private exponents and the recombination coefficients.
//
// LUC's private operation meets four moduli, one per combination of the
// Legendre symbols of the message discriminant modulo p and q:
//   L1 = lcm(p - 1, q - 1)   L2 = lcm(p - 1, q + 1)
//   L3 = lcm(p + 1, q - 1)   L4 = lcm(p + 1, q + 1)
// e is the least integer >= 65537 coprime to all four, di = e^-1 mod Li.
//
// All numbers are bnum registers (cryptolib/bignum/bignum.h); results go to
// caller-owned registers that differ from the operands. Work registers come
// from bn_alloc with the codes given and are wiped before they are freed
// (the lcm moduli reveal p and q).
#pragma once

#include <cstdint>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/keys/keys.h"

// The numbers of one key, owned by the key generator for the whole run. The
// private fields p, q, d1..d4, pi, qi are secrets: wiped before the program
// ends.
struct KeyPair {
  bnum n;  // p*q; its bit length is the key size
  bnum e;  // public exponent
  bnum p, q;
  bnum d1;            // e^-1 mod L1
  bnum d2;            // e^-1 mod L2
  bnum d3;            // e^-1 mod L3
  bnum d4;            // e^-1 mod L4
  bnum pi;            // (-q^-1) mod p, in 1..p-1
  bnum qi;            // (-p^-1) mod q, in 1..q-1
  char comment[120];  // the run's comment, at most 119 characters
};

// The private values of `key` as the key module names them.
inline PrivateKey private_key_of(KeyPair* key) {
  return {&key->p, &key->q, &key->d1, &key->d2, &key->d3, &key->d4, &key->pi, &key->qi};
}

// Fills n, e, p, q, d1..d4, pi, qi of key for a key of `bits` bits (>= 18)
// from seed_pool, which it leaves wiped (value 0). Unless hidden: clears the
// console window of rows 12..25 for the search's progress, then prints n
// (with its bit count), p and q in hexadecimal.
void generate_key_pair(KeyPair* key, int bits, bool hidden);

// L1..L4 from p and q, e := the least integer >= 65537 coprime to all four,
// di := e^-1 mod Li. p, q odd primes, distinct. Work registers:
// keys_alloc_key_exponents.
void derive_private_exponents(bnum* d1, bnum* d2, bnum* d3, bnum* d4, bnum* e, const bnum* p, const bnum* q);
