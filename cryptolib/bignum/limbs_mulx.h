// The Montgomery product and square on processors with BMI2 and ADX: the
// operand rows of a product or square, then the reduction rows (separated
// operand scanning, Koc, Acar and Kaliski's SOS method), each row one pass
// of mulx with two carry chains in flight, adcx for the low halves and adox
// for the high halves, the use those instructions were made for.
//
// A row's steps are repeated by the assembler (.rept), so the same text
// serves every N; the rows themselves are a loop in C++, each starting its
// chains afresh. The product of N limbs lives in a 2N-limb array on the
// stack: the square then needs only its cross products once, about 1.5 N^2
// limb products against the product's 2 N^2.
//
// Only limbs_montgomery_select.cpp includes this, and runs it only while
// mont_mulx_kernel holds; the text assembles on any x86-64 build, the
// instructions run only where the processor has them.
#pragma once

#include "cryptolib/bignum/limbs.h"

#if LIMBS_X86_64_ASM

// Below these sizes the product-scanning kernel is the faster: a row's
// fixed cost outweighs its few steps. Two independent operations in one
// call hide that cost in each other's latency, and pay from fewer limbs on.
inline constexpr int mulx_min_limbs = 8;
inline constexpr int mulx_pair_min_limbs = 4;

// One step of a row at limb .Lmulx_j: lo := t[j] + the low half of
// src[j] * rdx + CF (the adcx chain) + `in` + OF (the adox chain), stored
// back; `out` := the high half, for the next step. Two steps alternate the
// high-half registers, so no step moves one.
#define LIMBS_MULX_STEP(src, in, out)                 \
  "mulx .Lmulx_j(%[" src "]), %[lo], %[" out "]\n\t" \
  "adcx .Lmulx_j(%[t]), %[lo]\n\t"                    \
  "adox %[" in "], %[lo]\n\t"                         \
  "movq %[lo], .Lmulx_j(%[t])\n\t"                    \
  ".set .Lmulx_j, .Lmulx_j + 8\n\t"

// The steps from .Lmulx_j to limb L - 1 of a row of L limbs whose previous
// high half is in hi; afterwards the last high half is in hi.
#define LIMBS_MULX_STEPS(src)                     \
  ".rept %c[pairs]\n\t"                           \
  LIMBS_MULX_STEP(src, "hi", "h2")                \
  LIMBS_MULX_STEP(src, "h2", "hi")                \
  ".endr\n\t"                                     \
  ".if %c[odd]\n\t"                               \
  LIMBS_MULX_STEP(src, "hi", "h2")                \
  "movq %[h2], %[hi]\n\t"                         \
  ".endif\n\t"

// t[0..L] := t[0..L-1] + a[0..L-1] * b, L >= 1, t[L] written (not read):
// the caller knows the sum fits L + 1 limbs.
template <int L>
LIMBS_INLINE void mulx_addmul_row(uint64_t* t, const uint64_t* a, uint64_t b) {
  uint64_t lo, hi, h2, zero;
  __asm__ volatile(
      "xorl %k[zero], %k[zero]\n\t"  // zero, and both chains clear
      "mulx (%[a]), %[lo], %[hi]\n\t"
      "adcx (%[t]), %[lo]\n\t"
      "movq %[lo], (%[t])\n\t"
      ".set .Lmulx_j, 8\n\t"
      LIMBS_MULX_STEPS("a")
      "adcx %[zero], %[hi]\n\t"
      "adox %[zero], %[hi]\n\t"
      "movq %[hi], %c[top](%[t])"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [h2] "=&r"(h2), [zero] "=&r"(zero)
      : [t] "r"(t), [a] "r"(a), "d"(b), [pairs] "i"((L - 1) / 2), [odd] "i"((L - 1) % 2),
        [top] "i"(8 * L)
      : "cc", "memory");
}

// One reduction row at t, N >= 2: q = t[0] * minv makes t[0] vanish, t[1..N]
// += the rest of q * m, with the carry limb c (0, 1 or 2) from the row
// below added at t[N]; c := the carry out of t[N], q := the next row's
// quotient. That comes from the new t[1] held in a register, so that the
// rows' chain of quotients never waits for a store to reach a load.
template <int N>
LIMBS_INLINE void mulx_redc_row(uint64_t* t, const uint64_t* m, uint64_t minv, uint64_t& q,
                                uint64_t& c) {
  uint64_t lo, hi, h2, next;
  __asm__ volatile(
      "xorl %k[lo], %k[lo]\n\t"  // both chains clear
      "mulx (%[m]), %[lo], %[hi]\n\t"
      "adcx (%[t]), %[lo]\n\t"  // zero, by the choice of q; only its carry counts
      "mulx 8(%[m]), %[lo], %[h2]\n\t"
      "adcx 8(%[t]), %[lo]\n\t"
      "adox %[hi], %[lo]\n\t"
      "movq %[lo], 8(%[t])\n\t"
      "movq %[lo], %[next]\n\t"
      "movq %[h2], %[hi]\n\t"
      ".set .Lmulx_j, 16\n\t"
      LIMBS_MULX_STEPS("m")
      "adcx %[c], %[hi]\n\t"
      "adox %c[top](%[t]), %[hi]\n\t"
      "movq %[hi], %c[top](%[t])\n\t"
      "movl $0, %k[c]\n\t"  // mov leaves the flags alone
      "adcx %[c], %[c]\n\t"
      "movl $0, %k[lo]\n\t"
      "adox %[lo], %[c]\n\t"
      "imulq %[minv], %[next]"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [h2] "=&r"(h2), [next] "=&r"(next), [c] "+&r"(c)
      : [t] "r"(t), [m] "r"(m), [minv] "r"(minv), "d"(q), [pairs] "i"((N - 2) / 2),
        [odd] "i"((N - 2) % 2), [top] "i"(8 * N)
      : "cc", "memory");
  q = next;
}

// t[0..2N-1] := 2 t + the squares a[j]^2 on the diagonal, for t the cross
// products of a (below B^(2N) / 2 in total, so nothing carries out).
template <int N>
LIMBS_INLINE void mulx_double_add_squares(uint64_t* t, const uint64_t* a) {
  uint64_t lo, hi, x0, x1;
  __asm__ volatile(
      "xorl %k[lo], %k[lo]\n\t"
      ".set .Lmulx_j, 0\n\t"
      ".rept %c[n]\n\t"
      "movq .Lmulx_j(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "movq 2*.Lmulx_j(%[t]), %[x0]\n\t"
      "movq 2*.Lmulx_j+8(%[t]), %[x1]\n\t"
      "adcx %[x0], %[x0]\n\t"
      "adox %[lo], %[x0]\n\t"
      "adcx %[x1], %[x1]\n\t"
      "adox %[hi], %[x1]\n\t"
      "movq %[x0], 2*.Lmulx_j(%[t])\n\t"
      "movq %[x1], 2*.Lmulx_j+8(%[t])\n\t"
      ".set .Lmulx_j, .Lmulx_j + 8\n\t"
      ".endr"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [x0] "=&r"(x0), [x1] "=&r"(x1)
      : [t] "r"(t), [a] "r"(a), [n] "i"(N)
      : "rdx", "cc", "memory");
}

// The cross products a[i] a[j], i < j, of row I and the rows above it,
// row I adding a[I] * a[I+1..N-1] at t[2I+1].
template <int N, int I>
LIMBS_INLINE void mulx_cross_rows(uint64_t* t, const uint64_t* a) {
  if constexpr (I < N - 1) {
    mulx_addmul_row<N - 1 - I>(t + 2 * I + 1, a + I + 1, a[I]);
    mulx_cross_rows<N, I + 1>(t, a);
  }
}

// r := t / R mod m, fully reduced, for t[0..2N-1] < m R; t is destroyed.
template <int N>
LIMBS_INLINE void mulx_redc(uint64_t* r, uint64_t* t, const MontModulus<N>& M) {
  uint64_t c = 0, q = t[0] * M.minv;
  for (int i = 0; i < N; ++i) mulx_redc_row<N>(t + i, M.m, M.minv, q, c);
  mont_final_subtract<N>(r, t + N, c, M);
}

// r := a * b / R mod m for a, b < m; r may alias a or b. N >= 2.
template <int N>
LIMBS_INLINE void mont_product_mulx(uint64_t* r, const uint64_t* a, const uint64_t* b,
                                    const MontModulus<N>& M) {
  uint64_t t[2 * N];
  for (int i = 0; i < N; ++i) t[i] = 0;
  for (int i = 0; i < N; ++i) mulx_addmul_row<N>(t + i, a, b[i]);
  mulx_redc<N>(r, t, M);
}

// r := a^2 / R mod m for a < m; r may alias a. N >= 2.
template <int N>
LIMBS_INLINE void mont_square_mulx(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
  uint64_t t[2 * N];
  t[0] = 0;
  for (int i = 1; i < N; ++i) t[i] = 0;  // row 0 adds into t[1..N-1]
  t[2 * N - 1] = 0;                      // no cross row reaches the top limb
  mulx_cross_rows<N, 0>(t, a);
  mulx_double_add_squares<N>(t, a);
  mulx_redc<N>(r, t, M);
}

// The rows of a product a * b into tp and of the square of x into ts,
// interleaved from row I on: the two are independent, so the processor
// runs one's rows in the latency of the other's.
template <int N, int I>
LIMBS_INLINE void mulx_dual_rows(uint64_t* tp, const uint64_t* a, const uint64_t* b, uint64_t* ts,
                                 const uint64_t* x) {
  if constexpr (I < N) {
    mulx_addmul_row<N>(tp + I, a, b[I]);
    if constexpr (I < N - 1) mulx_addmul_row<N - 1 - I>(ts + 2 * I + 1, x + I + 1, x[I]);
    mulx_dual_rows<N, I + 1>(tp, a, b, ts, x);
  }
}

// r := a * b / R mod m and s := x^2 / R mod m together, for a, b, x < m;
// the outputs may alias the inputs. N >= 2.
template <int N>
LIMBS_INLINE void mont_product_square_mulx(uint64_t* r, const uint64_t* a, const uint64_t* b,
                                           uint64_t* s, const uint64_t* x, const MontModulus<N>& M) {
  uint64_t tp[2 * N], ts[2 * N];
  for (int i = 0; i < N; ++i) tp[i] = 0;
  for (int i = 0; i < N; ++i) ts[i] = 0;
  ts[2 * N - 1] = 0;
  mulx_dual_rows<N, 0>(tp, a, b, ts, x);
  mulx_double_add_squares<N>(ts, x);
  uint64_t cp = 0, qp = tp[0] * M.minv, cs = 0, qs = ts[0] * M.minv;
  for (int i = 0; i < N; ++i) {
    mulx_redc_row<N>(tp + i, M.m, M.minv, qp, cp);
    mulx_redc_row<N>(ts + i, M.m, M.minv, qs, cs);
  }
  mont_final_subtract<N>(r, tp + N, cp, M);
  mont_final_subtract<N>(s, ts + N, cs, M);
}

#undef LIMBS_MULX_STEPS
#undef LIMBS_MULX_STEP

#endif  // LIMBS_X86_64_ASM
