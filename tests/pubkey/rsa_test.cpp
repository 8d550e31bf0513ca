// RSA operations: the private operation by halves against a direct x^d mod n,
// and round trips through the public operation of the matching form.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

bnum rsa_public(const bnum& x, const bnum& e, const bnum& n) {
  bnum out;
  ::rsa_public(&out, &x, &e, &n);
  return out;
}

TEST(Rsa, PrivateOperationMatchesDirectPowerAndInvertsThePublicOne) {
  const unsigned long seed = test_seed() + 600;
  SEED_TRACE(seed - 600);
  Rng rng(seed);
  // n of 10, 64, 118, 119, 128 and 140 bytes; the key generator's d1 is the
  // RSA exponent.
  for (unsigned long bits : {40ul, 256ul, 472ul, 476ul, 512ul, 560ul}) {
    const LucKey key = make_luc_key(rng, bits, bits);
    const LucRegs k(key);
    SCOPED_TRACE("n " + key.n.hex());
    for (int round = 0; round < 8; ++round) {
      Z x;
      switch (round) {
        case 0: mpz_set_ui(x, 0); break;
        case 1: mpz_set_ui(x, 1); break;
        case 2: mpz_sub_ui(x, key.n, 1); break;
        case 3: mpz_mul_ui(x, key.p, 3); break;  // a multiple of p
        case 4: mpz_set(x, key.q); break;
        default: x = rng.below(key.n);
      }
      Z want;
      mpz_powm(want, x, key.d[1], key.n);
      const bnum bx = to_bn(x);
      bnum out;
      std::memset(&out, 0x99, sizeof out);
      rsa_private(&out, &bx, &k.d1, &k.p, &k.q, &k.n, &k.qi);
      ASSERT_EQ(from_bn(out).hex(), want.hex()) << "x " << x.hex();
      ASSERT_TRUE(well_formed(out));
      const bnum back = rsa_public(out, k.e, k.n);
      ASSERT_EQ(from_bn(back).hex(), x.hex());
    }
  }
}

TEST(Rsa, PrimesInEitherOrderAndUnequalLengths) {
  // The recombination must hold whichever half is larger.
  Rng rng(test_seed() + 700);
  for (auto [pb, qb] : {std::pair{200ul, 312ul}, std::pair{312ul, 200ul}, std::pair{64ul, 64ul}}) {
    const LucKey key = make_luc_key(rng, pb, qb);
    const LucRegs k(key);
    for (int round = 0; round < 10; ++round) {
      const Z x = rng.below(key.n);
      Z want;
      mpz_powm(want, x, key.d[1], key.n);
      const bnum bx = to_bn(x);
      bnum out;
      rsa_private(&out, &bx, &k.d1, &k.p, &k.q, &k.n, &k.qi);
      ASSERT_EQ(from_bn(out).hex(), want.hex()) << "n " << key.n.hex() << " x " << x.hex();
    }
  }
}

}  // namespace
