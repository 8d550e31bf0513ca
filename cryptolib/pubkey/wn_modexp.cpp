// Word-form modular exponentiation (fixed 5-bit windows) and the byte-form
// adapter that runs it for the longest RSA moduli.
#include <utility>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"
#include "cryptolib/pubkey/windows.h"

namespace {

// Entry k (1..16) holds x^(2k-1) modulo the scaled modulus; entry 0 unused.
// Wiped after every exponentiation, like its byte-form twin.
wnum wn_odd_power_table[odd_power_count + 1];

// The unrolled forms cover operands of up to 16 limbs (512 bits).
constexpr uint32_t fixed16_limbs = 16;

// The engine picks a product routine from the full 32-bit counts.
void square_reduce(wnum*& r, wnum*& scratch, const wnum* M) {
  if (r->w[0] <= fixed16_limbs)
    wn_sqr16(scratch, r);
  else
    wn_mul(scratch, r, r);
  wn_mod(scratch, M);
  std::swap(r, scratch);
}

void multiply_reduce(wnum*& r, wnum*& scratch, const wnum* a, const wnum* M) {
  if (r->w[0] <= fixed16_limbs && a->w[0] <= fixed16_limbs)
    wn_mul16(scratch, r, a);
  else
    wn_mul(scratch, r, a);
  wn_mod(scratch, M);
  std::swap(r, scratch);
}

// The five exponent bits at positions pos .. pos+4, bits above the top limb
// reading as zero.
unsigned window_at(const wnum* e, int pos) {
  const int limb = pos / 32 + 1;
  const int shift = pos % 32;
  uint64_t v = e->w[limb];
  if (shift + window_bits > 32 && limb + 1 <= 70) v |= uint64_t{e->w[limb + 1]} << 32;
  return static_cast<unsigned>(v >> shift) & 31u;
}

bool is_zero(const wnum* x) { return x->w[0] <= 1 && x->w[1] == 0; }

}  // namespace

void wn_modexp(wnum* out, const wnum* x, const wnum* e, const wnum* n) {
  wnum E, N;
  wn_copy_all(&E, e);
  wn_normalize(&E);
  wn_copy_all(&N, n);
  wn_normalize(&N);
  if (is_zero(&E) || is_zero(&N)) {
    wn_copy_all(out, &wn_const_one);
    wn_mod(out, &N);
    return;
  }

  wnum M, R0, R1, S;
  wn_copy_all(&M, &N);
  wn_normalize_divisor(&M);

  wnum* table = wn_odd_power_table;
  wn_copy_all(&table[1], x);
  wn_normalize(&table[1]);
  table[1].w[71] = 0;
  // An input not below the scaled modulus has the same powers as its residue.
  if (wn_cmp(&table[1], &M) >= 0) wn_mod(&table[1], &M);
  wn_mul(&S, &table[1], &table[1]);
  wn_mod(&S, &M);
  for (int k = 1; k < odd_power_count; ++k) {
    wn_mul(&table[k + 1], &table[k], &S);
    wn_mod(&table[k + 1], &M);
  }

  wnum* R = &R0;
  wnum* T = &R1;
  walk_windows(
      wn_bits(&E), [&](int pos) { return window_at(&E, pos); }, [&](int k) { wn_copy_all(R, &table[k]); },
      [&] { square_reduce(R, T, &M); }, [&](int k) { multiply_reduce(R, T, &table[k], &M); });

  wn_mod(R, &N);
  wn_copy_all(out, R);

  for (wnum& r : wn_odd_power_table) wipe_value(&r);
  wipe_value(&R0);
  wipe_value(&R1);
  wipe_value(&S);
  wipe_value(&M);  // the modulus is a secret prime in the private operation
  wipe_value(&N);
  wipe_value(&E);
}

void rsa_public_wn(bnum* out, const bnum* x, const bnum* e, const bnum* n) {
  constexpr int code = 202;
  auto* wx = static_cast<wnum*>(wn_alloc(sizeof(wnum), code));
  auto* we = static_cast<wnum*>(wn_alloc(sizeof(wnum), code));
  auto* wm = static_cast<wnum*>(wn_alloc(sizeof(wnum), code));
  auto* wr = static_cast<wnum*>(wn_alloc(sizeof(wnum), code));
  heap_check(code);
  wn_from_bn(wx, x);
  wn_from_bn(we, e);
  wn_from_bn(wm, n);
  wn_modexp(wr, wx, we, wm);
  bn_from_wn(out, wr);
  wipe_value(wx);
  wipe_value(wr);
  lib_free(wr);
  lib_free(wm);
  lib_free(we);
  lib_free(wx);
}
