// Lucas function V_e(P, 1) in its three ladders against a plain GMP ladder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cryptolib/bignum/limbs.h"
#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

Z bn_v(const Z& P, const Z& e, const Z& n) {
  const bnum bP = to_bn(P), be = to_bn(e), bn_n = to_bn(n);
  bnum out;
  std::memset(&out, 0xC3, sizeof out);
  bn_lucas_v(&out, &bP, &be, &bn_n);
  EXPECT_TRUE(well_formed(out));
  return from_bn(out);
}

Z wn_v(const Z& P, const Z& e, const Z& n) {
  const wnum wP = to_wn(P), we = to_wn(e), wm = to_wn(n);
  wnum out;
  std::memset(&out, 0x3C, sizeof out);
  wn_lucas_v(&out, &wP, &we, &wm);
  // A clean register: normal count, zero limbs above it, sign word 0.
  const uint32_t count = out.w[0];
  EXPECT_TRUE(count >= 1 && count <= 70 && (count == 1 || out.w[count] != 0)) << count;
  for (uint32_t i = count + 1; i < 72 && count <= 70; ++i) EXPECT_EQ(out.w[i], 0u) << "word " << i;
  return from_wn(out);
}

Z adapter_v(const Z& P, const Z& e, const Z& n) {
  const bnum bP = to_bn(P), be = to_bn(e), bn_n = to_bn(n);
  bnum out;
  luc_public_wn(&out, &bP, &be, &bn_n);
  EXPECT_TRUE(well_formed(out));
  return from_bn(out);
}

// bn_lucas_v_half modulo the scaled m, then reduced by m itself.
Z half_v(const Z& P, const Z& e, const Z& m) {
  bnum M = to_bn(m);
  bn_normalize_divisor(&M);
  const bnum bP = to_bn(P), be = to_bn(e);
  bnum out;
  bn_lucas_v_half(&out, &bP, &be, &M);
  EXPECT_TRUE(well_formed(out));
  EXPECT_LT(bn_cmp(&out, &M), 0);
  Z r = from_bn(out);
  mpz_mod(r, r, m);
  return r;
}

void all_ladders_match_the_recurrence(unsigned long seed) {
  SEED_TRACE(seed);
  Rng rng(seed);
  for (int len = 1; len <= pubkey_modulus_max; ++len) {
    Z n = rng.bits(8ul * len);
    mpz_setbit(n, 0);
    if (len == 1 && mpz_cmp_ui(n, 3) < 0) mpz_set_ui(n, 0xB5);
    for (unsigned long e_bits : {16ul, 17ul, 8ul * len, 8ul * len + 3}) {
      const Z P = rng.below(n);
      const Z e = (e_bits % 2) ? rng.sparse(e_bits) : rng.bits(e_bits);
      const Z want = lucas_v(P, e, n);
      if (len <= pubkey_byte_form_max) {
        ASSERT_EQ(bn_v(P, e, n).hex(), want.hex())
            << "bn, len " << len << " n " << n.hex() << " P " << P.hex() << " e " << e.hex();
      }
      if (len >= 4) {
        ASSERT_EQ(wn_v(P, e, n).hex(), want.hex())
            << "wn, len " << len << " n " << n.hex() << " P " << P.hex() << " e " << e.hex();
        ASSERT_EQ(adapter_v(P, e, n).hex(), want.hex()) << "adapter, len " << len;
      }
    }
  }
}

TEST(Lucas, AllLaddersMatchTheRecurrenceForEveryModulusLength) {
  all_ladders_match_the_recurrence(test_seed());
}

// The same on the Montgomery kernel that other processors (and valgrind)
// run, where this one has the mulx kernel.
TEST(Lucas, AllLaddersMatchTheRecurrenceOnTheProductScanningKernel) {
  mont_select_mulx(false);
  struct Restore {
    ~Restore() { mont_select_mulx(true); }  // the processor's choice again
  } restore;
  all_ladders_match_the_recurrence(test_seed() + 1);
}

// Moduli at the edges of a limb: a top limb of 1 (the input's form is
// divided by a modulus shifted 63 bits), all bits set (no shift, quotient
// digits of all ones), and a top limb just over a power of two; inputs at
// both ends of the range.
TEST(Lucas, ModuliAtTheLimbEdges) {
  Rng rng(test_seed() + 30);
  for (unsigned long limbs : {1ul, 2ul, 8ul, 9ul, 16ul, 17ul}) {
    Z top_one, all_ones, just_over;
    mpz_setbit(top_one, 64 * (limbs - 1));
    mpz_add_ui(top_one, top_one, 0x1D);  // odd
    mpz_setbit(all_ones, 64 * limbs);
    mpz_sub_ui(all_ones, all_ones, 1);
    mpz_setbit(just_over, 64 * limbs - 1);
    mpz_add_ui(just_over, just_over, 1);
    for (const Z* n : {&top_one, &all_ones, &just_over}) {
      if (mpz_cmp_ui(*n, 3) < 0) continue;
      const int len = static_cast<int>(mpz_sizeinbase(*n, 256));
      Z nm1;
      mpz_sub_ui(nm1, *n, 1);
      for (const Z& P : {Z(1), Z(3), nm1, rng.below(*n)}) {
        for (const Z& e : {Z(65537), rng.bits(64 * limbs)}) {
          const Z want = lucas_v(P, e, *n);
          SCOPED_TRACE("n " + n->hex() + " P " + P.hex() + " e " + e.hex());
          if (len <= pubkey_byte_form_max) {
            ASSERT_EQ(bn_v(P, e, *n).hex(), want.hex());
          }
          if (len >= 4) {
            ASSERT_EQ(wn_v(P, e, *n).hex(), want.hex());
          }
        }
      }
    }
  }
}

TEST(Lucas, HalfLadderIsCongruentModuloThePrime) {
  const unsigned long seed = test_seed() + 10;
  SEED_TRACE(seed - 10);
  Rng rng(seed);
  // Prime lengths around the 8-word, 9-word and lazy-reduction thresholds.
  for (int len : {3, 8, 16, 31, 32, 33, 36, 37, 48, 60, 61, 64, 65, 70}) {
    for (int round = 0; round < 3; ++round) {
      Z m;
      mpz_nextprime(m, rng.bits(8ul * len));
      bnum M = to_bn(m);
      bn_normalize_divisor(&M);
      // P below the scaled prime, so also above the prime itself at times.
      const Z P = rng.below(from_bn(M));
      const Z e = rng.bits(8ul * len + round);
      Z Pm;
      mpz_mod(Pm, P, m);
      ASSERT_EQ(half_v(P, e, m).hex(), lucas_v(Pm, e, m).hex())
          << "len " << len << " m " << m.hex() << " P " << P.hex() << " e " << e.hex();
    }
  }
}

// bn_lucas_v_half's value itself, not only its residue modulo the prime:
// V_e(P) mod M exactly, for scaled moduli that are odd (the prime unscaled),
// m * 2^t for t from 1 to 63, and the forms 2^64 * m and 2^k, with P at the
// ends of its range and exponents with zero runs at either end.
TEST(Lucas, HalfLadderGivesTheResidueModuloTheScaledModulusItself) {
  Rng rng(test_seed() + 15);
  std::vector<Z> moduli;
  for (int len : {3, 7, 8, 12, 31, 32, 33, 36, 37, 63, 64, 65, 70, 116}) {
    Z m;
    mpz_nextprime(m, rng.bits(8ul * len));
    bnum M = to_bn(m);
    bn_normalize_divisor(&M);
    moduli.push_back(from_bn(M));
  }
  // 16-byte scaled moduli m * 2^t made directly: t = 0, 1, 63, 64, and 2^127.
  for (unsigned long t : {0ul, 1ul, 63ul, 64ul, 127ul}) {
    Z M = t == 127 ? Z(1) : rng.bits(128 - t);
    mpz_setbit(M, 0);
    mpz_mul_2exp(M, M, t);
    moduli.push_back(M);
  }
  for (const Z& M : moduli) {
    const unsigned long bits = mpz_sizeinbase(M, 2);
    Z Mm1, shifted;
    mpz_sub_ui(Mm1, M, 1);
    mpz_mul_2exp(shifted, rng.bits(bits / 2), 40);
    mpz_setbit(shifted, 40);
    const Z Ps[] = {Z(0ul), Z(1), Z(2), Mm1, rng.below(M)};
    const Z es[] = {Z(1), Z(2), Z(3), rng.bits(bits), rng.sparse(bits + 7), shifted};
    const bnum bM = to_bn(M);
    for (const Z& P : Ps) {
      for (const Z& e : es) {
        const bnum bP = to_bn(P), be = to_bn(e);
        bnum out;
        std::memset(&out, 0x5C, sizeof out);
        bn_lucas_v_half(&out, &bP, &be, &bM);
        ASSERT_TRUE(well_formed(out));
        ASSERT_EQ(from_bn(out).hex(), lucas_v(P, e, M).hex())
            << "M " << M.hex() << " P " << P.hex() << " e " << e.hex();
      }
    }
  }
}

// Even moduli, which the ladders serve without Montgomery's reduction, and
// odd ones beside them, with P at 0, 1, 2, n - 1, n and (byte form) the
// scaled modulus itself, the largest P its guard accepts.
TEST(Lucas, EvenAndOddModuliWithExtremeArguments) {
  Rng rng(test_seed() + 25);
  for (int len : {1, 2, 4, 8, 9, 31, 32, 33, 64, 65, 118, 119, 140}) {
    for (bool even : {true, false}) {
      Z n = rng.bits(8ul * len);
      if (even) mpz_clrbit(n, 0); else mpz_setbit(n, 0);
      bnum M = to_bn(n);
      bn_normalize_divisor(&M);
      Z nm1;
      mpz_sub_ui(nm1, n, 1);
      std::vector<Z> Ps = {Z(0ul), Z(1), Z(2), nm1, n, rng.below(n)};
      if (len <= pubkey_byte_form_max) Ps.push_back(from_bn(M));
      const Z es[] = {Z(1), Z(2), rng.bits(8ul * len + 5), rng.sparse(8ul * len)};
      for (const Z& P : Ps) {
        for (const Z& e : es) {
          const Z want = lucas_v(P, e, n);
          SCOPED_TRACE("n " + n.hex() + " P " + P.hex() + " e " + e.hex());
          if (len <= pubkey_byte_form_max) {
            ASSERT_EQ(bn_v(P, e, n).hex(), want.hex());
          }
          if (len >= 4 && mpz_cmp(P, n) <= 0) {
            ASSERT_EQ(wn_v(P, e, n).hex(), want.hex());
            ASSERT_EQ(adapter_v(P, e, n).hex(), want.hex());
          }
        }
      }
    }
  }
}

TEST(Lucas, SmallIndicesAndSpecialArguments) {
  Rng rng(test_seed() + 20);
  for (int len : {20, 64, 65, 118, 119, 140}) {
    Z n = rng.bits(8ul * len);
    mpz_setbit(n, 0);
    const Z P = rng.below(n);
    auto v = [&](const Z& P_, const Z& e_) {
      return len <= pubkey_byte_form_max ? bn_v(P_, e_, n) : adapter_v(P_, e_, n);
    };
    SCOPED_TRACE("len " + std::to_string(len));
    EXPECT_EQ(v(P, Z(1)).hex(), P.hex());  // V_1 = P
    Z sq;
    mpz_mul(sq, P, P);
    mpz_sub_ui(sq, sq, 2);
    mpz_mod(sq, sq, n);
    EXPECT_EQ(v(P, Z(2)).hex(), sq.hex());  // V_2 = P^2 - 2
    const Z e = rng.bits(8ul * len);
    EXPECT_EQ(v(Z(2), e).hex(), "2");  // V_e(2) = 2
    // V_e(0): 0 for odd e; for even e 2 or n - 2 as e/2 is even or odd.
    Z n2;
    mpz_sub_ui(n2, n, 2);
    EXPECT_EQ(v(Z(0ul), Z(12345)).hex(), "0");
    EXPECT_EQ(v(Z(0ul), Z(12344)).hex(), "2");
    EXPECT_EQ(v(Z(0ul), Z(12346)).hex(), n2.hex());
    // P = n passes the guard and behaves as P = 0.
    EXPECT_EQ(v(n, Z(12346)).hex(), n2.hex());
    EXPECT_EQ(v(n, Z(12345)).hex(), "0");
  }
}

TEST(Lucas, CompositionHoldsForEveryLadder) {
  // V_d(V_e(P)) = V_de(P) modulo n: the property the LUC operations rest on.
  Rng rng(test_seed() + 30);
  for (int len : {12, 32, 64, 65, 100, 118, 119, 140}) {
    Z n = rng.bits(8ul * len);
    mpz_setbit(n, 0);
    const Z P = rng.below(n), e = rng.bits(17), d = rng.bits(4ul * len);
    Z de;
    mpz_mul(de, d, e);
    SCOPED_TRACE("len " + std::to_string(len));
    if (len <= pubkey_byte_form_max) {
      EXPECT_EQ(bn_v(bn_v(P, e, n), d, n).hex(), bn_v(P, de, n).hex());
    }
    EXPECT_EQ(wn_v(wn_v(P, e, n), d, n).hex(), wn_v(P, de, n).hex());
    Z m;
    mpz_nextprime(m, rng.bits(4ul * len));
    const Z Pm = rng.below(m);
    EXPECT_EQ(half_v(half_v(Pm, e, m), d, m).hex(), half_v(Pm, de, m).hex());
  }
}

TEST(Lucas, LadderStepFromAZeroValue) {
  // With V_2(P) = P^2 - 2 = 0 modulo a prime n, the ladder for e = 5 holds
  // V_2 = 0 before its last step, whose odd formula needs V_2^2 - 1 = -1.
  // n is a 64-bit prime with its top bit set, so it is its own scaled form,
  // and n = 7 (mod 8) makes 2 a square: P = 2^((n+1)/4).
  Z n, P, e(5), q;
  mpz_set_str(n, "FFFFFFFFFFFFFFC5", 16);
  while (mpz_fdiv_ui(n, 8) != 7 || !mpz_probab_prime_p(n, 30)) mpz_sub_ui(n, n, 2);
  mpz_add_ui(q, n, 1);
  mpz_fdiv_q_2exp(q, q, 2);
  mpz_powm(P, Z(2), q, n);
  Z V2;
  mpz_mul(V2, P, P);
  mpz_sub_ui(V2, V2, 2);
  mpz_mod(V2, V2, n);
  ASSERT_EQ(V2.hex(), "0");
  const Z want = lucas_v(P, e, n);
  EXPECT_EQ(bn_v(P, e, n).hex(), want.hex());
  EXPECT_EQ(half_v(P, e, n).hex(), want.hex());
  EXPECT_EQ(wn_v(P, e, n).hex(), want.hex());
}

TEST(Lucas, ZeroExponentGivesTwoInByteForm) {
  const Z n(1000003);
  EXPECT_EQ(bn_v(Z(12345), Z(0ul), n).hex(), "2");
  EXPECT_EQ(half_v(Z(12345), Z(0ul), n).hex(), "2");
}

TEST(LucasGuards, EndTheProgramWithTheirStatusesAndTexts) {
  // bn_lucas_v: n = 3 bytes is scaled to 8 bytes; P up to the scaled value
  // passes, above it the program ends with status 1.
  {
    const bnum n = to_bn(Z(0x800001));
    bnum M = n;
    bn_normalize_divisor(&M);
    Z at = from_bn(M), above;
    mpz_add_ui(above, at, 1);
    const bnum P_at = to_bn(at), P_above = to_bn(above), e = to_bn(Z(65537));
    bnum out;
    EXPECT_EQ(run_in_child([&] { bn_lucas_v(&out, &P_at, &e, &n); }).status, 0);
    EXPECT_EQ(run_in_child([&] { bn_lucas_v(&out, &P_above, &e, &n); }).status, 1);
  }
  const wnum n = to_wn(Z(1000003)), e = to_wn(Z(65537));
  wnum out;
  {
    const wnum P = to_wn(Z(1000004));
    const ChildRun r = run_in_child([&] { wn_lucas_v(&out, &P, &e, &n); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\n wilucv mesg > n errx w1 \n    n : 000F4243\n mesg : 000F4244"),
              std::string::npos)
        << r.output;
  }
  {
    const wnum P = to_wn(Z(5)), zero = to_wn(Z(0ul));
    const ChildRun r = run_in_child([&] { wn_lucas_v(&out, &P, &zero, &n); });
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(" Luc error key top = 0 "), std::string::npos) << r.output;
  }
}

}  // namespace
