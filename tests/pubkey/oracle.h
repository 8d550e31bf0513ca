// Test support for the public-key engine: value forms of the register
// conversions and the GMP random source of tests/support, the plain GMP
// Lucas ladder used as the oracle, and key pairs made with GMP.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "support/mpz.h"
#include "support/seed.h"

// The GMP number of tests/support.
using Z = support::Mpz;

// Value forms of the register conversions of tests/support: a clean
// register (zero tail, sign 0) in normal form, and the number it holds.
inline bnum to_bn(mpz_srcptr x) {
  bnum r;
  support::bn_from_mpz(&r, x);
  return r;
}

inline Z from_bn(const bnum& x) {
  Z r;
  support::bn_to_mpz(r, &x);
  return r;
}

inline wnum to_wn(mpz_srcptr x) {
  wnum r;
  support::wn_from_mpz(&r, x);
  return r;
}

inline Z from_wn(const wnum& x) {
  Z r;
  support::wn_to_mpz(r, &x);
  return r;
}

// True when the register is in normal form with a clean zero tail.
inline bool well_formed(const bnum& x) {
  const int L = x.b[0];
  if (L < 1) return false;
  if (L > 1 && x.b[L] == 0) return false;
  for (int i = L + 1; i < 256; ++i)
    if (x.b[i] != 0) return false;
  return true;
}

// The seed of all random operands (ZARN_TEST_SEED), with this suite's
// fixed default.
inline unsigned long test_seed() { return static_cast<unsigned long>(support::test_seed(20261222ul)); }

// The GMP random source of tests/support.
using Rng = support::GmpRandom;

// V_e(P, 1) mod n by the plain ladder on (V_k, V_(k+1)).
inline Z lucas_v(mpz_srcptr P, mpz_srcptr e, mpz_srcptr n) {
  Z a(2), b, t;
  mpz_mod(b, P, n);
  mpz_mod(a, a, n);
  for (long i = static_cast<long>(mpz_sizeinbase(e, 2)) - 1; i >= 0; --i) {
    if (mpz_sgn(e) == 0) break;
    if (mpz_tstbit(e, i)) {
      // (V_k, V_k+1) -> (V_2k+1, V_2k+2)
      mpz_mul(t, a, b);
      mpz_sub(t, t, P);
      mpz_mod(a, t, n);
      mpz_mul(t, b, b);
      mpz_sub_ui(t, t, 2);
      mpz_mod(b, t, n);
    } else {
      mpz_mul(t, a, b);
      mpz_sub(t, t, P);
      mpz_mod(b, t, n);
      mpz_mul(t, a, a);
      mpz_sub_ui(t, t, 2);
      mpz_mod(a, t, n);
    }
  }
  return a;
}

// A LUC key with primes of the given sizes, derived as the key generator
// does: e the least integer >= 65537 prime to all four orders' lcms.
struct LucKey {
  Z p, q, n, e, d[5], pi, qi;  // d[1..4]
};

inline LucKey make_luc_key(Rng& rng, unsigned long p_bits, unsigned long q_bits) {
  LucKey k;
  do {
    mpz_nextprime(k.p, rng.bits(p_bits));
    mpz_nextprime(k.q, rng.bits(q_bits));
  } while (mpz_cmp(k.p, k.q) == 0);
  mpz_mul(k.n, k.p, k.q);
  Z L[5], a, b;
  for (int c = 1; c <= 4; ++c) {
    if (c <= 2)
      mpz_sub_ui(a, k.p, 1);
    else
      mpz_add_ui(a, k.p, 1);
    if (c % 2 == 1)
      mpz_sub_ui(b, k.q, 1);
    else
      mpz_add_ui(b, k.q, 1);
    mpz_lcm(L[c], a, b);
  }
  mpz_set_ui(k.e, 65537);
  for (;;) {
    bool ok = true;
    for (int c = 1; c <= 4 && ok; ++c) {
      mpz_gcd(a, k.e, L[c]);
      ok = mpz_cmp_ui(a, 1) == 0;
    }
    if (ok) break;
    mpz_add_ui(k.e, k.e, 1);
  }
  for (int c = 1; c <= 4; ++c) mpz_invert(k.d[c], k.e, L[c]);
  mpz_invert(k.pi, k.q, k.p);
  mpz_sub(k.pi, k.p, k.pi);
  mpz_invert(k.qi, k.p, k.q);
  mpz_sub(k.qi, k.q, k.qi);
  return k;
}

// The registers of a LUC key, as the cipher program holds them.
struct LucRegs {
  bnum p, q, n, e, d1, d2, d3, d4, pi, qi;
  explicit LucRegs(const LucKey& k)
      : p(to_bn(k.p)), q(to_bn(k.q)), n(to_bn(k.n)), e(to_bn(k.e)),
        d1(to_bn(k.d[1])), d2(to_bn(k.d[2])), d3(to_bn(k.d[3])), d4(to_bn(k.d[4])),
        pi(to_bn(k.pi)), qi(to_bn(k.qi)) {}
};

// The case number of x from GMP's symbols, valid when x^2 - 4 is prime to n.
inline int gmp_case(const LucKey& k, mpz_srcptr x) {
  Z D;
  mpz_mul(D, x, x);
  if (mpz_cmp_ui(D, 4) >= 0) mpz_sub_ui(D, D, 4);
  return 1 + (mpz_jacobi(D, k.p) != 1 ? 2 : 0) + (mpz_jacobi(D, k.q) != 1 ? 1 : 0);
}

// Runs `body` in a child process with standard output captured, for the
// routines that end the program. Returns the exit status (-1 when the child
// did not exit normally) and everything it wrote.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

struct ChildRun {
  int status;
  std::string output;
};

inline ChildRun run_in_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, out};
}
