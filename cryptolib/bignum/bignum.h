// Multiprecision arithmetic of cryptolib: the byte-form register `bnum` and
// the word-form register `wnum`, their invariants, and every routine on them.
//
// bnum: 256 bytes.
//   byte 0        length L, 1..255
//   bytes 1..L    the value, least significant byte first
//   bytes L+1..254  zero (the zero tail)
//   byte 255      sign: 0 non-negative, 1 negative; read and written only by
//                 the signed operations, otherwise the last byte of the tail
// Normal form: byte L is non-zero, except for zero itself (L = 1, byte 1 = 0).
// Routines read and write whole 32-bit words of the value (word j = bytes
// 4j+1..4j+4), may read up to three bytes beyond L, and may write one word
// beyond their result; a bnum is therefore always a whole register.
//
// wnum: 288 bytes = 72 little-endian 32-bit words.
//   word 0        limb count n (high 16 bits always zero)
//   words 1..n    the value, least significant limb first
//   words n+1..70 zero
//   word 71       sign word 0 or 1, used only by the signed operations
// Normal form: limb n non-zero except for zero (n = 1, limb 1 = 0). Every
// value, every product formed in a register included, fits in 70 limbs.
//
// Unless a routine says otherwise: operands are in normal form with a zero
// tail, and results are left so; the first-named operand is the one that
// changes; a separate result register must differ from the operands.
//
// Nothing here is reentrant: the multiplications and divisions keep static
// scratch (named in the file that owns it).
#pragma once

#include <cstdint>

struct alignas(8) bnum {
  uint8_t b[256];
};
struct alignas(8) wnum {
  uint32_t w[72];
};
static_assert(sizeof(bnum) == 256 && sizeof(wnum) == 288);

// ===========================================================================
// Number forms: constants, conversions, normalisation, bit length, printing.
// ===========================================================================

// ===========================================================================
// Byte-form arithmetic.
// ===========================================================================

// ===========================================================================
// Byte-form long division and greatest common divisor.
// ===========================================================================

// ===========================================================================
// Word-form arithmetic.
// ===========================================================================
//
// n(x) is the limb count (word 0). Unless a line says otherwise, operands are
// in normal form with zero limbs above n, results are left so, and the sign
// word (limb 71) is neither read nor written. In-place routines (a := a op b)
// take b in a different register; routines with a separate result r require
// r to differ from the operands.

// dst := src: the count and limbs 1..n(src); dst's limbs above n(src) up to
// its old count are zeroed (dst must have a zero tail above its old count).
// The sign word is not copied. dst may be src.
void wn_copy(wnum* dst, const wnum* src);

// 1 if a > b, 0 if a = b, -1 if a < b, comparing counts first, so both
// operands must be in normal form. a may be b.
int16_t wn_cmp(const wnum* a, const wnum* b);

// a := a + b; the sum must fit in 70 limbs. n(a) grows by at most one limb
// beyond max(n(a), n(b)). b may be a.
void wn_add(wnum* a, const wnum* b);

// a >= b: a := a - b (normalised; equal operands give zero), flag := 0.
// a < b: a unchanged, flag := 1. b may be a (the result is then zero).
void wn_sub(wnum* a, const wnum* b, int& flag);

// x >= 2: x := x - 2, flag := 0. x < 2: x unchanged, flag := 1.
void wn_sub2(wnum* x, int& flag);

// x := x * 2^n, n >= 0, done as n one-bit passes over limbs 1..n(x) whose
// outgoing bit is added into limb n(x)+1, the count raised once at the end.
// Exact when the top limb's highest n-1 bits are zero (callers pass n = 1,
// and n = 2 only for one-limb values below 2^30); the result must fit in 70
// limbs.
void wn_shl(wnum* x, int n);

// x := floor(x / 2^n), n >= 0 (every caller passes 1); the result is left
// in normal form for every n.
void wn_shr(wnum* x, int n);

// r := a * b, schoolbook; n(a) + n(b) <= 70. The whole of r is rewritten:
// limbs above the product and the sign word are zeroed. r differs from a
// and b; a may be b. Keeps its counts and pointers in static scratch.
void wn_mul(wnum* r, const wnum* a, const wnum* b);

// Fixed-size products by columns for operands of at most the stated limbs
// (limbs above them are never read). Each rewrites the whole of r (sign
// word 0) and leaves it normalised.
// r differs from a and b; a may be b.
void wn_mul16(wnum* r, const wnum* a, const wnum* b);     // a, b <= 16 limbs
void wn_mul16x32(wnum* r, const wnum* a, const wnum* b);  // a <= 16, b <= 32
void wn_sqr16(wnum* r, const wnum* a);                    // a <= 16 limbs

// Signed operations on magnitudes with sign words (limb 71: 0 non-negative,
// 1 negative). Values and results at most 70 limbs; b differs from a. Equal
// magnitudes can give a zero with sign 1; callers test magnitudes.

// a := a + b. Equal signs add the magnitudes (sign of a); different signs
// subtract the smaller magnitude from the larger and take the sign of the
// larger, the sign of b when the magnitudes are equal.
void wn_sadd(wnum* a, const wnum* b);

// a := a - b. Different signs add the magnitudes and keep a's sign; equal
// signs subtract, and |a| < |b| gives |b| - |a| with the opposite of a's
// sign (equal magnitudes give zero with a's sign).
void wn_ssub(wnum* a, const wnum* b);

// a := a * b, sign 1 exactly when the signs differ; n(a) + n(b) <= 70. The
// whole register a is rewritten (limbs above the product zero).
void wn_smul(wnum* a, const wnum* b);

// |x| := 2|x|, the sign word kept; the result must fit in 70 limbs.
void wn_shl1_signed(wnum* x);


// ===========================================================================
// Word-form long division, greatest common divisor and Jacobi symbol.
// ===========================================================================
//
// The remainder is that of Knuth's Algorithm D with a normalised divisor;
// the scaled divisor and the dividend's working copy live in the division's
// static scratch, so x itself is only ever written with its result.

// x := x mod m. Returns with x unchanged when m is zero or x < m (n(m) > n(x)
// included); x = m gives zero with limbs 1..71 cleared, the sign word
// included. Otherwise the sign word is not touched. Any n(x) <= 70 is
// reduced exactly. m may be x (the result is then zero).
void wn_mod(wnum* x, const wnum* m);

// m := m * 2^z, z the leading zero bits of the top limb, so that limb n has
// bit 31 set; a one-limb m is moved up one more limb (m * 2^(z+32), n = 2),
// so n >= 2 afterwards. m non-zero. A remainder by the result is congruent
// to the remainder by the old m.
void wn_normalize_divisor(wnum* m);

// a := sign(a) * (|a| mod m): wn_mod on the magnitude with a's sign word
// kept (also when |a| = m gives zero). -17 by 5 gives 2 with sign 1.
void wn_smod(wnum* a, const wnum* m);

// r := gcd(a, b). Both operands are first checked with wn_check, so a
// malformed operand or the value zero ends the program with 157..160.
// r differs from a and b.
void wn_gcd(wnum* r, const wnum* a, const wnum* b);

// The Jacobi symbol (a/b) for odd b > 0 and any a >= 0, as 1 or -1: when a
// and b share a factor the loop still ends with 1 or -1, never 0 (so (6/9)
// gives 1). Allocates its three work registers with wn_alloc, exit codes 190
// (the first) and 191 (the others), and releases them before it returns.
int16_t wn_jacobi(const wnum* a, const wnum* b);


// ===========================================================================
// Console number helpers.
// ===========================================================================
//
// Digits are upper-case hexadecimal, one "%1X" each, through con_printf.

// Prints the value of x from its top byte down, two digits per byte,
// suppressing every digit before the first non-zero one; the lowest digit is
// always printed, so zero prints "0" and 0x0ABC prints "ABC".
void print_number_hex(const bnum* x);

// Prints bytes 255 down to 1 of the register x, two digits each and none
// suppressed: 510 digits. For the library's consistency failures.
void dump_register(const bnum* x);

// Reads a hexadecimal number from the keyboard (con_getch) into x and
// returns 1. Digits 0-9 and A-F (either case) shift the number left by one
// digit and are echoed with "%1X"; carriage return or the end of input ends
// the entry; Escape ends the program with status 0; other keys are ignored,
// an extended key (0 and its scan code) as one key.
// A digit that would make the value longer than 255 bytes is ignored and not
// echoed, so at most 510 digits count. x is rewritten as a whole register
// in normal form (sign byte 0).
int read_hex_number(bnum* x);
