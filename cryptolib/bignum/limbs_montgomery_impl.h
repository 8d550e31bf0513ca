// The definitions behind the Montgomery product and square that limbs.h
// declares for the sizes of LIMBS_MONT_SIZES, for the two files that
// instantiate them (limbs_montgomery.cpp, limbs_montgomery_wide.cpp; apart so
// that neither takes long to compile). Included by those files only.
#pragma once

#include "cryptolib/bignum/limbs.h"
#include "cryptolib/bignum/limbs_mulx.h"

// Short copy loops stay scalar: vectorised, the wide loads of limbs just
// stored one by one cannot be forwarded from the store buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

// Out of line even here, so that mont_mul_sqr's fallback calls them rather
// than compiling their bodies once more.
template <int N>
[[gnu::noinline]] void mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  if constexpr (N >= mulx_min_limbs) {
    if (mont_mulx_kernel) return mont_product_mulx<N>(r, a, b, M);
  }
#endif
  mont_product<N, false>(r, a, b, M);
}

template <int N>
[[gnu::noinline]] void mont_sqr(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  if constexpr (N >= mulx_min_limbs) {
    if (mont_mulx_kernel) return mont_square_mulx<N>(r, a, M);
  }
#endif
  mont_product<N, true>(r, a, a, M);
}

template <int N>
void mont_mul_sqr(uint64_t* r, const uint64_t* a, const uint64_t* b, uint64_t* s, const uint64_t* x,
                  const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  if constexpr (N >= mulx_pair_min_limbs) {
    if (mont_mulx_kernel) return mont_product_square_mulx<N>(r, a, b, s, x, M);
  }
#endif
  uint64_t p[N];
  mont_mul<N>(p, a, b, M);
  mont_sqr<N>(s, x, M);
  for (int i = 0; i < N; ++i) r[i] = p[i];
}

#define LIMBS_MONT_INSTANTIATE(N)                                                                  \
  template void mont_mul<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  template void mont_sqr<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);                  \
  template void mont_mul_sqr<N>(uint64_t*, const uint64_t*, const uint64_t*, uint64_t*,          \
                                const uint64_t*, const MontModulus<N>&);
