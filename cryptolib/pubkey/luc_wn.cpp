// LUC private operation in word form, for moduli over 118 bytes: case
// selection, orders and the recombination by halves on wnum registers.
#include <utility>

#include <initializer_list>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/lib_codes.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

// Computes V_d(x) modulo n = p*q with d chosen by x itself. The case number found from x selects
// the exponent and, inside the recombination, the group orders that shorten it, so the case must
// be known before either is used. A ladder then runs modulo each prime and the two residues are
// joined into one modulo n; a very short x takes a single ladder modulo n instead. Working
// registers come from the heap and are wiped before they go back. In a wnum, word 0 holds the limb
// count and the value follows, lowest limb first.
constexpr wnum wn_four = {{1, 4}};

wnum* take(int code) { return static_cast<wnum*>(wn_alloc(sizeof(wnum), code)); }

// The wipe has to come before the free: these registers hold primes, private exponents and
// residues of the result.
void release(wnum* r) {
  wipe_value(r);
  lib_free(r);
}

const bnum* exponent_for_case(int case_number, const bnum* d1, const bnum* d2,
                              const bnum* d3, const bnum* d4) {
  switch (case_number) {
    case 1: return d1;
    case 2: return d2;
    case 3: return d3;
    default: return d4;
  }
}

// Inputs of one limb run a single ladder on n.
constexpr int direct_ladder_below_bytes = 5;

}  // namespace

// The symbol for p adds 2 and the symbol for q adds 1, giving 1 to 4; a result other than 1 counts
// as -1. For x = 5, p = 11, q = 5: D = 21 has symbol -1 modulo 11 and +1 modulo 5, so the case is
// 3.
int luc_case_wn(const wnum* p, const wnum* q, const wnum* x) {
  wnum* D = take(lib_luc_case_wn_register);
  int flag = 0;
  wn_mul(D, x, x);
  wn_sub(D, &wn_four, flag);  // x^2 < 4 leaves D = x^2
  int case_number = 1;
  if (wn_jacobi(D, p) != 1) case_number += 2;
  if (wn_jacobi(D, q) != 1) case_number += 1;
  release(D);
  return case_number;
}

// Must decode the number exactly as luc_case_wn builds it: cases 1 and 2 mean symbol +1 for p, odd
// cases +1 for q, and +1 gives the prime less one. Case 3 with p = 11, q = 5 yields 12 and 4.
void luc_orders_wn(wnum* Lp, wnum* Lq, const wnum* p, const wnum* q, int case_number) {
  int flag = 0;
  wn_copy_all(Lp, p);
  if (case_number <= 2)
    wn_sub(Lp, &wn_const_one, flag);
  else
    wn_add(Lp, &wn_const_one);
  wn_copy_all(Lq, q);
  if (case_number % 2 == 1)
    wn_sub(Lq, &wn_const_one, flag);
  else
    wn_add(Lq, &wn_const_one);
}

void luc_crt_wn(wnum* out, const wnum* p, const wnum* q, const wnum* pi,
                const wnum* qi, const wnum* x, const wnum* d, int case_number) {
  wnum* Lp = take(lib_luc_crt_wn_registers);
  wnum* Lq = take(lib_luc_crt_wn_registers + 1);
  wnum* dp = take(lib_luc_crt_wn_registers + 2);
  wnum* dq = take(lib_luc_crt_wn_registers + 3);
  wnum* xp = take(lib_luc_crt_wn_registers + 4);
  wnum* xq = take(lib_luc_crt_wn_registers + 5);
  wnum* Vp = take(lib_luc_crt_wn_registers + 6);
  wnum* Vq = take(lib_luc_crt_wn_registers + 7);
  wnum* N = take(lib_luc_crt_wn_registers + 8);
  wnum* t = take(lib_luc_crt_wn_last_three);
  wnum* u = take(lib_luc_crt_wn_last_three + 1);
  wnum* r = take(lib_luc_crt_wn_last_three + 2);
  int flag = 0;

  luc_orders_wn(Lp, Lq, p, q, case_number);
  // V_d repeats in d with the group order, so the remainder gives the same value from an exponent
  // about half as long.
  wn_copy_all(dp, d);
  wn_mod(dp, Lp);
  wn_copy_all(dq, d);
  wn_mod(dq, Lq);
  wn_copy_all(xp, x);
  wn_mod(xp, p);
  wn_copy_all(xq, x);
  wn_mod(xq, q);

  wn_lucas_v(Vq, xq, dq, q);
  wn_lucas_v(Vp, xp, dp, p);

  wn_mul(N, p, q);

  // With Vp < Vq the primes change roles, so that one formula serves:
  // out = Vp + ((Vp - Vq)*p mod N)*c mod N, c = qi, or pi after the exchange.
  const wnum* first = p;
  const wnum* coefficient = qi;
  // The difference below must not go negative. With p = 11, q = 5, pi = 2, Vp = 2, Vq = 4 the
  // exchange gives u = 2, t = 10, r = 20 + 4 = 24, which is 2 modulo 11 and 4 modulo 5.
  if (wn_cmp(Vp, Vq) < 0) {
    // Only the pointers trade places, so the list at the end still releases both registers once.
    std::swap(Vp, Vq);
    first = q;
    coefficient = pi;
  }
  wn_copy_all(u, Vp);
  wn_sub(u, Vq, flag);
  wn_mul(t, u, first);
  wn_mod(t, N);
  wn_mul(r, t, coefficient);
  wn_add(r, Vp);
  wn_mod(r, N);
  wn_copy_all(out, r);

  for (wnum* w : {r, u, t, N, Vq, Vp, xq, xp, dq, dp, Lq, Lp}) release(w);
}

void luc_private_wn(bnum* out, const bnum* x, const bnum* p, const bnum* q,
                    const bnum* pi, const bnum* qi, const bnum* n, const bnum* d1,
                    const bnum* d2, const bnum* d3, const bnum* d4) {
  wnum* wp = take(lib_luc_private_wn_halves);
  wnum* wq = take(lib_luc_private_wn_halves + 1);
  wnum* wx = take(lib_luc_private_wn_halves + 2);
  heap_check(lib_luc_private_wn_halves + 2);
  wn_from_bn(wp, p);
  wn_from_bn(wq, q);
  wn_from_bn(wx, x);
  const int case_number = luc_case_wn(wp, wq, wx);

  wnum* wd = take(lib_luc_private_wn_exponent);
  wnum* wn = take(lib_luc_private_wn_values);
  wnum* wpi = take(lib_luc_private_wn_values + 1);
  wnum* wqi = take(lib_luc_private_wn_values + 2);
  wnum* wr = take(lib_luc_private_wn_values + 3);
  heap_check(lib_luc_private_wn_values + 3);
  wn_from_bn(wd, exponent_for_case(case_number, d1, d2, d3, d4));
  wn_from_bn(wn, n);
  // The short path uses the full exponent modulo n and leaves wpi and wqi unloaded; a 4-byte x
  // goes that way, a 5-byte x goes by halves.
  if (x->b[0] >= direct_ladder_below_bytes) {
    wn_from_bn(wpi, pi);
    wn_from_bn(wqi, qi);
    luc_crt_wn(wr, wp, wq, wpi, wqi, wx, wd, case_number);
  } else {
    wn_lucas_v(wr, wx, wd, wn);
  }
  bn_from_wn(out, wr);

  for (wnum* w : {wr, wqi, wpi, wn, wd, wx, wq, wp}) release(w);
}
