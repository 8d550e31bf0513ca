// Internal to the public-key engine: Montgomery arithmetic modulo an odd
// m > 1 of N 64-bit limbs, R = 2^(64N), on plain limb arrays (least
// significant limb first). Every value is kept fully reduced, 0 <= a < m,
// so that results are exact residues and leave the arithmetic unchanged by
// the choice of representation. Included by the Montgomery exponentiation
// and Lucas ladder only; N is a template argument so that the products
// unroll completely.
#pragma once

#include <cstdint>
#include <cstring>

#include "cryptolib/machine/machine.h"

// The fuzz build keeps the product loops rolled: unrolled under the
// sanitizers these files take far longer to compile, and their speed there
// is of no account.
#if defined(ZARN_FUZZ_BUILD)
#define MONT_UNROLL
#else
#define MONT_UNROLL _Pragma("GCC unroll 8")
#endif

using mont_u64 = uint64_t;
using mont_u128 = unsigned __int128;

template <int N>
struct MontModulus {
  mont_u64 m[N];
  mont_u64 minv;     // -m^-1 mod 2^64
  mont_u64 one[N];   // R mod m: the form of 1
  mont_u64 r2[N];    // R^2 mod m: turns a residue into its form
};

// m^-1 mod 2^64 for odd m0 by Newton's iteration: m0 * m0 = 1 (mod 8), and
// each step doubles the number of correct low bits (3, 6, 12, 24, 48, 96).
inline mont_u64 mont_inverse_64(mont_u64 m0) {
  mont_u64 inv = m0;
  for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
  return inv;
}

template <int N>
inline bool mont_geq(const mont_u64* a, const mont_u64* b) {
  MONT_UNROLL
  for (int i = N - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

template <int N>
inline mont_u64 mont_add_n(mont_u64* r, const mont_u64* a, const mont_u64* b) {
  mont_u64 c = 0;
  MONT_UNROLL
  for (int i = 0; i < N; ++i) {
    const mont_u128 s = mont_u128{a[i]} + b[i] + c;
    r[i] = static_cast<mont_u64>(s);
    c = static_cast<mont_u64>(s >> 64);
  }
  return c;
}

template <int N>
inline mont_u64 mont_sub_n(mont_u64* r, const mont_u64* a, const mont_u64* b) {
  mont_u64 borrow = 0;
  MONT_UNROLL
  for (int i = 0; i < N; ++i) {
    const mont_u128 d = mont_u128{a[i]} - b[i] - borrow;
    r[i] = static_cast<mont_u64>(d);
    borrow = static_cast<mont_u64>(d >> 64) & 1;
  }
  return borrow;
}

// r := (a + b) mod m for a, b < m.
template <int N>
inline void mont_add_mod(mont_u64* r, const mont_u64* a, const mont_u64* b,
                         const MontModulus<N>& M) {
  const mont_u64 c = mont_add_n<N>(r, a, b);
  if (c || mont_geq<N>(r, M.m)) mont_sub_n<N>(r, r, M.m);
}

// r := (a - b) mod m for a, b < m.
template <int N>
inline void mont_sub_mod(mont_u64* r, const mont_u64* a, const mont_u64* b,
                         const MontModulus<N>& M) {
  if (mont_sub_n<N>(r, a, b)) mont_add_n<N>(r, r, M.m);
}

// c0:c1:c2 += a * b, a 192-bit column accumulator.
inline void mont_mac(mont_u64& c0, mont_u64& c1, mont_u64& c2, mont_u64 a, mont_u64 b) {
  const mont_u128 p = mont_u128{a} * b;
  const mont_u128 t = ((mont_u128{c1} << 64) | c0) + p;
  c2 += t < p;
  c0 = static_cast<mont_u64>(t);
  c1 = static_cast<mont_u64>(t >> 64);
}

// c := c + d on 192-bit accumulators.
inline void mont_add_column(mont_u64& c0, mont_u64& c1, mont_u64& c2, mont_u64 d0,
                            mont_u64 d1, mont_u64 d2) {
  const mont_u128 d = (mont_u128{d1} << 64) | d0;
  const mont_u128 t = ((mont_u128{c1} << 64) | c0) + d;
  c2 += d2 + (t < d);
  c0 = static_cast<mont_u64>(t);
  c1 = static_cast<mont_u64>(t >> 64);
}

// Column i of a square, limbs j from `from` on: the cross products
// a[j] * a[i - j] (j < i - j) summed once and doubled, then the square of
// a[i/2] for an even column.
template <int N>
inline void mont_square_column(mont_u64& c0, mont_u64& c1, mont_u64& c2, const mont_u64* a,
                               int from, int i) {
  mont_u64 s0 = 0, s1 = 0, s2 = 0;
  MONT_UNROLL
  for (int j = from; j < i - j; ++j) mont_mac(s0, s1, s2, a[j], a[i - j]);
  s2 = (s2 << 1) | (s1 >> 63);
  s1 = (s1 << 1) | (s0 >> 63);
  s0 <<= 1;
  if (i % 2 == 0) mont_mac(s0, s1, s2, a[i / 2], a[i / 2]);
  mont_add_column(c0, c1, c2, s0, s1, s2);
}

// r := a * b / R mod m for a, b < m, by product scanning with the reduction
// interleaved column by column (the FIPS method of Koc, Acar and Kaliski):
// the quotient limb q[i] makes column i vanish, columns N..2N-1 are the
// result, below 2m before the one conditional subtraction. The operand
// products and the quotient products go to separate accumulators joined
// once per column, so that the two carry chains can run side by side.
// r may alias a or b.
template <int N, bool Square>
inline void mont_product(mont_u64* r, const mont_u64* a, const mont_u64* b,
                         const MontModulus<N>& M) {
  mont_u64 q[N], out[N];
  mont_u64 c0 = 0, c1 = 0, c2 = 0;
  MONT_UNROLL
  for (int i = 0; i < N; ++i) {
    mont_u64 d0 = 0, d1 = 0, d2 = 0;
    if constexpr (Square) {
      mont_square_column<N>(c0, c1, c2, a, 0, i);
    } else {
      MONT_UNROLL
      for (int j = 0; j <= i; ++j) mont_mac(c0, c1, c2, a[j], b[i - j]);
    }
    MONT_UNROLL
    for (int j = 0; j < i; ++j) mont_mac(d0, d1, d2, q[j], M.m[i - j]);
    mont_add_column(c0, c1, c2, d0, d1, d2);
    q[i] = c0 * M.minv;
    mont_mac(c0, c1, c2, q[i], M.m[0]);  // column i becomes zero
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  MONT_UNROLL
  for (int i = N; i < 2 * N; ++i) {
    mont_u64 d0 = 0, d1 = 0, d2 = 0;
    if constexpr (Square) {
      mont_square_column<N>(c0, c1, c2, a, i - N + 1, i);
    } else {
      MONT_UNROLL
      for (int j = i - N + 1; j < N; ++j) mont_mac(c0, c1, c2, a[j], b[i - j]);
    }
    MONT_UNROLL
    for (int j = i - N + 1; j < N; ++j) mont_mac(d0, d1, d2, q[j], M.m[i - j]);
    mont_add_column(c0, c1, c2, d0, d1, d2);
    out[i - N] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
  if (c0 != 0 || mont_geq<N>(out, M.m)) {
    mont_sub_n<N>(r, out, M.m);
  } else {
    MONT_UNROLL
    for (int i = 0; i < N; ++i) r[i] = out[i];
  }
}

template <int N>
inline void mont_mul(mont_u64* r, const mont_u64* a, const mont_u64* b, const MontModulus<N>& M) {
  mont_product<N, false>(r, a, b, M);
}

template <int N>
inline void mont_sqr(mont_u64* r, const mont_u64* a, const MontModulus<N>& M) {
  mont_product<N, true>(r, a, a, M);
}

// Prepares M for the odd m > 1 whose top limb m[N-1] is non-zero.
template <int N>
inline void mont_init(MontModulus<N>& M, const mont_u64* m) {
  for (int i = 0; i < N; ++i) M.m[i] = m[i];
  M.minv = ~mont_inverse_64(m[0]) + 1;
  // R mod m: 2^(bits - 1) is below m (m is not a power of two), and
  // doubling it modulo m up to 2^(64N) takes at most 64 steps.
  const int bits = 64 * (N - 1) + 64 - __builtin_clzll(m[N - 1]);
  for (int i = 0; i < N; ++i) M.one[i] = 0;
  M.one[(bits - 1) / 64] = mont_u64{1} << ((bits - 1) % 64);
  for (int i = bits - 1; i < 64 * N; ++i) mont_add_mod<N>(M.one, M.one, M.one, M);
  // R^2 mod m as the form of 2^(64N): y = R * 2^t mod m starts at t = 1;
  // a Montgomery square doubles t and a doubling adds one, following the
  // bits of 64N from the top.
  mont_u64* y = M.r2;
  mont_add_mod<N>(y, M.one, M.one, M);
  const int target = 64 * N;
  for (int bit = 30 - __builtin_clz(static_cast<unsigned>(target)); bit >= 0; --bit) {
    mont_sqr<N>(y, y, M);
    if ((target >> bit) & 1) mont_add_mod<N>(y, y, y, M);
  }
}

// r := the form of the residue a < m; and back.
template <int N>
inline void mont_to(mont_u64* r, const mont_u64* a, const MontModulus<N>& M) {
  mont_mul<N>(r, a, M.r2, M);
}

template <int N>
inline void mont_from(mont_u64* r, const mont_u64* a, const MontModulus<N>& M) {
  mont_u64 one[N] = {1};
  mont_mul<N>(r, a, one, M);
}
