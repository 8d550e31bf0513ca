// Word-form Lucas ladder V_e(P, 1) mod n, every product reduced exactly by
// n, and the byte-form adapter that runs it for moduli over 118 bytes. The
// identities are those of the byte-form ladder; the odd step forms
// V_(2k+1) = P*V_k^2 - V_(k-1)*V_k - P. The result is the residue
// V_e(P) mod n, so an odd n is served by the Montgomery ladder instead,
// after the same guards and without this ladder's work registers.
#include <initializer_list>
#include <utility>

#include "cryptolib/machine/lib_codes.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/montgomery.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"

namespace {

constexpr uint32_t fixed16_limbs = 16;
constexpr uint32_t fixed32_limbs = 32;

constexpr wnum wn_two = {{1, 2}};


// r := a^2 mod n; the routine is picked by the full 32-bit count.
void square_mod(wnum* r, const wnum* a, const wnum* n) {
  if (a->w[0] <= fixed16_limbs)
    wn_sqr16(r, a);
  else
    wn_mul(r, a, a);
  wn_mod(r, n);
}

void multiply_mod(wnum* r, const wnum* a, const wnum* b, const wnum* n) {
  if (a->w[0] <= fixed16_limbs && b->w[0] <= fixed16_limbs)
    wn_mul16(r, a, b);
  else
    wn_mul(r, a, b);
  wn_mod(r, n);
}

void multiply_by_p_mod(wnum* r, const wnum* P, const wnum* v, const wnum* n) {
  if (P->w[0] <= fixed16_limbs && v->w[0] <= fixed32_limbs)
    wn_mul16x32(r, P, v);
  else
    wn_mul(r, P, v);
  wn_mod(r, n);
}

// a := (a - b) mod n for a, b <= n.
void sub_mod(wnum* a, const wnum* b, const wnum* n) {
  int flag = 0;
  if (wn_cmp(a, b) < 0) wn_add(a, n);
  wn_sub(a, b, flag);
}

// Y := V_e(P) mod n as a clean register by the Montgomery ladder when n can
// be served (odd, above 1); false, with Y untouched, otherwise. P <= n, the
// top limb of e non-zero, n normalised; Y may be any of them.
bool lucas_montgomery(wnum* Y, const wnum* P, const wnum* e, const wnum* n) {
  const int k = mont_limbs_of(n);
  uint64_t m[mont_max_limbs];
  if (k > mont_max_limbs) return false;
  mont_load(m, k, n);
  if (!mont_serves(m, k)) {
    secure_wipe(m, sizeof m);
    return false;
  }
  uint64_t pv[mont_max_limbs], ev[mont_exponent_limbs], r[mont_max_limbs];
  if (wn_cmp(P, n) == 0) {
    for (int i = 0; i < k; ++i) pv[i] = 0;  // P = n is P = 0
  } else {
    mont_load(pv, k, P);
  }
  mont_load(ev, mont_exponent_limbs, e);
  mont_lucas_v(r, pv, ev, wn_bits(e), m, k);
  mont_store(Y, r, k);
  secure_wipe(pv, sizeof pv);
  secure_wipe(ev, sizeof ev);
  secure_wipe(r, sizeof r);
  secure_wipe(m, sizeof m);  // a secret prime in the private operation
  return true;
}

}  // namespace

void wn_lucas_v(wnum* out, const wnum* P, const wnum* e, const wnum* n) {
  if (wn_cmp(P, n) > 0) {
    con_puts("\n wilucv mesg > n errx w1 ");
    con_puts("\n\r    n : ");
    wn_dump(n);
    con_puts("\n\r mesg : ");
    wn_dump(P);
    lib_fatal(lib_lucas_p_above_n);
  }
  const uint32_t top_limb = e->w[e->w[0] & 0xFFFF];
  if (top_limb == 0) {
    con_puts(" Luc error key top = 0 ");
    lib_fatal(lib_lucas_exponent_zero);
  }

  // A modulus the Montgomery ladder serves needs none of the work
  // registers below: the ladder keeps its values in limb arrays.
  if (lucas_montgomery(out, P, e, n)) return;

  auto* X = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_first_register));
  auto* Y = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_other_registers));
  auto* v = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_other_registers));
  // The sixth register is spare: the step below rotates five by pointer.
  auto* T = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_other_registers));
  auto* w = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_other_registers));
  auto* u = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_lucas_wn_other_registers));
  heap_check(lib_lucas_wn_other_registers);

  wn_copy_all(X, &wn_two);
  wn_copy_all(Y, P);
  Y->w[71] = 0;

  // v - 2 modulo n, in place.
  auto minus_two = [&](wnum* r) {
    int flag = 0;
    if (wn_cmp(r, &wn_two) < 0) wn_add(r, n);
    wn_sub2(r, flag);
  };

  int limb = static_cast<int>(e->w[0] & 0xFFFF);
  uint32_t mask = 0x80000000u;
  while ((top_limb & mask) == 0) mask >>= 1;
  mask >>= 1;  // the top bit is the starting state
  for (;;) {
    if (mask == 0) {
      if (--limb == 0) break;
      mask = 0x80000000u;
    }
    const bool one = (e->w[limb] & mask) != 0;
    mask >>= 1;

    // The registers trade places by pointer; every product rewrites its
    // whole result register.
    square_mod(v, Y, n);
    multiply_mod(w, X, Y, n);
    if (!one) {
      // (X, Y) := (V_(2k-1), V_2k) = (w - P, v - 2).
      sub_mod(w, P, n);
      minus_two(v);
      std::swap(X, w);
      std::swap(Y, v);
    } else {
      // (X, Y) := (V_2k, V_(2k+1)) = (v - 2, P*v - w - P).
      multiply_by_p_mod(u, P, v, n);
      sub_mod(u, w, n);
      sub_mod(u, P, n);
      minus_two(v);
      std::swap(X, v);
      std::swap(Y, u);
    }
  }

  wn_mod(Y, n);
  wn_copy_all(out, Y);

  for (wnum* r : {X, Y, v, T, w, u}) wipe_value(r);
  for (wnum* r : {X, Y, v, T, w, u}) lib_free(r);
}

void luc_public_wn(bnum* out, const bnum* P, const bnum* e, const bnum* n) {
  auto* wP = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_luc_public_wn_registers));
  auto* we = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_luc_public_wn_registers + 1));
  auto* wm = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_luc_public_wn_registers + 2));
  auto* wr = static_cast<wnum*>(wn_alloc(sizeof(wnum), lib_luc_public_wn_registers + 3));
  heap_check(lib_luc_public_wn_registers + 3);
  wn_from_bn(wP, P);
  wn_from_bn(we, e);
  wn_from_bn(wm, n);
  wn_lucas_v(wr, wP, we, wm);
  bn_from_wn(out, wr);
  wipe_value(wr);
  lib_free(wr);
  lib_free(wm);
  lib_free(we);
  lib_free(wP);
}
