// The definitions behind the Montgomery product and square that limbs.h
// declares for the sizes of LIMBS_MONT_SIZES, for the two files that
// instantiate them (limbs_montgomery.cpp, limbs_montgomery_wide.cpp; apart so
// that neither takes long to compile). Included by those files only.
#pragma once

#include "cryptolib/bignum/limbs.h"

// Short copy loops stay scalar: vectorised, the wide loads of limbs just
// stored one by one cannot be forwarded from the store buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

template <int N>
void mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
  mont_product<N, false>(r, a, b, M);
}

template <int N>
void mont_sqr(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
  mont_product<N, true>(r, a, a, M);
}

#define LIMBS_MONT_INSTANTIATE(N)                                                                  \
  template void mont_mul<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  template void mont_sqr<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);
