// The limb layer: arithmetic on little-endian arrays of 64-bit limbs that the
// byte form, the word form, the public-key engine's Montgomery routines and
// the prime search all run on. Every kernel exists here once.
//
// - multiply-accumulate into a three-limb column accumulator, and the column
//   (product-scanning) products and squares built on it;
// - add, subtract and compare of n limbs;
// - division by invariant divisors (Moeller and Granlund, "Improved division
//   by invariant integers", IEEE Trans. Computers 60, 2011): the 2/1 and 3/2
//   reciprocals and steps, and Knuth's Algorithm D (TAOCP vol. 2, 4.3.1) on
//   64-bit digits with its quotient digit taken from the 3/2 step;
// - Montgomery multiplication modulo an odd m of N limbs with the reduction
//   interleaved column by column (Koc, Acar and Kaliski's FIPS method), and
//   on processors with BMI2 and ADX by rows with two carry chains
//   (limbs_mulx.h), chosen once at start-up.
//
// Sizes are run-time arguments of always-inlined kernels: a caller that
// passes constants gets straight-line code for its shape. Loops unroll at
// most eight times, except that the column products and the Montgomery
// product and square unroll completely (left partly rolled, their inner
// bounds stay variable: a 16-limb square then runs about 1.4 times slower),
// so no file takes long to compile. The byte form's longer product shapes
// are instantiated once, in limbs.cpp, and the Montgomery product and square
// of each modulus size once, in limbs_montgomery*.cpp. A short product costs about as much
// as a call, so each form instantiates its short fixed shapes once, inside
// the routine that loads and stores its registers (byte_mul.cpp,
// byte_mul_fixed.cpp, word_mul.cpp).
//
// Variable time: loop counts and the few data-dependent branches (the
// Montgomery product's final subtraction, the division's add-back) depend on
// the values; nothing here is meant to run in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The carry chains use x86-64 add-with-carry through inline assembly; every
// such place has a portable form beside it, selected on other machines or by
// defining WN_PORTABLE_LIMBS (a build with it must pass the same tests).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(WN_PORTABLE_LIMBS)
#define LIMBS_X86_64_ASM 1
#include <x86intrin.h>
#else
#define LIMBS_X86_64_ASM 0
#endif

// The fuzz build keeps the kernel loops rolled: unrolled under the
// sanitizers they compile slowly, and their speed there is of no account.
// The column products are the exception: their fixed shapes, instantiated
// once each in limbs.cpp, unroll completely (36 is the most columns of a
// shape), since a column loop left partly rolled keeps its inner bounds
// variable and runs at half the speed.
#if defined(ZARN_FUZZ_BUILD)
#define LIMBS_UNROLL
#define LIMBS_UNROLL_COLUMNS
#else
#define LIMBS_UNROLL _Pragma("GCC unroll 8")
#define LIMBS_UNROLL_COLUMNS _Pragma("GCC unroll 36")
#endif

#define LIMBS_INLINE [[gnu::always_inline]] inline

using limb_u64 = uint64_t;
using limb_u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// Accumulators.

// (c2:c1:c0) += a * b. On x86-64 the three-word add is one add-with-carry
// chain; compilers otherwise rebuild each carry from a comparison.
LIMBS_INLINE void limb_mac(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b) {
  const limb_u128 p = static_cast<limb_u128>(a) * b;
  const uint64_t lo = static_cast<uint64_t>(p);
  uint64_t hi = static_cast<uint64_t>(p >> 64);
#if LIMBS_X86_64_ASM
  // Early clobbers: %0 is written before %4 is read, so no input may share
  // a register with an accumulator word even when their values are known
  // equal.
  __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2"
          : "+&r"(c0), "+&r"(c1), "+&r"(c2)
          : "r"(lo), "r"(hi)
          : "cc");
#else
  // The high half of a product is at most 2^64 - 2: adding the low half's
  // carry into it cannot overflow.
  c0 += lo;
  hi += c0 < lo;
  c1 += hi;
  c2 += c1 < hi;
#endif
}

// The same sum left to the compiler. Where two accumulations run side by
// side (the Montgomery product's operand and quotient columns) it
// interleaves their instructions, which the opaque assembly above prevents:
// there this form is the faster by about a sixth, and in the single chain
// of a column product the slower by as much.
LIMBS_INLINE void limb_mac_scheduled(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b) {
  const limb_u128 p = static_cast<limb_u128>(a) * b;
  const limb_u128 t = ((static_cast<limb_u128>(c1) << 64) | c0) + p;
  c2 += t < p;
  c0 = static_cast<uint64_t>(t);
  c1 = static_cast<uint64_t>(t >> 64);
}

// (c2:c1:c0) += (d2:d1:d0).
LIMBS_INLINE void limb_add3(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t d0, uint64_t d1,
                            uint64_t d2) {
  const limb_u128 d = (static_cast<limb_u128>(d1) << 64) | d0;
  const limb_u128 t = ((static_cast<limb_u128>(c1) << 64) | c0) + d;
  c2 += d2 + (t < d);
  c0 = static_cast<uint64_t>(t);
  c1 = static_cast<uint64_t>(t >> 64);
}

// (o1:o0) += (hi:lo) + carry, carry := the carry out (0 or 1).
LIMBS_INLINE void limb_add2_carry(uint64_t& o0, uint64_t& o1, uint64_t lo, uint64_t hi,
                                  uint64_t& carry) {
#if LIMBS_X86_64_ASM
  __asm__("btq $0, %2\n\tadcq %3, %0\n\tadcq %4, %1\n\tsetc %b2"
          : "+&r"(o0), "+&r"(o1), "+&q"(carry)  // written before the inputs are all read
          : "r"(lo), "r"(hi)
          : "cc");
#else
  const limb_u128 s0 = static_cast<limb_u128>(o0) + lo + carry;
  const limb_u128 s1 = static_cast<limb_u128>(o1) + hi + static_cast<uint64_t>(s0 >> 64);
  o0 = static_cast<uint64_t>(s0);
  o1 = static_cast<uint64_t>(s1);
  carry = static_cast<uint64_t>(s1 >> 64);
#endif
}

// ---------------------------------------------------------------------------
// Add, subtract, compare of n limbs. r may alias a or b.

// r := a + b; returns the carry out.
LIMBS_INLINE uint64_t limb_add_n(uint64_t* r, const uint64_t* a, const uint64_t* b, int n) {
  uint64_t c = 0;
  LIMBS_UNROLL
  for (int i = 0; i < n; ++i) {
    const limb_u128 s = static_cast<limb_u128>(a[i]) + b[i] + c;
    r[i] = static_cast<uint64_t>(s);
    c = static_cast<uint64_t>(s >> 64);
  }
  return c;
}

// r := a - b; returns the borrow out.
LIMBS_INLINE uint64_t limb_sub_n(uint64_t* r, const uint64_t* a, const uint64_t* b, int n) {
  uint64_t borrow = 0;
  LIMBS_UNROLL
  for (int i = 0; i < n; ++i) {
    const uint64_t d = a[i] - b[i];
    const uint64_t out = (d > a[i]) | (d < borrow);
    r[i] = d - borrow;
    borrow = out;
  }
  return borrow;
}

// a >= b.
LIMBS_INLINE bool limb_geq(const uint64_t* a, const uint64_t* b, int n) {
  LIMBS_UNROLL
  for (int i = n - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// ---------------------------------------------------------------------------
// Products by columns.

// Columns from .. to-1 of a[0..na-1] * b[0..nb-1] with a three-limb
// accumulator: out(c, limb c) for each of them, in order, with the carries
// of the columns below `from` left out. Returns the accumulator's low limb
// after the last column, which is limb `to` of the product when
// to = na + nb - 1 and from = 0.
template <class Out>
LIMBS_INLINE uint64_t limb_columns(Out out, const uint64_t* a, int na, const uint64_t* b, int nb,
                                   int from, int to) {
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  LIMBS_UNROLL_COLUMNS
  for (int c = from; c < to; ++c) {
    const int lo = c < nb ? 0 : c - nb + 1;
    const int hi = c < na ? c : na - 1;
    LIMBS_UNROLL_COLUMNS
    for (int i = lo; i <= hi; ++i) limb_mac(c0, c1, c2, a[i], b[c - i]);
    out(c, c0);
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  return c0;
}

// r := a * b, na + nb limbs stored at the byte address r (a register's value
// or a limb array, unaligned); r disjoint from a and b.
LIMBS_INLINE void limb_mul_columns(uint8_t* r, const uint64_t* a, int na, const uint64_t* b, int nb) {
  const uint64_t top = limb_columns([r](int c, uint64_t v) { std::memcpy(r + 8 * c, &v, 8); }, a, na, b,
                                    nb, 0, na + nb - 1);
  std::memcpy(r + 8 * (na + nb - 1), &top, 8);
}

// out[0..2n-1] := a[0..n-1]^2: the cross products a_i a_j (i < j) by columns,
// each once; then the whole sum doubled by a one-bit shift and the squares
// a_i^2 added along the diagonal in one carry chain. About half the
// multiplications of a product, and no per-column doubling; n >= 2.
LIMBS_INLINE void limb_sqr_columns(uint64_t* out, const uint64_t* a, int n) {
  out[0] = 0;
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  LIMBS_UNROLL_COLUMNS
  for (int k = 1; k < 2 * n - 2; ++k) {
    const int lo = k - n + 1 > 0 ? k - n + 1 : 0;
    LIMBS_UNROLL_COLUMNS
    for (int i = lo; i < k - i; ++i) limb_mac(c0, c1, c2, a[i], a[k - i]);
    out[k] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  out[2 * n - 2] = c0;
  out[2 * n - 1] = c1;  // the cross products are below B^(2n-1) / 2
  uint64_t carry = 0, shifted_out = 0;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < n; ++i) {
    uint64_t o0 = out[2 * i], o1 = out[2 * i + 1];
    const uint64_t next = o1 >> 63;
    o1 = (o1 << 1) | (o0 >> 63);
    o0 = (o0 << 1) | shifted_out;
    shifted_out = next;
    const limb_u128 p = static_cast<limb_u128>(a[i]) * a[i];
    limb_add2_carry(o0, o1, static_cast<uint64_t>(p), static_cast<uint64_t>(p >> 64), carry);
    out[2 * i] = o0;
    out[2 * i + 1] = o1;
  }
}

// r := a * b at the byte address r, disjoint from a and b, for limb arrays
// of 1 .. 35 limbs each: the squares of 9 .. 18 limbs and 8 x 16 both ways by
// straight-line code of their own, other shapes by the columns with
// variable bounds.
void limb_mul(uint8_t* r, const uint64_t* a, int na, const uint64_t* b, int nb);

// ---------------------------------------------------------------------------
// Division by invariant divisors, B = 2^64, divisors normalised (top bit set).

// floor((B^2 - 1) / d) - B.
inline uint64_t limb_reciprocal_word(uint64_t d) {
  return static_cast<uint64_t>(((static_cast<limb_u128>(~d) << 64) | ~uint64_t{0}) / d);
}

// floor((B^3 - 1) / <d1, d0>) - B (Moeller and Granlund, Algorithm 6).
inline uint64_t limb_reciprocal_3by2(uint64_t d1, uint64_t d0) {
  uint64_t v = limb_reciprocal_word(d1);
  uint64_t p = d1 * v + d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const limb_u128 t = static_cast<limb_u128>(v) * d0;
  const uint64_t t1 = static_cast<uint64_t>(t >> 64), t0 = static_cast<uint64_t>(t);
  p += t1;
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// q := floor(<u1, u0> / d), r := the remainder; u1 < d, v its reciprocal
// (Algorithm 4).
LIMBS_INLINE uint64_t limb_div_2by1(uint64_t& r, uint64_t u1, uint64_t u0, uint64_t d, uint64_t v) {
  limb_u128 q = static_cast<limb_u128>(v) * u1 + ((static_cast<limb_u128>(u1) << 64) | u0);
  uint64_t q1 = static_cast<uint64_t>(q >> 64) + 1;
  const uint64_t q0 = static_cast<uint64_t>(q);
  uint64_t rem = u0 - q1 * d;
  if (rem > q0) {
    --q1;
    rem += d;
  }
  if (rem >= d) {
    ++q1;
    rem -= d;
  }
  r = rem;
  return q1;
}

// q := floor(<n2, n1, n0> / <d1, d0>), <r1, r0> := the remainder, for
// <n2, n1> < <d1, d0> and v its 3/2 reciprocal (Algorithm 5).
LIMBS_INLINE uint64_t limb_div_3by2(uint64_t& r1, uint64_t& r0, uint64_t n2, uint64_t n1, uint64_t n0,
                                    uint64_t d1, uint64_t d0, uint64_t v) {
  const limb_u128 q = static_cast<limb_u128>(v) * n2 + ((static_cast<limb_u128>(n2) << 64) | n1);
  uint64_t q1 = static_cast<uint64_t>(q >> 64);
  const uint64_t q0 = static_cast<uint64_t>(q);
  const uint64_t h = n1 - q1 * d1;
  const limb_u128 d = (static_cast<limb_u128>(d1) << 64) | d0;
  limb_u128 r = ((static_cast<limb_u128>(h) << 64) | n0) - static_cast<limb_u128>(d0) * q1 - d;
  ++q1;
  if (static_cast<uint64_t>(r >> 64) >= q0) {
    --q1;
    r += d;
  }
  if (__builtin_expect(r >= d, 0)) {
    ++q1;
    r -= d;
  }
  r1 = static_cast<uint64_t>(r >> 64);
  r0 = static_cast<uint64_t>(r);
  return q1;
}

// u[0..n-1] -= q * d[0..n-1]; returns the digit still to be subtracted above
// (at most B - 1, since q d[i] + carry <= B (B - 1)). The low half of each
// product is subtracted before the incoming carry, so only one subtract and
// one add-with-carry wait for the previous limb.
LIMBS_INLINE uint64_t limb_submul_1(uint64_t* u, const uint64_t* d, int n, uint64_t q) {
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t ui = u[i];
#if LIMBS_X86_64_ASM
    // Written out whole: left to itself the compiler passes the product
    // through the stack on its way to the subtraction.
    __asm__("movq %2, %%rax\n\t"
            "mulq %3\n\t"
            "subq %%rax, %0\n\t"
            "adcq $0, %%rdx\n\t"
            "subq %1, %0\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rdx, %1"
            : "+&r"(ui), "+&r"(carry)
            : "r"(q), "m"(d[i])
            : "rax", "rdx", "cc");
#else
    const limb_u128 p = static_cast<limb_u128>(d[i]) * q;
    const uint64_t lo = static_cast<uint64_t>(p);
    uint64_t hi = static_cast<uint64_t>(p >> 64);
    hi += ui < lo;
    ui -= lo;
    hi += ui < carry;
    ui -= carry;
    carry = hi;
#endif
    u[i] = ui;
  }
  return carry;
}

// u[0..un-1] divided by the normalised single digit d with v =
// limb_reciprocal_word(d), the digit above u being top < d: the remainder in
// u[0], the other digits zeroed; the un quotient digits to q if not null.
LIMBS_INLINE void limb_divrem_1(uint64_t* q, uint64_t* u, int un, uint64_t top, uint64_t d, uint64_t v) {
  uint64_t r = top;
  for (int i = un - 1; i >= 0; --i) {
    const uint64_t qd = limb_div_2by1(r, r, u[i], d, v);
    if (q) q[i] = qd;
    u[i] = 0;
  }
  u[0] = r;
}

// Knuth's Algorithm D on the un + 1 digits <top, u[un-1], ..., u[0]> by
// d[0..dn-1], 2 <= dn <= un, d normalised, v = limb_reciprocal_3by2(d[dn-1],
// d[dn-2]), and <top, u[un-1], ..., u[un-dn+1]> below d (always so for
// top = 0). Afterwards u[0..dn-1] holds the remainder and u[dn..un-1] is
// zero; q, when not null, receives the un - dn + 1 quotient digits. Each
// digit comes from the window's top three digits and d's top two, so it is
// exact or one too large, and the one add-back corrects it; the digits that
// the 3/2 step already settled are not multiplied again.
LIMBS_INLINE void limb_divrem(uint64_t* q, uint64_t* u, int un, uint64_t top, const uint64_t* d, int dn,
                              uint64_t v) {
  const uint64_t d1 = d[dn - 1], d0 = d[dn - 2];
  // The window's top two digits n2, n1 live in registers from one step to
  // the next; memory holds them only where a step reads them there.
  uint64_t n2 = top, n1 = u[un - 1];
  for (int j = un - dn; j >= 0; --j) {
    uint64_t* w = u + j;
    const uint64_t n0 = w[dn - 2];
    if (__builtin_expect(n2 == d1 && n1 == d0, 0)) {
      // The window is below d * B, so its top digits equal d's only when
      // the digit is B - 1; the window then ends below d.
      w[dn - 1] = n1;
      limb_submul_1(w, d, dn, ~uint64_t{0});
      n2 = w[dn - 1];
      n1 = w[dn - 2];
      if (q) q[j] = ~uint64_t{0};
      continue;
    }
    uint64_t r1, r0;
    uint64_t qd = limb_div_3by2(r1, r0, n2, n1, n0, d1, d0, v);
    const uint64_t carry = limb_submul_1(w, d, dn - 2, qd);
    const uint64_t borrow0 = r0 < carry;
    r0 -= carry;
    const uint64_t borrow1 = r1 < borrow0;
    r1 -= borrow0;
    if (__builtin_expect(borrow1 != 0, 0)) {
      // The rare add-back: the digit was one too large.
      w[dn - 2] = r0;
      r1 += d1 + limb_add_n(w, w, d, dn - 1);
      r0 = w[dn - 2];
      --qd;
    }
    if (q) q[j] = qd;
    n2 = r1;
    n1 = r0;
  }
  u[dn - 1] = n2;
  u[dn - 2] = n1;
  for (int i = dn; i < un; ++i) u[i] = 0;
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic modulo an odd m > 1 of N limbs, R = 2^(64N). Every
// value is kept fully reduced, 0 <= a < m, so that results are exact
// residues whatever the representation. m may have zero limbs at the top:
// it is then still below R, and only slower.

template <int N>
struct MontModulus {
  uint64_t m[N];
  uint64_t minv;     // -m^-1 mod 2^64
  uint64_t one[N];   // R mod m: the form of 1
  uint64_t r2[N];    // R^2 mod m: turns a residue into its form
};

// m^-1 mod 2^64 for odd m0 by Newton's iteration: m0 * m0 = 1 (mod 8), and
// each step doubles the number of correct low bits (3, 6, 12, 24, 48, 96).
inline uint64_t mont_inverse_64(uint64_t m0) {
  uint64_t inv = m0;
  for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
  return inv;
}

// r := (a + b) mod m for a, b < m.
template <int N>
LIMBS_INLINE void mont_add_mod(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
  const uint64_t c = limb_add_n(r, a, b, N);
  if (c || limb_geq(r, M.m, N)) limb_sub_n(r, r, M.m, N);
}

// r := (a - b) mod m for a, b < m. On x86-64 without a branch: in a
// ladder the sign of a - b is a coin toss, and a mispredicted branch costs
// more than adding m masked by the borrow; the two carry chains stay in the
// flags, unrolled completely.
template <int N>
LIMBS_INLINE void mont_sub_mod(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  unsigned long long d[N];
  unsigned char borrow = 0;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < N; ++i) borrow = _subborrow_u64(borrow, a[i], b[i], &d[i]);
  const uint64_t mask = uint64_t{0} - borrow;
  unsigned char carry = 0;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < N; ++i) {
    unsigned long long v;
    carry = _addcarry_u64(carry, d[i], M.m[i] & mask, &v);
    r[i] = v;
  }
#else
  if (limb_sub_n(r, a, b, N)) limb_add_n(r, r, M.m, N);
#endif
}

// Column i of a square, limbs j from `from` on: the cross products
// a[j] * a[i - j] (j < i - j) summed once and doubled, then the square of
// a[i/2] for an even column.
LIMBS_INLINE void mont_square_column(uint64_t& c0, uint64_t& c1, uint64_t& c2, const uint64_t* a, int from,
                                     int i) {
  uint64_t s0 = 0, s1 = 0, s2 = 0;
  LIMBS_UNROLL_COLUMNS
  for (int j = from; j < i - j; ++j) limb_mac_scheduled(s0, s1, s2, a[j], a[i - j]);
  s2 = (s2 << 1) | (s1 >> 63);
  s1 = (s1 << 1) | (s0 >> 63);
  s0 <<= 1;
  if (i % 2 == 0) limb_mac_scheduled(s0, s1, s2, a[i / 2], a[i / 2]);
  limb_add3(c0, c1, c2, s0, s1, s2);
}

// r := out + c R less m when that is at least m, for c 0 or 1 and the sum
// below 2m: the one conditional subtraction that ends a Montgomery product.
// On x86-64 without a branch: for a modulus near R the result exceeds m
// often enough that the branch is mispredicted. out + c R - m is
// non-negative exactly when c is set or the subtraction does not borrow.
// r may alias out.
template <int N>
LIMBS_INLINE void mont_final_subtract(uint64_t* r, const uint64_t* out, uint64_t c, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  unsigned long long d[N];
  unsigned char borrow = 0;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < N; ++i) borrow = _subborrow_u64(borrow, out[i], M.m[i], &d[i]);
  const uint64_t keep = uint64_t{0} - (borrow & (c ^ 1));
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < N; ++i) r[i] = (out[i] & keep) | (d[i] & ~keep);
#else
  if (c != 0 || limb_geq(out, M.m, N)) {
    limb_sub_n(r, out, M.m, N);
  } else {
    LIMBS_UNROLL
    for (int i = 0; i < N; ++i) r[i] = out[i];
  }
#endif
}

// r := a * b / R mod m for a, b < m, by product scanning with the reduction
// interleaved: the quotient limb q[i] makes column i vanish, columns
// N..2N-1 are the result, below 2m before the one conditional subtraction.
// The operand products and the quotient products go to separate
// accumulators joined once per column, so that the two carry chains can run
// side by side. r may alias a or b.
template <int N, bool Square>
LIMBS_INLINE void mont_product(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
  uint64_t q[N], out[N];
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  LIMBS_UNROLL_COLUMNS
  for (int i = 0; i < N; ++i) {
    uint64_t d0 = 0, d1 = 0, d2 = 0;
    if constexpr (Square) {
      mont_square_column(c0, c1, c2, a, 0, i);
    } else {
      LIMBS_UNROLL_COLUMNS
      for (int j = 0; j <= i; ++j) limb_mac_scheduled(c0, c1, c2, a[j], b[i - j]);
    }
    LIMBS_UNROLL_COLUMNS
    for (int j = 0; j < i; ++j) limb_mac_scheduled(d0, d1, d2, q[j], M.m[i - j]);
    limb_add3(c0, c1, c2, d0, d1, d2);
    q[i] = c0 * M.minv;
    limb_mac_scheduled(c0, c1, c2, q[i], M.m[0]);  // column i becomes zero
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  LIMBS_UNROLL_COLUMNS
  for (int i = N; i < 2 * N; ++i) {
    uint64_t d0 = 0, d1 = 0, d2 = 0;
    if constexpr (Square) {
      mont_square_column(c0, c1, c2, a, i - N + 1, i);
    } else {
      LIMBS_UNROLL_COLUMNS
      for (int j = i - N + 1; j < N; ++j) limb_mac_scheduled(c0, c1, c2, a[j], b[i - j]);
    }
    LIMBS_UNROLL_COLUMNS
    for (int j = i - N + 1; j < N; ++j) limb_mac_scheduled(d0, d1, d2, q[j], M.m[i - j]);
    limb_add3(c0, c1, c2, d0, d1, d2);
    out[i - N] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  mont_final_subtract<N>(r, out, c0, M);
}

// Which kernel mont_mul and mont_sqr run: the operand-scanning one of
// limbs_mulx.h where the processor has BMI2 and ADX (chosen once, before
// main), the product scanning of mont_product otherwise, and always in a
// build without assembly. Both give the same, fully reduced, results.
extern bool mont_mulx_kernel;
// Turns the mulx kernel on or off, for the tests that run both on one
// machine; it stays off where the processor lacks it. Returns whether it
// is now on.
bool mont_select_mulx(bool on);

// The Montgomery product and square for the sizes of LIMBS_MONT_SIZES:
// 1 .. 18, the engine's moduli up to 140 bytes, instantiated in
// limbs_montgomery.cpp; 32, the widest register, in limbs_montgomery_wide.cpp
// (apart, so that neither file takes long to compile).
template <int N>
void mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M);
template <int N>
void mont_sqr(uint64_t* r, const uint64_t* a, const MontModulus<N>& M);
// r := a * b / R mod m and s := x^2 / R mod m in one call, which overlaps
// the two where the kernel can (a ladder step's product and square are
// independent); any output may alias any input.
template <int N>
void mont_mul_sqr(uint64_t* r, const uint64_t* a, const uint64_t* b, uint64_t* s, const uint64_t* x,
                  const MontModulus<N>& M);

#define LIMBS_MONT_ENGINE_SIZES(X) \
  X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18)
#define LIMBS_MONT_WIDE_SIZES(X) X(32)
#define LIMBS_MONT_SIZES(X) LIMBS_MONT_ENGINE_SIZES(X) LIMBS_MONT_WIDE_SIZES(X)
#define LIMBS_MONT_EXTERN(N)                                                                 \
  extern template void mont_mul<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  extern template void mont_sqr<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);          \
  extern template void mont_mul_sqr<N>(uint64_t*, const uint64_t*, const uint64_t*, uint64_t*,   \
                                       const uint64_t*, const MontModulus<N>&);
LIMBS_MONT_SIZES(LIMBS_MONT_EXTERN)
#undef LIMBS_MONT_EXTERN

// Prepares M for the odd m > 1 (zero limbs at the top allowed). A caller
// that never converts a residue into its form (the prime test, which starts
// from the form of 1) may leave out R^2 mod m, which costs about a dozen
// squares.
template <int N>
inline void mont_init(MontModulus<N>& M, const uint64_t* m, bool with_r2 = true) {
  for (int i = 0; i < N; ++i) M.m[i] = m[i];
  M.minv = ~mont_inverse_64(m[0]) + 1;
  // R mod m: 2^(bits - 1) is below m (m is not a power of two), and
  // doubling it modulo m up to 2^(64N) takes at most 64N steps.
  int top = N - 1;
  while (top > 0 && m[top] == 0) --top;
  const int bits = 64 * top + 64 - __builtin_clzll(m[top]);
  for (int i = 0; i < N; ++i) M.one[i] = 0;
  M.one[(bits - 1) / 64] = uint64_t{1} << ((bits - 1) % 64);
  for (int i = bits - 1; i < 64 * N; ++i) mont_add_mod<N>(M.one, M.one, M.one, M);
  if (!with_r2) {
    for (int i = 0; i < N; ++i) M.r2[i] = 0;
    return;
  }
  // R^2 mod m as the form of 2^(64N): y = R * 2^t mod m starts at t = 1;
  // a Montgomery square doubles t and a doubling adds one, following the
  // bits of 64N from the top.
  uint64_t* y = M.r2;
  mont_add_mod<N>(y, M.one, M.one, M);
  const int target = 64 * N;
  for (int bit = 30 - __builtin_clz(static_cast<unsigned>(target)); bit >= 0; --bit) {
    mont_sqr<N>(y, y, M);
    if ((target >> bit) & 1) mont_add_mod<N>(y, y, y, M);
  }
}

// r := the form of the residue a < m; and back.
template <int N>
inline void mont_to(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
  mont_mul<N>(r, a, M.r2, M);
}

template <int N>
inline void mont_from(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
  uint64_t one[N] = {1};
  mont_mul<N>(r, a, one, M);
}
