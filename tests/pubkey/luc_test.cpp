// LUC operations on keys made with GMP: round trips, the four cases, the
// direct and by-halves paths against the direct ladder, and the byte and
// word forms against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

struct KeySize {
  unsigned long p_bits, q_bits;
};

// n of 10, 64 (512 bits), 118, 119, 128 and 140 bytes, one with unequal primes.
const KeySize key_sizes[] = {{40, 40},   {256, 256}, {200, 312}, {472, 472},
                             {476, 476}, {512, 512}, {560, 560}};

Z private_op(const LucRegs& k, const Z& x) {
  const bnum bx = to_bn(x);
  bnum out;
  std::memset(&out, 0x77, sizeof out);
  luc_private(&out, &bx, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3, &k.d4);
  EXPECT_TRUE(well_formed(out));
  return from_bn(out);
}

Z public_op(const LucRegs& k, const Z& m) {
  const bnum bm = to_bn(m);
  bnum out;
  luc_public(&out, &bm, &k.e, &k.n);
  EXPECT_TRUE(well_formed(out));
  return from_bn(out);
}

// The direct ladder on n with the exponent of the given case.
Z direct(const LucKey& k, const Z& x, int case_number) {
  return lucas_v(x, k.d[case_number], k.n);
}

const bnum* exponent_reg(const LucRegs& k, int c) {
  return c == 1 ? &k.d1 : c == 2 ? &k.d2 : c == 3 ? &k.d3 : &k.d4;
}

// The case number by the routine of the key's form.
int case_of(const LucRegs& k, const Z& x) {
  if (k.n.b[0] <= pubkey_byte_form_max) {
    const bnum bx = to_bn(x);
    return luc_case_bn(&k.p, &k.q, &bx);
  }
  const wnum wp = to_wn(from_bn(k.p)), wq = to_wn(from_bn(k.q)), wx = to_wn(x);
  return luc_case_wn(&wp, &wq, &wx);
}

bool prime_to_n(const LucKey& k, const Z& x) {
  Z D, g;
  mpz_mul(D, x, x);
  mpz_sub_ui(D, D, 4);
  mpz_gcd(g, D, k.n);
  return mpz_cmp_ui(g, 1) == 0;
}

class LucKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Rng rng(test_seed());
    for (const KeySize& s : key_sizes) keys_.push_back(make_luc_key(rng, s.p_bits, s.q_bits));
  }
  static std::vector<LucKey> keys_;
};
std::vector<LucKey> LucKeys::keys_;

TEST_F(LucKeys, PublicThenPrivateAndPrivateThenPublicRoundTrip) {
  const unsigned long seed = test_seed() + 100;
  SEED_TRACE(seed - 100);
  Rng rng(seed);
  for (const LucKey& key : keys_) {
    const LucRegs k(key);
    SCOPED_TRACE("n " + key.n.hex());
    const LucRegs before = k;
    for (int round = 0; round < 6; ++round) {
      const Z m = rng.below(key.n);
      if (!prime_to_n(key, m)) continue;
      const Z c = public_op(k, m);
      ASSERT_EQ(c.hex(), lucas_v(m, key.e, key.n).hex()) << "m " << m.hex();
      ASSERT_EQ(private_op(k, c).hex(), m.hex()) << "m " << m.hex();
      const Z s = private_op(k, m);
      ASSERT_EQ(s.hex(), direct(key, m, gmp_case(key, m)).hex()) << "h " << m.hex();
      ASSERT_EQ(public_op(k, s).hex(), m.hex()) << "h " << m.hex();
    }
    EXPECT_EQ(std::memcmp(&before, &k, sizeof k), 0) << "a key register changed";
  }
}

TEST_F(LucKeys, EachCaseSelectsItsExponent) {
  Rng rng(test_seed() + 200);
  for (const LucKey& key : keys_) {
    const LucRegs k(key);
    SCOPED_TRACE("n " + key.n.hex());
    const wnum wp = to_wn(key.p), wq = to_wn(key.q);
    bool seen[5] = {};
    for (int tries = 0; tries < 200 && !(seen[1] && seen[2] && seen[3] && seen[4]); ++tries) {
      const Z x = rng.below(key.n);
      const int want = gmp_case(key, x);
      if (seen[want] || !prime_to_n(key, x)) continue;
      seen[want] = true;
      const bnum bx = to_bn(x);
      const wnum wx = to_wn(x);
      if (k.n.b[0] <= pubkey_byte_form_max) {
        EXPECT_EQ(luc_case_bn(&k.p, &k.q, &bx), want);
      }
      EXPECT_EQ(luc_case_wn(&wp, &wq, &wx), want);
      EXPECT_EQ(private_op(k, x).hex(), direct(key, x, want).hex()) << "case " << want;
    }
    for (int c = 1; c <= 4; ++c) EXPECT_TRUE(seen[c]) << "case " << c << " not met";
  }
}

TEST_F(LucKeys, InputsEitherSideOfTheDirectPathMatchTheDirectLadder) {
  // Byte form: 9 bytes run one ladder on n, 10 bytes the halves. Word form:
  // 4 bytes (one limb) one ladder, 5 bytes the halves.
  Rng rng(test_seed() + 300);
  for (const LucKey& key : keys_) {
    const LucRegs k(key);
    SCOPED_TRACE("n " + key.n.hex());
    for (int bytes : {1, 4, 5, 9, 10}) {
      if (8ul * bytes >= mpz_sizeinbase(key.n, 2)) continue;
      for (int round = 0; round < 3; ++round) {
        const Z x = rng.bits(8ul * bytes);
        const int c = case_of(k, x);
        ASSERT_EQ(private_op(k, x).hex(), direct(key, x, c).hex())
            << bytes << " bytes, x " << x.hex();
      }
    }
  }
}

TEST_F(LucKeys, ShortAndDegenerateInputs) {
  for (const LucKey& key : keys_) {
    const LucRegs k(key);
    SCOPED_TRACE("n " + key.n.hex());
    // x = 0 and 1: x^2 < 4 takes D = x^2.
    for (unsigned long x : {0ul, 1ul}) {
      const int c = case_of(k, Z(x));
      EXPECT_EQ(c, 1);  // the binary method gives (0/p) = (1/p) = 1
      EXPECT_EQ(private_op(k, Z(x)).hex(), direct(key, Z(x), c).hex());
    }
    // V_d(2) = 2 on every path: the halves are equal and the first branch
    // of the recombination gives Vp itself.
    EXPECT_EQ(private_op(k, Z(2)).hex(), "2");
    {
      const bnum two = to_bn(Z(2));
      bnum out;
      luc_crt_bn(&out, &k.p, &k.q, &k.pi, &k.qi, &two, &k.d1, 1);
      if (k.n.b[0] <= pubkey_byte_form_max) {
        EXPECT_EQ(from_bn(out).hex(), "2");
      }
    }
    // x = 2 + j*p and x = p - 2 + j*p: x^2 - 4 divisible by p. The symbol
    // over p is still +1 or -1, and the result is the ladder of that case.
    for (long j : {1L, 3L}) {
      for (bool minus : {false, true}) {
        Z x;
        mpz_mul_ui(x, key.p, static_cast<unsigned long>(j));
        if (minus) {
          mpz_add(x, x, key.p);
          mpz_sub_ui(x, x, 2);
        } else {
          mpz_add_ui(x, x, 2);
        }
        if (mpz_cmp(x, key.n) >= 0) continue;
        const int c = case_of(k, x);
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 4);
        if (k.n.b[0] <= pubkey_byte_form_max) {
          const bnum bx = to_bn(x);
          const wnum wx = to_wn(x), wp = to_wn(key.p), wq = to_wn(key.q);
          EXPECT_EQ(luc_case_wn(&wp, &wq, &wx), luc_case_bn(&k.p, &k.q, &bx));
        }
        EXPECT_EQ(private_op(k, x).hex(), direct(key, x, c).hex()) << "x " << x.hex();
      }
    }
  }
}

TEST_F(LucKeys, ByteAndWordFormsGiveIdenticalResults) {
  Rng rng(test_seed() + 400);
  for (const LucKey& key : keys_) {
    const LucRegs k(key);
    if (k.n.b[0] > pubkey_byte_form_max) continue;
    SCOPED_TRACE("n " + key.n.hex());
    for (int round = 0; round < 4; ++round) {
      const Z x = rng.below(key.n);
      const bnum bx = to_bn(x);
      bnum by_byte, by_word;
      luc_private(&by_byte, &bx, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3, &k.d4);
      luc_private_wn(&by_word, &bx, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3,
                     &k.d4);
      EXPECT_EQ(std::memcmp(&by_byte, &by_word, sizeof by_byte), 0);
      luc_public(&by_byte, &bx, &k.e, &k.n);
      luc_public_wn(&by_word, &bx, &k.e, &k.n);
      EXPECT_EQ(std::memcmp(&by_byte, &by_word, sizeof by_byte), 0);
    }
  }
}

// A toy key (p = 11, q = 23) whose values are easily checked by hand, over
// every input of its modulus.
TEST(LucToyKey, EveryInputOfTheSmallKey) {
  LucKey key;
  mpz_set_ui(key.p, 11);
  mpz_set_ui(key.q, 23);
  mpz_set_ui(key.n, 253);
  mpz_set_ui(key.e, 65537);
  const unsigned long d[5] = {0, 43, 113, 65, 17};
  for (int c = 1; c <= 4; ++c) mpz_set_ui(key.d[c], d[c]);
  mpz_set_ui(key.pi, 10);
  mpz_set_ui(key.qi, 2);
  const LucRegs k(key);
  for (unsigned long x = 0; x < 253; ++x) {
    const bnum bx = to_bn(Z(x));
    const int c = luc_case_bn(&k.p, &k.q, &bx);
    const Z want = direct(key, Z(x), c);
    EXPECT_EQ(private_op(k, Z(x)).hex(), want.hex()) << "x " << x;
    if (x >= 2 && prime_to_n(key, Z(x))) {
      // The halves hold when the case is the true one of x^2 - 4; the short
      // inputs 0 and 1, whose case is taken from x^2, need the direct path.
      bnum out;
      luc_crt_bn(&out, &k.p, &k.q, &k.pi, &k.qi, &bx, exponent_reg(k, c), c);
      EXPECT_EQ(from_bn(out).hex(), want.hex()) << "halves, x " << x;
      EXPECT_EQ(public_op(k, private_op(k, Z(x))).hex(), Z(x).hex()) << "x " << x;
      EXPECT_EQ(private_op(k, public_op(k, Z(x))).hex(), Z(x).hex()) << "x " << x;
    }
  }
}

TEST(LucOrders, FollowTheCaseTable) {
  const bnum p = to_bn(Z(11)), q = to_bn(Z(23));
  const wnum wp = to_wn(Z(11)), wq = to_wn(Z(23));
  const unsigned long want[5][2] = {{0, 0}, {10, 22}, {10, 24}, {12, 22}, {12, 24}};
  for (int c = 1; c <= 4; ++c) {
    bnum Lp, Lq;
    luc_orders_bn(&Lp, &Lq, &p, &q, c);
    EXPECT_EQ(mpz_get_ui(from_bn(Lp)), want[c][0]) << c;
    EXPECT_EQ(mpz_get_ui(from_bn(Lq)), want[c][1]) << c;
    wnum wLp, wLq;
    luc_orders_wn(&wLp, &wLq, &wp, &wq, c);
    EXPECT_EQ(mpz_get_ui(from_wn(wLp)), want[c][0]) << c;
    EXPECT_EQ(mpz_get_ui(from_wn(wLq)), want[c][1]) << c;
  }
}

}  // namespace
