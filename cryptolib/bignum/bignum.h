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

// Constant registers in static data, never written: full registers of their
// form with zero tail and zero sign.
extern const bnum bn_const_zero;  // L = 1, value 0
extern const bnum bn_const_one;   // value 1
extern const bnum bn_const_two;   // value 2
extern const wnum wn_const_zero;  // n = 1, limb 0
extern const wnum wn_const_one;   // n = 1, limb 1

// x := 0: bytes 0..L (the old L) cleared, then L := 1. The sign byte is not
// touched (with a zero tail the whole register is then zero but for L).
void bn_zero(bnum* x);

// Zeroes bytes L+1..255, the sign byte included. For a register filled byte
// by byte from outside the library; L must be 1..255.
void bn_clear_tail(bnum* x);

// Strips zero bytes from the top of the value: L := the position of the
// highest non-zero byte, or 1 when all of bytes 1..L are zero.
void bn_normalize(bnum* x);

// Bit length of x after normalising it in place: 0 for zero, otherwise
// 8(L-1) + the position (1..8) of the top set bit of byte L.
uint16_t bn_bits(bnum* x);

// Bit 0 of `byte` (callers pass value byte 1 of a bnum): 0 or 1.
int bn_is_odd(uint8_t byte);

// x := w. The whole register is rewritten from bn_const_zero (sign byte 0);
// L = 2 when the high byte of w is non-zero, else 1.
void bn_set_u16(bnum* x, uint16_t w);

// Prints the value in upper-case hexadecimal through con_printf, two digits
// per byte from byte L down, suppressing only a zero high digit of the top
// byte: 0x0A prints "A", 0x0105 "105", zero "0". No prefix or line end.
void bn_print_hex(const bnum* x);

// w := b. n := ceil(L/4) (whole word 0), limbs 1..n from value bytes 1..4n
// (b's zero tail fills the top limb), limbs n+1..70 zeroed; the sign word
// (limb 71) is not touched. b has at most 255 bytes, so n <= 64.
void wn_from_bn(wnum* w, const bnum* b);

// b := the low min(n, 63) limbs of w (higher limbs are dropped), then bytes
// above the value up to 255 zeroed (sign byte 0) and b normalised; zero
// gives L = 1. The whole register b is rewritten.
void bn_from_wn(bnum* b, const wnum* w);

// x := 0: limbs 1..n (the old n, low 16 bits of word 0) zeroed, then n := 1.
// The sign word is not touched. n must be at most 70.
void wn_zero(wnum* x);

// Strips zero limbs from the top: n := the index of the highest non-zero
// limb among 1..n, or 1 when all are zero.
void wn_normalize(wnum* x);

// dst := src, all 72 words, count and sign word included. dst == src is fine.
void wn_copy_all(wnum* dst, const wnum* src);

// Validates a word-form operand; with n = the low 12 bits of word 0 it ends
// the program through lib_fatal with 157 if n = 0, 158 if n > 72, 159 if
// limb n+1 is non-zero, 160 if limb n is zero (not normal, or the value
// zero). Counts 71 and 72 (whose limb n+1 lies outside the register) are
// rejected with 158 as well: no routine can work with them. Prints nothing
// but lib_fatal's line; returns only for a valid non-zero operand.
void wn_check(const wnum* x);

// Bit length of a non-zero x: 32(n-1) + the position (1..32) of the top set
// bit of limb n, n = the low 12 bits of word 0, 1..70. (A zero limb n counts
// as 32(n-1); a count outside 1..70 gives 0.)
uint16_t wn_bits(const wnum* x);

// Bit (i mod 32) of limb (i div 32) + 1 of x, as 0 or 1; then i := i - 1.
// i counts from 0 at the least significant bit of limb 1. Indices outside
// limbs 1..70 (i < 0 or i >= 2240) read as 0.
int wn_bit_next(const wnum* x, int16_t& i);

// Prints limbs n down to 1 as eight upper-case hexadecimal digits each
// ("%04X" of the high half, then of the low half), no separators or line end.
void wn_dump(const wnum* x);

// ===========================================================================
// Byte-form arithmetic.
// ===========================================================================
//
// w(x) = ceil(L(x)/4) is the number of 32-bit words of x. Unless a line says
// otherwise, operands and results are at most 252 bytes, in normal form with
// a zero tail, and results are left so (sign byte 0). In-place routines
// (a := a op b) take b in a different register; routines with a separate
// result r require r to differ from the operands.

// dst := src, the whole register rewritten: bytes above L zeroed up to and
// including byte 255, so dst's sign byte is 0 (unless L = 255). dst may be src.
void bn_copy(bnum* dst, const bnum* src);

// dst := src touching only the words in use: for L(src) <= 248 the sign byte,
// L and the value are copied and dst's old words above the new value zeroed
// (dst must have a zero tail above its old value); for L(src) >= 249 bytes
// 0..254 are copied and dst's sign byte is kept. dst may be src.
void bn_copy32(bnum* dst, const bnum* src);

// 1 if a > b, 0 if a = b, -1 if a < b, comparing L first, so both operands
// must be in normal form. a may be b.
int16_t bn_cmp(const bnum* a, const bnum* b);

// a := a + b; the sum must fit in 252 bytes. The result may be one byte
// longer than the longer operand. b may be a.
void bn_add(bnum* a, const bnum* b);

// a >= b: a := a - b (normalised; equal operands give zero), flag := 0.
// a < b: a unchanged, flag := 1. b may be a (the result is then zero).
void bn_sub(bnum* a, const bnum* b, int& flag);

// x >= 2: x := x - 2, flag := 0. x < 2: flag := 1 and x is left unchanged
// (the content after flag 1 is not part of the contract).
void bn_sub2(bnum* x, int& flag);

// r := |a - b|; equal operands give zero. r differs from a and b.
void bn_absdiff(bnum* r, const bnum* a, const bnum* b);

// x := x * 2^n for n >= 0 (n = 0 changes nothing); the result must fit in
// 252 bytes.
void bn_shl(bnum* x, int n);

// x := floor(x / 2^n), n >= 0 (every caller passes 1); the result is left in
// normal form for every n.
void bn_shr(bnum* x, int n);

// n > 0: x := x * 256^n, n first clamped to 254 - L (so L ends at most 254);
// zero stays zero (L = 1).
// n <= 0: x := floor(x / 256^k) with k = -n, k clamped to L when k > 253 or
// k > L; shifting every byte out gives zero (L = 1). The sign byte is not
// touched; L <= 254.
void bn_shift_bytes(bnum* x, int n);

// r := a * b, schoolbook; w(a) + w(b) <= 63. r differs from a and b.
void bn_mul(bnum* r, const bnum* a, const bnum* b);

// Fixed-size products: each reads exactly the stated number of words of its
// operands whatever their lengths (shorter operands work through their zero
// tails), rewrites the whole of r (sign byte 0) and leaves it normalised.
// r differs from a and b; a may be b.
void bn_mul8(bnum* r, const bnum* a, const bnum* b);     // a, b <= 8 words
void bn_mul8x16(bnum* r, const bnum* a, const bnum* b);  // a <= 8, b <= 16 words
void bn_sqr8(bnum* r, const bnum* a);                    // a <= 8 words
void bn_mul9(bnum* r, const bnum* a, const bnum* b);     // a, b <= 9 words
void bn_sqr9(bnum* r, const bnum* a);                    // a <= 9 words

// Signed a := a - b on magnitudes with sign bytes (byte 255: 0 non-negative,
// 1 negative); magnitudes and result at most 252 bytes. Different signs add the magnitudes
// and keep a's sign; equal signs subtract, and |a| < |b| gives |b| - |a|
// with the opposite of a's sign. A zero result keeps the sign so formed.
// b differs from a.
void bn_ssub(bnum* a, const bnum* b);

// k := floor(u / v) of two 32-bit words, x := x * k, u := k (v unchanged);
// v != 0, L(x) <= 251 and the product fits in 255 bytes. The sign byte is
// kept when L(x) <= 248.
void bn_mul_quot32(bnum* x, uint32_t& u, uint32_t& v);

// ===========================================================================
// Byte-form long division and greatest common divisor.
// ===========================================================================
//
// Remainders and quotients are those of the classical long division
// (Knuth's Algorithm D) with the divisor scaled by 2^(8p+s): p pad bytes
// (p = 8 - L(m) when L(m) < 8, else (4 - L(m) mod 4) mod 4) so that it has a
// whole number of 32-bit words, at least two, and s bits so that the top bit
// of its top byte is set. bn_normalize_divisor applies exactly that scaling.
// The routines keep working copies and constants for the last divisors in
// static scratch; the caller's registers hold only operands and results.

// x := x mod m. Returns with x unchanged when m is zero, when L(x) > 250 or
// when x < m; x = m gives zero. Precondition L(x) + p <= 250; a dividend in
// the corner L(x) <= 250 < L(x) + p is reduced in wider scratch and still
// gives x mod m. m may be x (the result is then zero).
void bn_mod(bnum* x, const bnum* m);

// q := floor(x / m) and x := x mod m, with the early returns of bn_mod
// (q = 0 and x unchanged for m zero, L(x) > 250 or x < m; x = m gives q = 1,
// x = 0). Afterwards the old x equals q * m + x. q differs from x and m.
void bn_div(bnum* q, bnum* x, const bnum* m);

// m := m * 2^(8p+s) as above: L(m) becomes a multiple of 4, at least 8,
// and byte L has its top bit set. m non-zero, L(m) <= 248.
void bn_normalize_divisor(bnum* m);

// x := x mod m for an m prepared by bn_normalize_divisor; x is not rescaled,
// so the result is congruent to x modulo the original divisor. Returns with
// x unchanged when L(m) > L(x) or x < m; x = m gives zero. L(x) <= 251.
void bn_mod_norm(bnum* x, const bnum* m);

// r := gcd(a, b); gcd(a, 0) = a, gcd(0, b) = b. a and b in normal form, any
// length up to 255 bytes (beyond bn_mod's limit); r differs from a and b.
void bn_gcd(bnum* r, const bnum* a, const bnum* b);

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
// Word-form long division and greatest common divisor.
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
// r differs from a and b and has a zero tail above its count (it is written
// with wn_copy; a freshly allocated register will do).
void wn_gcd(wnum* r, const wnum* a, const wnum* b);

// The Jacobi symbol of both forms is declared with the key module's number
// theory (cryptolib/keys/keys.h).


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
