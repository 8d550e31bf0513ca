// Byte-form modular exponentiation: fixed 5-bit windows over a table of odd
// powers for long exponents, right-to-left square-and-multiply for short ones.
// Long exponents over an odd modulus (every RSA half) run the same windows
// in Montgomery form; the power is unique, so the result is the same.
#include <utility>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/montgomery.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/pubkey/wipe.h"
#include "cryptolib/pubkey/windows.h"

namespace {

// Entry k (1..16) holds x^(2k-1) modulo the scaled modulus; entry 0 unused.
// Module-wide like the division scratch; wiped after every exponentiation
// because the private operation fills it with powers of a secret residue.
bnum bn_odd_power_table[odd_power_count + 1];

// The fixed forms serve operands of up to 9 words (36 bytes): the halves of
// the commonest private keys.
constexpr int fixed9_bytes = 36;

// Exponents of fewer bytes take the short method: public exponents and the
// small exponents of the prime search gain nothing from a table.
constexpr int short_exponent_bytes = 11;

// r := r^2 mod M. The product goes into the other register of the pair and
// the pair is swapped, since every product rewrites its whole result.
void square_reduce(bnum*& r, bnum*& scratch, const bnum* M) {
  if (r->b[0] <= fixed9_bytes)
    bn_sqr9(scratch, r);
  else
    bn_mul(scratch, r, r);
  bn_mod_norm(scratch, M);
  std::swap(r, scratch);
}

// r := r * a mod M, likewise.
void multiply_reduce(bnum*& r, bnum*& scratch, const bnum* a, const bnum* M) {
  if (r->b[0] <= fixed9_bytes && a->b[0] <= fixed9_bytes)
    bn_mul9(scratch, r, a);
  else
    bn_mul(scratch, r, a);
  bn_mod_norm(scratch, M);
  std::swap(r, scratch);
}

// The five exponent bits at positions pos .. pos+4 (bits above the value
// read as zero): one byte shifted when the window lies inside it, else two
// adjacent bytes joined as a 16-bit value.
unsigned window_at(const bnum* e, int pos) {
  int byte = pos / 8 + 1;  // value byte holding bit pos
  int shift = pos % 8;
  unsigned v = e->b[byte];
  if (shift + window_bits > 8)
    v |= (byte + 1 <= 255 ? unsigned{e->b[byte + 1]} : 0u) << 8;
  return (v >> shift) & 31u;
}

bool is_zero(const bnum* x) { return x->b[0] <= 1 && x->b[1] == 0; }

// out := x^e mod N in Montgomery form when N can be served (odd, above 1)
// and x can be reduced exactly by bn_mod; false, with out untouched,
// otherwise. E normalised and at least 11 bytes long, N normalised.
bool modexp_montgomery(bnum* out, const bnum* x, bnum* E, const bnum* N) {
  const int n = mont_limbs_of(N);
  uint64_t m[mont_max_limbs];
  if (n > mont_max_limbs || x->b[0] > 250) return false;
  mont_load(m, n, N);
  if (!mont_serves(m, n)) {
    secure_wipe(m, sizeof m);
    return false;
  }
  bnum X;
  bn_copy(&X, x);
  bn_normalize(&X);
  bn_mod(&X, N);
  uint64_t xv[mont_max_limbs], ev[mont_exponent_limbs], r[mont_max_limbs];
  mont_load(xv, n, &X);
  mont_load(ev, mont_exponent_limbs, E);
  mont_modexp(r, xv, ev, bn_bits(E), m, n);
  mont_store(out, r, n);
  wipe_value(&X);
  secure_wipe(xv, sizeof xv);
  secure_wipe(ev, sizeof ev);
  secure_wipe(r, sizeof r);
  secure_wipe(m, sizeof m);  // the modulus is a secret prime in the private operation
  return true;
}

}  // namespace

void bn_modexp_short(bnum* out, const bnum* x, const bnum* e, const bnum* n) {
  bnum E, B, T;
  bn_copy(&E, e);
  const int bits = bn_bits(&E);
  if (bits == 0 || is_zero(n)) {
    bn_copy(out, &bn_const_one);
    return;
  }
  const int n_len = n->b[0];
  bn_copy(&B, x);
  bn_normalize(&B);
  bn_copy(out, &bn_const_one);
  // The exponent's bits from bit 0 up, as shifting E right would present them.
  for (int i = 0;; ++i) {
    if ((E.b[1 + i / 8] >> (i % 8)) & 1) {
      bn_mul(&T, out, &B);
      if (T.b[0] > n_len) bn_mod(&T, n);
      bn_copy32(out, &T);
    }
    if (i + 1 == bits) break;  // the last square would go unused
    bn_mul(&T, &B, &B);
    if (T.b[0] > n_len) bn_mod(&T, n);
    bn_copy32(&B, &T);
  }
  bn_mod(out, n);
  wipe_value(&B);
  wipe_value(&T);
  wipe_value(&E);
}

void bn_modexp(bnum* out, const bnum* x, const bnum* e, const bnum* n) {
  bnum E;
  bn_copy(&E, e);
  bn_normalize(&E);
  if (E.b[0] < short_exponent_bytes || is_zero(n)) {
    bnum r;
    bn_modexp_short(&r, x, &E, n);
    bn_copy(out, &r);
    wipe_value(&E);
    return;
  }

  bnum N, M, R0, R1, S;
  bn_copy(&N, n);
  bn_normalize(&N);
  if (modexp_montgomery(out, x, &E, &N)) {
    wipe_value(&N);
    wipe_value(&E);
    return;
  }
  bn_copy(&M, &N);
  bn_normalize_divisor(&M);

  bnum* table = bn_odd_power_table;
  bn_copy(&table[1], x);
  bn_normalize(&table[1]);
  // An input not below the scaled modulus would let the unreduced products
  // outgrow the register; its residue gives the same power.
  if (bn_cmp(&table[1], &M) >= 0) bn_mod_norm(&table[1], &M);
  bn_mul(&S, &table[1], &table[1]);
  bn_mod_norm(&S, &M);
  for (int k = 1; k < odd_power_count; ++k) {
    bn_mul(&table[k + 1], &table[k], &S);
    bn_mod_norm(&table[k + 1], &M);
  }

  bnum* R = &R0;
  bnum* T = &R1;
  walk_windows(
      bn_bits(&E), [&](int pos) { return window_at(&E, pos); }, [&](int k) { bn_copy(R, &table[k]); },
      [&] { square_reduce(R, T, &M); }, [&](int k) { multiply_reduce(R, T, &table[k], &M); });

  bn_mod(R, &N);
  bn_copy(out, R);

  for (bnum& r : bn_odd_power_table) wipe_value(&r);
  wipe_value(&R0);
  wipe_value(&R1);
  wipe_value(&S);
  wipe_value(&M);  // the modulus is a secret prime in the private operation
  wipe_value(&N);
  wipe_value(&E);
}
