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

// ===========================================================================
// Word-form long division, greatest common divisor and Jacobi symbol.
// ===========================================================================

// ===========================================================================
// Console number helpers.
// ===========================================================================
