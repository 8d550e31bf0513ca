// The private operations on keys whose primes split n's bytes unevenly, as
// far as the key loader allows (p * q within 140 bytes, either prime as short
// as one byte): RSA against GMP's x^d mod n, LUC against the direct ladder on
// n, both through their public operations back to the input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

struct Split {
  unsigned long p_bits, q_bits;
};

// Byte form (n up to 118 bytes) and word form (n from 119 to 140 bytes),
// each with the short prime first and last; 88 + 1032 bits is a key of 11
// and 129 bytes, a split that once overflowed the RSA recombination.
const Split splits[] = {{8, 936},  {936, 8},   {16, 928},  {88, 856},   {8, 944},
                        {8, 1112}, {1112, 8},  {24, 1096}, {88, 1032},  {1032, 88},
                        {136, 984}, {480, 640}};

bnum rsa_public(const bnum& x, const bnum& e, const bnum& n) {
  bnum out;
  ::rsa_public(&out, &x, &e, &n);
  return out;
}

bool prime_to_n(const LucKey& k, const Z& x) {
  Z D, g;
  mpz_mul(D, x, x);
  mpz_sub_ui(D, D, 4);
  mpz_gcd(g, D, k.n);
  return mpz_cmp_ui(g, 1) == 0;
}

TEST(PrimeSplit, PrivateOperationsAreCorrectForEverySplit) {
  Rng rng(test_seed() + 900);
  for (const Split& s : splits) {
    const LucKey key = make_luc_key(rng, s.p_bits, s.q_bits);
    const LucRegs k(key);
    SCOPED_TRACE("p " + key.p.hex() + " q " + key.q.hex());
    for (int round = 0; round < 12; ++round) {
      Z x;
      switch (round) {
        case 0: mpz_set_ui(x, 3); break;
        case 1: mpz_sub_ui(x, key.n, 1); break;
        case 2: mpz_set(x, key.q); break;     // a multiple of one prime
        case 3: mpz_mul_ui(x, key.p, 3); break;
        case 4: mpz_set_ui(x, 0xFFFFFFFFFFul); break;  // 5 bytes: the halves in word form
        default: x = rng.below(key.n);
      }
      mpz_mod(x, x, key.n);
      const bnum bx = to_bn(x);

      Z want;
      mpz_powm(want, x, key.d[1], key.n);
      bnum out;
      std::memset(&out, 0x99, sizeof out);
      rsa_private(&out, &bx, &k.d1, &k.p, &k.q, &k.n, &k.qi);
      ASSERT_TRUE(well_formed(out)) << "RSA x " << x.hex();
      ASSERT_EQ(from_bn(out).hex(), want.hex()) << "RSA x " << x.hex();
      ASSERT_EQ(from_bn(rsa_public(out, k.e, k.n)).hex(), x.hex());

      if (!prime_to_n(key, x)) continue;
      std::memset(&out, 0x77, sizeof out);
      luc_private(&out, &bx, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3, &k.d4);
      ASSERT_TRUE(well_formed(out)) << "LUC x " << x.hex();
      ASSERT_EQ(from_bn(out).hex(), lucas_v(x, key.d[gmp_case(key, x)], key.n).hex())
          << "LUC x " << x.hex();
      bnum back;
      luc_public(&back, &out, &k.e, &k.n);
      ASSERT_EQ(from_bn(back).hex(), x.hex()) << "LUC x " << x.hex();
    }
  }
}

}  // namespace
