// Public-key engine beside the same mathematics done with GMP (on its
// integer functions with division, and on its limb functions in Montgomery
// form, the stronger peer), and beside OpenSSL's RSA private operation, on
// the same keys and inputs in one run.
// Prints the ratio ours/peer of each pair after the table.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cryptolib/pubkey/pubkey.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the RSA_* calls

namespace {

struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
  __mpz_struct* operator->() { return v; }  // for GMP's macro forms
};

bnum to_bn(mpz_srcptr x) {
  bnum r{};
  size_t count = 0;
  mpz_export(r.b + 1, &count, -1, 1, 0, 0, x);
  r.b[0] = static_cast<uint8_t>(count == 0 ? 1 : count);
  return r;
}

BIGNUM* to_ossl(mpz_srcptr x) {
  std::vector<unsigned char> buf((mpz_sizeinbase(x, 2) + 7) / 8 + 1);
  size_t count = 0;
  mpz_export(buf.data(), &count, 1, 1, 0, 0, x);
  return BN_bin2bn(buf.data(), static_cast<int>(count), nullptr);
}

// One key of each size, made once from a fixed seed as the key generator
// would (e the least >= 65537 prime to all four lcms), with its inputs.
struct Key {
  Z p, q, n, e, d[5], pi, qi, x;
  bnum bp, bq, bn_, be, bd[5], bpi, bqi, bx;
  RSA* rsa = nullptr;
};

// The primes have bits/2 - skew and bits/2 + skew bits: skew 0 gives two
// halves of whole 64-bit limbs (their scaled forms are the primes
// themselves), skew 4 the shape of the key generator's strong primes (252
// and 260 bits for 512), whose scaled forms are even.
void make_key(Key& k, unsigned bits, unsigned skew, gmp_randstate_t st) {
  Z a, b, L[5], g;
  const unsigned pb = bits / 2 - skew, qb = bits / 2 + skew;
  do {
    mpz_urandomb(a, st, pb);
    mpz_setbit(a, pb - 1);
    mpz_setbit(a, pb - 2);
    mpz_nextprime(k.p, a);
    mpz_urandomb(a, st, qb);
    mpz_setbit(a, qb - 1);
    if (skew == 0) mpz_setbit(a, qb - 2);
    mpz_nextprime(k.q, a);
    mpz_mul(k.n, k.p, k.q);
  } while (mpz_sizeinbase(k.n, 2) != bits);
  for (int c = 1; c <= 4; ++c) {
    c <= 2 ? mpz_sub_ui(a, k.p, 1) : mpz_add_ui(a, k.p, 1);
    c % 2 ? mpz_sub_ui(b, k.q, 1) : mpz_add_ui(b, k.q, 1);
    mpz_lcm(L[c], a, b);
  }
  for (mpz_set_ui(k.e, 65537);; mpz_add_ui(k.e, k.e, 1)) {
    bool ok = true;
    for (int c = 1; c <= 4 && ok; ++c) {
      mpz_gcd(g, k.e, L[c]);
      ok = mpz_cmp_ui(g, 1) == 0;
    }
    if (ok) break;
  }
  for (int c = 1; c <= 4; ++c) mpz_invert(k.d[c], k.e, L[c]);
  mpz_invert(k.pi, k.q, k.p);
  mpz_sub(k.pi, k.p, k.pi);
  mpz_invert(k.qi, k.p, k.q);
  mpz_sub(k.qi, k.q, k.qi);
  mpz_urandomm(k.x, st, k.n);

  k.bp = to_bn(k.p);
  k.bq = to_bn(k.q);
  k.bn_ = to_bn(k.n);
  k.be = to_bn(k.e);
  for (int c = 1; c <= 4; ++c) k.bd[c] = to_bn(k.d[c]);
  k.bpi = to_bn(k.pi);
  k.bqi = to_bn(k.qi);
  k.bx = to_bn(k.x);

  // OpenSSL's key with its own CRT values, d = d1.
  Z dmp1, dmq1, iqmp, t;
  mpz_sub_ui(t, k.p, 1);
  mpz_mod(dmp1, k.d[1], t);
  mpz_sub_ui(t, k.q, 1);
  mpz_mod(dmq1, k.d[1], t);
  mpz_invert(iqmp, k.q, k.p);
  k.rsa = RSA_new();
  RSA_set0_key(k.rsa, to_ossl(k.n), to_ossl(k.e), to_ossl(k.d[1]));
  RSA_set0_factors(k.rsa, to_ossl(k.p), to_ossl(k.q));
  RSA_set0_crt_params(k.rsa, to_ossl(dmp1), to_ossl(dmq1), to_ossl(iqmp));
}

// Each shape has its own seed, so that a key and its input are the same in
// every run whatever order the random interleaving first asks for them in.
Key& key(unsigned bits, unsigned skew = 0) {
  static std::map<unsigned, Key*> keys;
  const unsigned shape = bits * 16 + skew;
  auto it = keys.find(shape);
  if (it != keys.end()) return *it->second;
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, 4242 + shape);
  Key* k = new Key;
  make_key(*k, bits, skew, st);
  gmp_randclear(st);
  keys[shape] = k;
  return *k;
}

// ---------------------------------------------------------------------------
// The peer: the same mathematics on GMP.

// V_e(P) mod n by the ladder on (V_k, V_(k+1)).
void gmp_lucas(mpz_ptr out, mpz_srcptr P, mpz_srcptr e, mpz_srcptr n, mpz_ptr a, mpz_ptr b,
               mpz_ptr t) {
  mpz_set_ui(a, 2);
  mpz_set(b, P);
  for (long i = static_cast<long>(mpz_sizeinbase(e, 2)) - 1; i >= 0; --i) {
    mpz_mul(t, a, b);
    mpz_sub(t, t, P);
    if (mpz_tstbit(e, i)) {
      mpz_mod(a, t, n);
      mpz_mul(t, b, b);
      mpz_sub_ui(t, t, 2);
      mpz_mod(b, t, n);
    } else {
      mpz_mod(b, t, n);
      mpz_mul(t, a, a);
      mpz_sub_ui(t, t, 2);
      mpz_mod(a, t, n);
    }
  }
  mpz_set(out, a);
}

// The same ladder on GMP's limb functions in Montgomery form: mpn_sqr and
// mpn_mul_n for the products and a word-by-word reduction (REDC) written on
// mpn_addmul_1, GMP having no public one. One square and one product per
// bit, as ours. Needs an odd modulus of at most max_limbs limbs.
class MpnLucas {
 public:
  static constexpr mp_size_t max_limbs = 32;

  void set_modulus(mpz_srcptr n) {
    size_ = mpz_size(n);
    mpn_copyi(n_, mpz_limbs_read(n), size_);
    // -n^-1 mod 2^64 by Newton's iteration: each step doubles the good bits.
    mp_limb_t inv = n_[0];
    for (int i = 0; i < 6; ++i) inv *= 2 - n_[0] * inv;
    ninv_ = -inv;
    to_mont_const(two_, 2);
  }

  // out := V_e(P) mod n, for 0 <= P < n.
  void lucas(mpz_ptr out, mpz_srcptr P, mpz_srcptr e) {
    const mp_size_t s = size_;
    mp_limb_t p[max_limbs], a[max_limbs], b[max_limbs], t[2 * max_limbs];
    to_mont(p, P);
    mpn_copyi(a, two_, s);
    mpn_copyi(b, p, s);
    for (long i = static_cast<long>(mpz_sizeinbase(e, 2)) - 1; i >= 0; --i) {
      const bool bit = mpz_tstbit(e, static_cast<mp_bitcnt_t>(i));
      mp_limb_t* sq = bit ? b : a;  // the one squared: V_(2k+bit)
      mp_limb_t* ot = bit ? a : b;  // the one formed from the product
      mpn_mul_n(t, a, b, s);
      redc(ot, t);
      sub_mod(ot, ot, p);
      mpn_sqr(t, sq, s);
      redc(sq, t);
      sub_mod(sq, sq, two_);
    }
    // Out of Montgomery form: one reduction of a with a zero high half.
    mpn_copyi(t, a, s);
    mpn_zero(t + s, s);
    redc(a, t);
    mpn_copyi(mpz_limbs_write(out, s), a, s);
    mpz_limbs_finish(out, s);
  }

 private:
  // r := t / 2^(64 s) mod n for t < n^2, fully reduced; t is destroyed.
  void redc(mp_limb_t* r, mp_limb_t* t) const {
    const mp_size_t s = size_;
    mp_limb_t carries[max_limbs];
    for (mp_size_t i = 0; i < s; ++i)
      carries[i] = mpn_addmul_1(t + i, n_, s, t[i] * ninv_);
    const mp_limb_t over = mpn_add_n(r, t + s, carries, s);
    if (over || mpn_cmp(r, n_, s) >= 0) mpn_sub_n(r, r, n_, s);
  }
  void sub_mod(mp_limb_t* r, const mp_limb_t* a, const mp_limb_t* b) const {
    if (mpn_sub_n(r, a, b, size_)) mpn_add_n(r, r, n_, size_);
  }
  // r := x * 2^(64 s) mod n, by one division (once per operation).
  void to_mont(mp_limb_t* r, mpz_srcptr x) const {
    const mp_size_t s = size_, xs = mpz_size(x);
    mp_limb_t num[3 * max_limbs] = {}, q[2 * max_limbs + 1];
    mpn_copyi(num + s, mpz_limbs_read(x), xs);
    mpn_tdiv_qr(q, r, 0, num, s + (xs ? xs : 1), n_, s);
  }
  void to_mont_const(mp_limb_t* r, unsigned long v) const {
    Z x;
    mpz_set_ui(x, v);
    to_mont(r, x);
  }

  mp_limb_t n_[max_limbs], two_[max_limbs], ninv_ = 0;
  mp_size_t size_ = 0;
};

struct GmpScratch {
  Z a, b, t, D, Lp, Lq, dp, dq, xp, xq, Vp, Vq, out;
  MpnLucas mp, mq, mn;
};

// The halves' inputs of the LUC private operation: the case by Jacobi
// symbols, the exponent reduced by each half's order, x modulo each prime.
void gmp_luc_halves(Key& k, GmpScratch& s) {
  mpz_mul(s.D, k.x, k.x);
  mpz_sub_ui(s.D, s.D, 4);
  const bool jp = mpz_jacobi(s.D, k.p) == 1, jq = mpz_jacobi(s.D, k.q) == 1;
  const int c = 1 + (jp ? 0 : 2) + (jq ? 0 : 1);
  jp ? mpz_sub_ui(s.Lp, k.p, 1) : mpz_add_ui(s.Lp, k.p, 1);
  jq ? mpz_sub_ui(s.Lq, k.q, 1) : mpz_add_ui(s.Lq, k.q, 1);
  mpz_mod(s.dp, k.d[c], s.Lp);
  mpz_mod(s.dq, k.d[c], s.Lq);
  mpz_mod(s.xp, k.x, k.p);
  mpz_mod(s.xq, k.x, k.q);
}

// out = Vp + ((Vp - Vq) * p mod n) * qi mod n.
void gmp_luc_recombine(Key& k, GmpScratch& s) {
  mpz_sub(s.t, s.Vp, s.Vq);
  mpz_mul(s.t, s.t, k.p);
  mpz_mod(s.t, s.t, k.n);
  mpz_mul(s.t, s.t, k.qi);
  mpz_add(s.t, s.t, s.Vp);
  mpz_mod(s.out, s.t, k.n);
}

// The LUC private operation by halves: case by Jacobi symbols, exponents
// reduced by the orders, two ladders, recombination with pi and qi.
void gmp_luc_private(Key& k, GmpScratch& s) {
  gmp_luc_halves(k, s);
  gmp_lucas(s.Vp, s.xp, s.dp, k.p, s.a, s.b, s.t);
  gmp_lucas(s.Vq, s.xq, s.dq, k.q, s.a, s.b, s.t);
  gmp_luc_recombine(k, s);
}

// The same by halves, the two ladders on the limb functions in Montgomery
// form; each modulus's constants are made afresh in every operation, as
// ours are.
void mpn_luc_private(Key& k, GmpScratch& s) {
  gmp_luc_halves(k, s);
  s.mp.set_modulus(k.p);
  s.mp.lucas(s.Vp, s.xp, s.dp);
  s.mq.set_modulus(k.q);
  s.mq.lucas(s.Vq, s.xq, s.dq);
  gmp_luc_recombine(k, s);
}

void mpn_luc_public(Key& k, GmpScratch& s) {
  s.mn.set_modulus(k.n);
  s.mn.lucas(s.out, k.x, k.e);
}

// The limb ladder must give what the division ladder and ours give on the
// benchmark's own key and input; a peer that computes something else is no
// peer. Returns false (and marks the benchmark) when any of the three differ.
bool peers_agree(benchmark::State& st, Key& k, bool priv) {
  GmpScratch s;
  Z division;
  bnum ours;
  if (priv) {
    gmp_luc_private(k, s);
    mpz_set(division, s.out);
    mpn_luc_private(k, s);
    luc_private(&ours, &k.bx, &k.bp, &k.bq, &k.bpi, &k.bqi, &k.bn_, &k.bd[1], &k.bd[2], &k.bd[3],
                &k.bd[4]);
  } else {
    gmp_lucas(division, k.x, k.e, k.n, s.a, s.b, s.t);
    mpn_luc_public(k, s);
    luc_public(&ours, &k.bx, &k.be, &k.bn_);
  }
  const bnum limb = to_bn(s.out);
  if (mpz_cmp(division, s.out) != 0 || std::memcmp(limb.b, ours.b, sizeof ours.b) != 0) {
    st.SkipWithError("the limb ladder, the division ladder and ours disagree");
    return false;
  }
  return true;
}

void gmp_rsa_private(Key& k, GmpScratch& s) {
  mpz_sub_ui(s.Lp, k.p, 1);
  mpz_sub_ui(s.Lq, k.q, 1);
  mpz_mod(s.dp, k.d[1], s.Lp);
  mpz_mod(s.dq, k.d[1], s.Lq);
  mpz_mod(s.xp, k.x, k.p);
  mpz_mod(s.xq, k.x, k.q);
  mpz_powm(s.Vp, s.xp, s.dp, k.p);
  mpz_powm(s.Vq, s.xq, s.dq, k.q);
  mpz_sub(s.t, s.Vp, s.Vq);
  mpz_mul(s.t, s.t, k.qi);
  mpz_mul(s.t, s.t, k.p);
  mpz_add(s.t, s.t, s.Vp);
  mpz_mod(s.out, s.t, k.n);
}

// ---------------------------------------------------------------------------

void LUC_public_ours(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  bnum out;
  for (auto _ : st) {
    luc_public(&out, &k.bx, &k.be, &k.bn_);
    benchmark::DoNotOptimize(out);
  }
}
void LUC_public_gmp(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  GmpScratch s;
  for (auto _ : st) {
    gmp_lucas(s.out, k.x, k.e, k.n, s.a, s.b, s.t);
    benchmark::DoNotOptimize(s.out);
  }
}
void LUC_public_mpn(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  if (!peers_agree(st, k, false)) return;
  GmpScratch s;
  for (auto _ : st) {
    mpn_luc_public(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
void LUC_private_ours(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  bnum out;
  for (auto _ : st) {
    luc_private(&out, &k.bx, &k.bp, &k.bq, &k.bpi, &k.bqi, &k.bn_, &k.bd[1], &k.bd[2],
                &k.bd[3], &k.bd[4]);
    benchmark::DoNotOptimize(out);
  }
}
void LUC_private_gmp(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  GmpScratch s;
  for (auto _ : st) {
    gmp_luc_private(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
void LUC_private_mpn(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  if (!peers_agree(st, k, true)) return;
  GmpScratch s;
  for (auto _ : st) {
    mpn_luc_private(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
// The private operation on a key of the key generator's shape (primes four
// bits either side of half the size).
void LUC_private_uneven_ours(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)), 4);
  bnum out;
  for (auto _ : st) {
    luc_private(&out, &k.bx, &k.bp, &k.bq, &k.bpi, &k.bqi, &k.bn_, &k.bd[1], &k.bd[2],
                &k.bd[3], &k.bd[4]);
    benchmark::DoNotOptimize(out);
  }
}
void LUC_private_uneven_gmp(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)), 4);
  GmpScratch s;
  for (auto _ : st) {
    gmp_luc_private(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
void LUC_private_uneven_mpn(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)), 4);
  if (!peers_agree(st, k, true)) return;
  GmpScratch s;
  for (auto _ : st) {
    mpn_luc_private(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
void RSA_public_ours(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  bnum out;
  for (auto _ : st) {
    rsa_public(&out, &k.bx, &k.be, &k.bn_);
    benchmark::DoNotOptimize(out);
  }
}
void RSA_public_gmp(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  Z out;
  for (auto _ : st) {
    mpz_powm(out, k.x, k.e, k.n);
    benchmark::DoNotOptimize(out);
  }
}
void RSA_private_ours(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  bnum out;
  for (auto _ : st) {
    rsa_private(&out, &k.bx, &k.bd[1], &k.bp, &k.bq, &k.bn_, &k.bqi);
    benchmark::DoNotOptimize(out);
  }
}
void RSA_private_gmp(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  GmpScratch s;
  for (auto _ : st) {
    gmp_rsa_private(k, s);
    benchmark::DoNotOptimize(s.out);
  }
}
void RSA_private_openssl(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  const int size = RSA_size(k.rsa);
  std::vector<unsigned char> in(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  size_t count = 0;
  std::vector<unsigned char> x((mpz_sizeinbase(k.x, 2) + 7) / 8);
  mpz_export(x.data(), &count, 1, 1, 0, 0, k.x);
  std::memcpy(in.data() + size - count, x.data(), count);
  for (auto _ : st) {
    if (RSA_private_encrypt(size, in.data(), out.data(), k.rsa, RSA_NO_PADDING) != size)
      st.SkipWithError("RSA_private_encrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(LUC_public_ours)->Arg(512)->Arg(1024);
BENCHMARK(LUC_public_gmp)->Arg(512)->Arg(1024);
BENCHMARK(LUC_public_mpn)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_ours)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_gmp)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_mpn)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_uneven_ours)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_uneven_gmp)->Arg(512)->Arg(1024);
BENCHMARK(LUC_private_uneven_mpn)->Arg(512)->Arg(1024);
BENCHMARK(RSA_public_ours)->Arg(512)->Arg(1024);
BENCHMARK(RSA_public_gmp)->Arg(512)->Arg(1024);
// OpenSSL's exponentiation core alone: the two constant-time Montgomery
// exponentiations of the halves (the contexts made once, as OpenSSL caches
// them in the key) and the recombination, without the RSA layer's blinding,
// byte conversions and its check of the result by the public exponent.
void RSA_private_openssl_core(benchmark::State& st) {
  Key& k = key(static_cast<unsigned>(st.range(0)));
  const BIGNUM *p, *q, *dmp1, *dmq1, *iqmp;
  RSA_get0_factors(k.rsa, &p, &q);
  RSA_get0_crt_params(k.rsa, &dmp1, &dmq1, &iqmp);
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX *mp = BN_MONT_CTX_new(), *mq = BN_MONT_CTX_new();
  BN_MONT_CTX_set(mp, p, ctx);
  BN_MONT_CTX_set(mq, q, ctx);
  BIGNUM *x = to_ossl(k.x), *xp = BN_new(), *xq = BN_new(), *rp = BN_new(), *rq = BN_new(),
         *t = BN_new(), *out = BN_new();
  auto once = [&] {
    BN_mod(xp, x, p, ctx);
    BN_mod(xq, x, q, ctx);
    BN_mod_exp_mont_consttime(rp, xp, dmp1, p, ctx, mp);
    BN_mod_exp_mont_consttime(rq, xq, dmq1, q, ctx, mq);
    // out = rq + q * ((rp - rq) * iqmp mod p)
    BN_mod_sub(t, rp, rq, p, ctx);
    BN_mod_mul(t, t, iqmp, p, ctx);
    BN_mul(t, t, q, ctx);
    BN_add(out, t, rq);
  };
  once();
  GmpScratch g;
  gmp_rsa_private(k, g);
  BIGNUM* expected = to_ossl(g.out);
  if (BN_cmp(out, expected) != 0) {
    st.SkipWithError("OpenSSL's exponentiation core and GMP disagree");
  } else {
    for (auto _ : st) {
      once();
      benchmark::DoNotOptimize(out);
    }
  }
  BN_free(expected);
  for (BIGNUM* b : {x, xp, xq, rp, rq, t, out}) BN_free(b);
  BN_MONT_CTX_free(mp);
  BN_MONT_CTX_free(mq);
  BN_CTX_free(ctx);
}

BENCHMARK(RSA_private_ours)->Arg(512)->Arg(1024);
BENCHMARK(RSA_private_gmp)->Arg(512)->Arg(1024);
BENCHMARK(RSA_private_openssl)->Arg(512)->Arg(1024);
BENCHMARK(RSA_private_openssl_core)->Arg(512)->Arg(1024);

// Keeps each benchmark's time per iteration for the ratio table: the median
// when the run has repetitions, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        times_[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    struct Pair {
      const char* ours;
      const char* peer;
    };
    const Pair pairs[] = {{"LUC_public_ours", "LUC_public_gmp"},
                          {"LUC_public_ours", "LUC_public_mpn"},
                          {"LUC_private_ours", "LUC_private_gmp"},
                          {"LUC_private_ours", "LUC_private_mpn"},
                          {"LUC_private_uneven_ours", "LUC_private_uneven_gmp"},
                          {"LUC_private_uneven_ours", "LUC_private_uneven_mpn"},
                          {"RSA_public_ours", "RSA_public_gmp"},
                          {"RSA_private_ours", "RSA_private_gmp"},
                          {"RSA_private_ours", "RSA_private_openssl"},
                          {"RSA_private_ours", "RSA_private_openssl_core"}};
    for (const auto& [name, t] : medians_) times_[name] = t;
    std::printf("\nratio ours/peer (below 1.0: ours is faster)\n");
    for (const char* bits : {"512", "1024"}) {
      for (const Pair& p : pairs) {
        const auto a = times_.find(std::string(p.ours) + "/" + bits);
        const auto b = times_.find(std::string(p.peer) + "/" + bits);
        if (a == times_.end() || b == times_.end()) continue;
        std::printf("  %-4s %-24s / %-22s %6.2f\n", bits, p.ours, p.peer, a->second / b->second);
      }
    }
  }

 private:
  mutable std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
