// Public-key engine of cryptolib: modular exponentiation, the Lucas function
// V_e(P, 1) mod n, and the LUC and RSA operations built on them.
//
// Size rule. A modulus of at most `pubkey_byte_form_max` (118) bytes runs in
// byte form (bnum), a longer one in word form (wnum); the choice is always
// made from the modulus length byte. Moduli may have at most
// `pubkey_modulus_max` (140) bytes, 1120 bits: the word form squares values
// below n in its 70 usable limbs, so 35 limbs is its ceiling. Nothing here
// checks that bound; callers refuse longer moduli before they reach the
// engine (key loading does).
//
// Common contract of every routine below:
// - inputs are registers in normal form with a zero tail; they are left with
//   their values unchanged;
// - the result register `out` (and Lp, Lq) differs from every input register;
// - moduli are non-zero (the primes and moduli of the LUC and RSA operations
//   odd); inputs to the modular routines are below the modulus (the Lucas
//   routines end the program for a larger P, see each routine);
// - nothing is reentrant: the odd-power tables, and the multiplication and
//   division scratch of the arithmetic, are module-wide.
//
// Timing. Nothing here runs in constant time. The private operations
// (rsa_private, luc_private and the routines they call) take time, and touch
// memory, that depends on the secret primes and exponents and on the input:
// the exponentiation multiplies once per non-zero 5-bit window of the
// exponent, the Lucas ladder branches on every exponent bit, the Montgomery
// product subtracts the modulus or not, the divisions' quotient digits and
// corrections and every loop over limbs follow the values and their
// normalised lengths, and the case number of a LUC input comes from Jacobi
// symbols modulo p and q. A caller whose timing another party can observe
// and trigger at will (a service signing or deciphering on request) must not
// use them as they stand. The public operations use only public values.
//
// The Lucas sequence with Q = 1: V_0 = 2, V_1 = P, V_(k+1) = P*V_k - V_(k-1);
// the ladders use V_2k = V_k^2 - 2, V_(2k-1) = V_(k-1)*V_k - P and
// V_(2k+1) = P*(V_k^2 - 1) - V_(k-1)*V_k.
#pragma once

#include "cryptolib/bignum/bignum.h"

// Longest modulus, in bytes, handled in byte form; longer ones run in word form.
inline constexpr int pubkey_byte_form_max = 118;
// Longest modulus, in bytes, the engine supports at all.
inline constexpr int pubkey_modulus_max = 140;

// ===========================================================================
// Modular exponentiation.
// ===========================================================================

// out := x^e mod n. Exponents shorter than 11 bytes take bn_modexp_short
// (so n = 0 gives 1); longer ones 5-bit fixed windows over the byte-form
// odd-power table, every product reduced by the scaled n and the result
// reduced exactly by n once. n at most 118 bytes.
void bn_modexp(bnum* out, const bnum* x, const bnum* e, const bnum* n);

// out := x^e mod n by right-to-left square-and-multiply, a value reduced
// only when it grows longer than n. out := 1 when e = 0 or n = 0.
void bn_modexp_short(bnum* out, const bnum* x, const bnum* e, const bnum* n);

// out := x^e mod n in word form: the windowed method of bn_modexp (no short
// branch) over the word-form odd-power table. n at most 35 limbs; e = 0 or
// n = 0 gives 1 mod n.
void wn_modexp(wnum* out, const wnum* x, const wnum* e, const wnum* n);

// out := x^e mod n through wn_modexp for moduli over 118 bytes: four word
// registers from wn_alloc(288, 202), heap_check(202), all freed on return.
void rsa_public_wn(bnum* out, const bnum* x, const bnum* e, const bnum* n);

// ===========================================================================
// Lucas function V_e(P, 1).
// ===========================================================================

// out := V_e(P) mod n, n at most 118 bytes, reduced by the scaled n
// throughout. P larger than the scaled n ends the program with lib_fatal(1);
// P = n is accepted (it gives V_e(0)). e = 0 gives 2 mod n.
void bn_lucas_v(bnum* out, const bnum* P, const bnum* e, const bnum* n);

// out ≡ V_e(P) modulo the prime m that M scales (M from bn_normalize_divisor
// of m), with 0 <= out < M; no exact reduction. P below M. e = 0 gives 2.
void bn_lucas_v_half(bnum* out, const bnum* P, const bnum* e, const bnum* M);

// out := V_e(P) mod n in word form, n at most 35 limbs, every product reduced
// by n. A modulus that is not odd, or over 18 limbs of 64 bits, takes six
// work registers from wn_alloc(288, 188 for the first, 189 for the others),
// heap_check(189); an odd one runs the Montgomery ladder on the stack. P
// larger than n prints a diagnostic and ends the program with status 1; a
// zero exponent prints " Luc error key top = 0 " and ends it with status 2.
void wn_lucas_v(wnum* out, const wnum* P, const wnum* e, const wnum* n);

// out := V_e(P) mod n through wn_lucas_v for moduli over 118 bytes: word
// registers from wn_alloc(288, 178 .. 181), heap_check(181), freed on return.
void luc_public_wn(bnum* out, const bnum* P, const bnum* e, const bnum* n);

// ===========================================================================
// LUC operations.
// ===========================================================================
//
// Key values (as the key files hold them): n = p*q; e public; d1..d4 = e^-1
// modulo lcm(p-1, q-1), lcm(p-1, q+1), lcm(p+1, q-1), lcm(p+1, q+1);
// pi = (-q^-1) mod p; qi = (-p^-1) mod q.
//
// Case number of an input x: D = x^2 - 4 (D = x^2 when x^2 < 4);
// case = 1 + (2 if (D/p) != 1) + (1 if (D/q) != 1), the symbols as bn_jacobi
// (or wn_jacobi, cryptolib/keys/keys.h) computes them. Case k selects d_k and the orders
//   case 1: p-1, q-1   case 2: p-1, q+1   case 3: p+1, q-1   case 4: p+1, q+1.

// out := V_e(m) mod n: luc_public_wn when n is longer than 118 bytes, else
// bn_lucas_v. m <= n.
void luc_public(bnum* out, const bnum* m, const bnum* e, const bnum* n);

// out := V_d(x) mod n with d = d1..d4 chosen by the case number of x.
// n longer than 118 bytes: luc_private_wn. Otherwise inputs shorter than 10
// bytes run one ladder on n; longer ones luc_crt_bn (n is then unused; the
// product p*q is formed there). x < n.
void luc_private(bnum* out, const bnum* x, const bnum* p, const bnum* q,
                 const bnum* pi, const bnum* qi, const bnum* n, const bnum* d1,
                 const bnum* d2, const bnum* d3, const bnum* d4);

// The case number 1..4 of x for the odd primes p and q; x at most 126 bytes
// (x*x must fit a register), which every input below a byte-form n is.
int luc_case_bn(const bnum* p, const bnum* q, const bnum* x);
// The same in word form; one work register from wn_alloc(288, 192).
int luc_case_wn(const wnum* p, const wnum* q, const wnum* x);

// Lp := p - 1 (cases 1, 2) or p + 1 (cases 3, 4); Lq := q - 1 (odd cases) or
// q + 1 (even cases).
void luc_orders_bn(bnum* Lp, bnum* Lq, const bnum* p, const bnum* q, int case_number);
void luc_orders_wn(wnum* Lp, wnum* Lq, const wnum* p, const wnum* q, int case_number);

// out := V_d(x) mod p*q by halves: exponents reduced by the case's orders,
// the halves by bn_lucas_v_half modulo the scaled primes, recombined with
// pi and qi. p*q at most 118 bytes.
void luc_crt_bn(bnum* out, const bnum* p, const bnum* q, const bnum* pi,
                const bnum* qi, const bnum* x, const bnum* d, int case_number);

// luc_private for moduli over 118 bytes. Inputs of one limb (up to 4 bytes)
// run wn_lucas_v on n, longer ones luc_crt_wn. Work registers from
// wn_alloc(288, 170 .. 177), heap_check(173) and heap_check(177).
void luc_private_wn(bnum* out, const bnum* x, const bnum* p, const bnum* q,
                    const bnum* pi, const bnum* qi, const bnum* n, const bnum* d1,
                    const bnum* d2, const bnum* d3, const bnum* d4);

// out := V_d(x) mod p*q by halves in word form, each half fully reduced by
// wn_lucas_v. Twelve work registers from wn_alloc(288, 140 .. 148, 150 .. 152).
void luc_crt_wn(wnum* out, const wnum* p, const wnum* q, const wnum* pi,
                const wnum* qi, const wnum* x, const wnum* d, int case_number);

// ===========================================================================
// RSA private operation.
// ===========================================================================

// out := x^d mod n by halves modulo p and q, recombined with
// qi = (-p^-1) mod q, for n = p*q of up to 140 bytes split in any way between
// p and q: each half is exponentiated in the form the size rule gives for its
// prime (bn_modexp, or word form for a prime over 118 bytes) and the
// recombination product is reduced modulo q (in word form when it would pass
// 250 bytes), so every intermediate fits its register. x < n.
void rsa_private(bnum* out, const bnum* x, const bnum* d, const bnum* p,
                 const bnum* q, const bnum* n, const bnum* qi);

// out := x^e mod n, the public operation and the halves' exponentiation:
// rsa_public_wn when n is longer than 118 bytes, else bn_modexp. x < n.
void rsa_public(bnum* out, const bnum* x, const bnum* e, const bnum* n);
