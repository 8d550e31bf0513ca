// The Montgomery product, the square and a ladder step's pair of the two
// against GMP, on both kernels this machine can run (the mulx one where the
// processor has BMI2 and ADX, the product-scanning one always), at every
// size the library instantiates, on random operands and on the shapes where
// carries and the final subtraction go wrong: moduli just below 2^(64N) and
// just above and below 2^(64N-1), a modulus with a zero top limb, and
// operands 0, 1, m - 1.
#include <gtest/gtest.h>

#include <vector>

#include "bignum/gmp_support.h"
#include "cryptolib/bignum/limbs.h"

namespace {

// Selects a kernel for the scope, and the processor's choice again after.
class KernelChoice {
 public:
  explicit KernelChoice(bool mulx) : ok_(mont_select_mulx(mulx) == mulx) {}
  ~KernelChoice() { mont_select_mulx(true); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

template <int N>
void to_limbs(uint64_t (&out)[N], mpz_srcptr v) {
  for (uint64_t& x : out) x = 0;
  size_t count = 0;
  ASSERT_LE(mpz_sizeinbase(v, 2), size_t{64} * N);
  mpz_export(out, &count, -1, sizeof(uint64_t), 0, 0, v);
}

template <int N>
Mpz from_limbs(const uint64_t (&v)[N]) {
  Mpz r;
  mpz_import(r, N, -1, sizeof(uint64_t), 0, 0, v);
  return r;
}

// The moduli of N limbs to try: the special ones, then random ones.
template <int N>
std::vector<Mpz> moduli(support::GmpRandom& rng) {
  const unsigned long bits = 64 * N;
  std::vector<Mpz> out;
  auto power_minus = [&](unsigned long e, long k) {
    Mpz v;
    mpz_set_ui(v, 1);
    mpz_mul_2exp(v, v, e);
    if (k >= 0)
      mpz_sub_ui(v, v, static_cast<unsigned long>(k));
    else
      mpz_add_ui(v, v, static_cast<unsigned long>(-k));
    if (mpz_odd_p(v) && mpz_cmp_ui(v, 1) > 0) out.push_back(v);
  };
  power_minus(bits, 1);              // all ones
  power_minus(bits, 0x1234567);      // near R
  power_minus(bits - 1, -1);         // just above 2^(64N-1)
  power_minus(bits - 1, 1);          // just below it
  if (N > 1) power_minus(bits - 64, 1);  // the top limb zero
  for (int i = 0; i < 6; ++i) {
    Mpz v = rng.bits(i == 0 && N > 1 ? bits - 69 : bits);  // the first with a zero top limb
    mpz_setbit(v, 0);
    out.push_back(v);
  }
  return out;
}

template <int N>
void check_size(support::GmpRandom& rng, const char* kernel) {
  SCOPED_TRACE(std::string(kernel) + " kernel, N = " + std::to_string(N));
  for (const Mpz& m : moduli<N>(rng)) {
    uint64_t ml[N];
    to_limbs(ml, m);
    MontModulus<N> M;
    mont_init<N>(M, ml);
    // R^-1 mod m, for the expected a b / R mod m.
    Mpz R, rinv;
    mpz_set_ui(R, 1);
    mpz_mul_2exp(R, R, 64 * N);
    ASSERT_NE(mpz_invert(rinv, R, m), 0);
    Mpz m1;
    mpz_sub_ui(m1, m, 1);
    std::vector<Mpz> values = {Mpz(0), Mpz(1), m1};
    for (int i = 0; i < 8; ++i) values.push_back(rng.below(m));
    Mpz sparse = rng.sparse(mpz_sizeinbase(m, 2));
    mpz_mod(sparse, sparse, m);
    values.push_back(sparse);
    for (const Mpz& a : values) {
      uint64_t al[N];
      to_limbs(al, a);
      Mpz want;
      mpz_mul(want, a, a);
      mpz_mul(want, want, rinv);
      mpz_mod(want, want, m);
      uint64_t r[N];
      mont_sqr<N>(r, al, M);
      ASSERT_EQ(from_limbs(r).hex(), want.hex()) << "square of " << a.hex() << " mod " << m.hex();
      for (const Mpz& b : values) {
        uint64_t bl[N];
        to_limbs(bl, b);
        mpz_mul(want, a, b);
        mpz_mul(want, want, rinv);
        mpz_mod(want, want, m);
        mont_mul<N>(r, al, bl, M);
        ASSERT_EQ(from_limbs(r).hex(), want.hex())
            << a.hex() << " * " << b.hex() << " mod " << m.hex();
        // The pair of a ladder step, its outputs over its inputs as the
        // ladders call it: the square of b beside a * b.
        Mpz want_sq;
        mpz_mul(want_sq, b, b);
        mpz_mul(want_sq, want_sq, rinv);
        mpz_mod(want_sq, want_sq, m);
        uint64_t pa[N], pb[N];
        for (int i = 0; i < N; ++i) pa[i] = al[i], pb[i] = bl[i];
        mont_mul_sqr<N>(pa, pa, pb, pb, pb, M);
        ASSERT_EQ(from_limbs(pa).hex(), want.hex()) << "pair: " << a.hex() << " * " << b.hex();
        ASSERT_EQ(from_limbs(pb).hex(), want_sq.hex()) << "pair: square of " << b.hex();
        // In place, as the ladders call it.
        uint64_t in_place[N];
        for (int i = 0; i < N; ++i) in_place[i] = al[i];
        mont_mul<N>(in_place, in_place, bl, M);
        ASSERT_EQ(from_limbs(in_place).hex(), want.hex()) << "in place";
      }
    }
  }
}

void check_all_sizes(const char* kernel) {
  const uint64_t seed = test_seed(0x6D6F6E74) + (kernel[0] == 'm' ? 1 : 0);
  SEED_TRACE(seed);
  support::GmpRandom rng(seed);
#define CHECK_SIZE(N) check_size<N>(rng, kernel);
  LIMBS_MONT_SIZES(CHECK_SIZE)
#undef CHECK_SIZE
}

TEST(MontKernel, ProductScanningAgreesWithGmp) {
  KernelChoice choice(false);
  ASSERT_TRUE(choice.ok());
  check_all_sizes("product-scanning");
}

TEST(MontKernel, MulxAgreesWithGmp) {
  KernelChoice choice(true);
  if (!choice.ok()) GTEST_SKIP() << "the processor lacks BMI2 or ADX (or the build has no assembly)";
  check_all_sizes("mulx");
}

}  // namespace
