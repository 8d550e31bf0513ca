// Modular exponentiation in both forms against GMP's mpz_powm.
#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

// Exponents that exercise the window reader and both methods: lengths of 10
// and 11 bytes (the short and windowed methods meet there), bit lengths a
// multiple of 5 and one more, long runs of zero bits, and full random ones.
std::vector<Z> exponents_for(Rng& rng, unsigned long modulus_bits) {
  std::vector<Z> es;
  es.push_back(rng.bits(80));  // 10 bytes
  es.push_back(rng.bits(88));  // 11 bytes
  es.push_back(rng.bits(81));  // 11 bytes, one bit into the byte
  es.push_back(rng.bits(125));
  es.push_back(rng.bits(126));
  es.push_back(rng.sparse(modulus_bits));
  es.push_back(rng.bits(modulus_bits));
  Z runs(1);
  mpz_mul_2exp(runs, runs, modulus_bits - 1);
  mpz_setbit(runs, 0);
  mpz_setbit(runs, 7);
  mpz_setbit(runs, 40);  // zero runs of 6, 32 and the rest of the modulus
  es.push_back(runs);
  return es;
}

// The operand: random below n, with n - 1, 0 and 1 on some lengths.
Z operand_for(Rng& rng, const Z& n, int round) {
  Z x;
  switch (round % 8) {
    case 0: mpz_sub_ui(x, n, 1); break;
    case 1: mpz_set_ui(x, round % 16 == 1 ? 0 : 1); break;
    default: x = rng.below(n);
  }
  return x;
}

TEST(Modexp, ByteFormMatchesGmpForEveryModulusLength) {
  const unsigned long seed = test_seed();
  SEED_TRACE(seed);
  Rng rng(seed);
  for (int len = 1; len <= pubkey_byte_form_max; ++len) {
    // Odd moduli as RSA uses them, even ones as the prime search's steps.
    Z n = rng.bits(8ul * len);
    if (len % 3 == 0) mpz_clrbit(n, 0); else mpz_setbit(n, 0);
    const bnum bn_n = to_bn(n);
    int round = 0;
    for (const Z& e : exponents_for(rng, 8ul * len)) {
      const Z x = operand_for(rng, n, round++);
      Z want;
      mpz_powm(want, x, e, n);
      const bnum bx = to_bn(x), be = to_bn(e);
      bnum out;
      std::memset(&out, 0xA5, sizeof out);
      bn_modexp(&out, &bx, &be, &bn_n);
      ASSERT_EQ(from_bn(out).hex(), want.hex())
          << "len " << len << " n " << n.hex() << " x " << x.hex() << " e " << e.hex();
      ASSERT_TRUE(well_formed(out));
      // The inputs keep their values.
      ASSERT_EQ(from_bn(bx).hex(), x.hex());
      ASSERT_EQ(from_bn(be).hex(), e.hex());
    }
  }
}

TEST(Modexp, WordFormMatchesGmpAndByteFormForEveryModulusLength) {
  const unsigned long seed = test_seed() + 1;
  SEED_TRACE(seed - 1);
  Rng rng(seed);
  for (int len = 1; len <= pubkey_modulus_max; ++len) {
    Z n = rng.bits(8ul * len);
    mpz_setbit(n, 0);
    const wnum wm = to_wn(n);
    const bnum bn_n = to_bn(n);
    int round = 0;
    for (const Z& e : exponents_for(rng, 8ul * len)) {
      const Z x = operand_for(rng, n, round++);
      Z want;
      mpz_powm(want, x, e, n);
      const wnum wx = to_wn(x), we = to_wn(e);
      wnum out;
      std::memset(&out, 0x5A, sizeof out);
      wn_modexp(&out, &wx, &we, &wm);
      ASSERT_EQ(from_wn(out).hex(), want.hex())
          << "len " << len << " n " << n.hex() << " x " << x.hex() << " e " << e.hex();
      const bnum bx = to_bn(x), be = to_bn(e);
      bnum bout;
      rsa_public_wn(&bout, &bx, &be, &bn_n);
      ASSERT_EQ(from_bn(bout).hex(), want.hex()) << "adapter, len " << len;
      ASSERT_TRUE(well_formed(bout));
      if (len <= pubkey_byte_form_max) {
        bnum byte_out;
        bn_modexp(&byte_out, &bx, &be, &bn_n);
        ASSERT_EQ(std::memcmp(&byte_out, &bout, sizeof bout), 0) << "len " << len;
      }
    }
  }
}

TEST(Modexp, ShortMethodMatchesGmpAndItsDegenerateCases) {
  Rng rng(test_seed() + 2);
  struct Case {
    int n_bytes;
    unsigned long e_bits;
  };
  for (Case c : {Case{1, 3}, Case{3, 17}, Case{8, 17}, Case{32, 80}, Case{64, 64},
                 Case{118, 17}, Case{118, 80}}) {
    Z n = rng.bits(8ul * c.n_bytes);
    const Z x = rng.below(n), e = rng.bits(c.e_bits);
    Z want;
    mpz_powm(want, x, e, n);
    const bnum bx = to_bn(x), be = to_bn(e), bn_n = to_bn(n);
    bnum out;
    bn_modexp_short(&out, &bx, &be, &bn_n);
    EXPECT_EQ(from_bn(out).hex(), want.hex()) << c.n_bytes << " bytes";
    EXPECT_TRUE(well_formed(out));
  }
  // e = 0 and n = 0 give 1, through either entry.
  const bnum seven = to_bn(Z(7)), zero = to_bn(Z(0ul)), big = to_bn(Z(1000003));
  bnum out;
  bn_modexp_short(&out, &seven, &zero, &big);
  EXPECT_EQ(from_bn(out).hex(), "1");
  bn_modexp_short(&out, &seven, &seven, &zero);
  EXPECT_EQ(from_bn(out).hex(), "1");
  bn_modexp(&out, &seven, &zero, &big);
  EXPECT_EQ(from_bn(out).hex(), "1");
  const wnum w7 = to_wn(Z(7)), w0 = to_wn(Z(0ul)), wbig = to_wn(Z(1000003));
  wnum wout;
  wn_modexp(&wout, &w7, &w0, &wbig);
  EXPECT_EQ(from_wn(wout).hex(), "1");
}

TEST(Modexp, LongExponentsOverTheSmallestModuli) {
  // 1 and 2 are below what the odd-modulus method serves, 3 is the least it
  // does; each with exponents of 11 bytes and more, on both sides of x = n.
  Rng rng(test_seed() + 4);
  for (unsigned long n_value : {1ul, 2ul, 3ul, 5ul, 0xFFFFFFFFFFFFFFC5ul}) {
    const Z n(n_value);
    for (const Z& e : {rng.bits(88), rng.bits(200), rng.sparse(300)}) {
      for (const Z& x : {Z(0ul), Z(1), Z(2), Z(n_value - 1), rng.bits(70)}) {
        Z want;
        mpz_powm(want, x, e, n);
        const bnum bx = to_bn(x), be = to_bn(e), bn_n = to_bn(n);
        bnum out;
        std::memset(&out, 0x6B, sizeof out);
        bn_modexp(&out, &bx, &be, &bn_n);
        ASSERT_EQ(from_bn(out).hex(), want.hex()) << "n " << n.hex() << " x " << x.hex();
        ASSERT_TRUE(well_formed(out));
      }
    }
  }
}

TEST(Modexp, InputNotBelowTheModulusGivesItsResiduesPower) {
  Rng rng(test_seed() + 3);
  Z n = rng.bits(256), e = rng.bits(200), x;
  mpz_add(x, n, rng.below(n));  // n <= x < 2n
  Z want;
  mpz_powm(want, x, e, n);
  const bnum bx = to_bn(x), be = to_bn(e), bn_n = to_bn(n);
  bnum out;
  bn_modexp(&out, &bx, &be, &bn_n);
  EXPECT_EQ(from_bn(out).hex(), want.hex());
  const wnum wx = to_wn(x), we = to_wn(e), wm = to_wn(n);
  wnum wout;
  wn_modexp(&wout, &wx, &we, &wm);
  EXPECT_EQ(from_wn(wout).hex(), want.hex());
}

}  // namespace
