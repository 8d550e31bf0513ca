// Internal to the public-key engine: the exponentiation and the Lucas
// function modulo an odd modulus in Montgomery form, on 64-bit limbs, and
// the moves between registers and limb arrays.
//
// x^e mod m and V_e(P) mod m are unique residues, so these routines give the
// very numbers of the long-division methods; the engine takes them for odd
// moduli, where Montgomery's reduction replaces a division per product by a
// multiplication, and keeps the division methods for even ones.
#pragma once

#include <cstdint>

#include "cryptolib/bignum/bignum.h"

// Longest modulus in limbs: 140 bytes, the engine's ceiling, is 17.5 limbs.
inline constexpr int mont_max_limbs = 18;
// Longest exponent in limbs: a wnum's 70 32-bit limbs, with one zero limb
// above for the window reader.
inline constexpr int mont_exponent_limbs = 36;

// Whether m (n limbs, top limb non-zero) can be served: odd, above 1, at
// most mont_max_limbs limbs.
inline bool mont_serves(const uint64_t* m, int n) {
  return n >= 1 && n <= mont_max_limbs && (m[0] & 1) != 0 && (n > 1 || m[0] > 1);
}

// out[0..n-1] := V_e(P) mod m. m odd above 1, n limbs with m[n-1] != 0;
// P < m on n limbs; e of e_bits >= 1 bits, its limbs readable up to bit
// e_bits - 1.
void mont_lucas_v(uint64_t* out, const uint64_t* P, const uint64_t* e, int e_bits,
                  const uint64_t* m, int n);

// out[0..n] := V_e(P) mod m * 2^t for m as above and 0 <= t < 64, from the
// ladder modulo m and the same ladder modulo 2^64 (wrapping arithmetic),
// joined by the Chinese remainder theorem: with Vm and Vt the two residues,
// out = Vm + m * ((Vt - Vm) m^-1 mod 2^t), which is below m * 2^t.
// Pm = P mod m on n limbs, p_low = P mod 2^64.
void mont_lucas_v_2t(uint64_t* out, const uint64_t* Pm, uint64_t p_low, const uint64_t* e,
                     int e_bits, const uint64_t* m, int n, int t);

// out[0..n-1] := x^e mod m by 5-bit fixed windows over a table of odd
// powers. m odd above 1, n limbs with m[n-1] != 0; x < m on n limbs; e of
// e_bits >= 1 bits with at least one zero limb above them (the window reader
// reads one limb beyond the top window).
void mont_modexp(uint64_t* out, const uint64_t* x, const uint64_t* e, int e_bits,
                 const uint64_t* m, int n);

// ---------------------------------------------------------------------------
// Moves between registers and limbs.

// The limbs needed for a bnum value of L bytes, and for a wnum of c limbs.
inline int mont_limbs_of(const bnum* x) { return (x->b[0] + 7) / 8; }
inline int mont_limbs_of(const wnum* x) { return (static_cast<int>(x->w[0] & 0xFFFF) + 1) / 2; }

// v[0..n-1] := the value of x, zero above it; n >= the limbs of x.
void mont_load(uint64_t* v, int n, const bnum* x);
void mont_load(uint64_t* v, int n, const wnum* x);

// x := v[0..n-1] as a clean register: normal form, every byte above the
// value zero, the sign byte (sign word) included. The value must fit the
// register (at most 255 bytes, 70 limbs).
void mont_store(bnum* x, const uint64_t* v, int n);
void mont_store(wnum* x, const uint64_t* v, int n);
