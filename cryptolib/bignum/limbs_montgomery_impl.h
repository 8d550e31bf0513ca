// The product-scanning Montgomery product and square for the sizes of
// LIMBS_MONT_SIZES, instantiated in limbs_montgomery.cpp and
// limbs_montgomery_wide.cpp (apart, so that neither takes long to compile),
// and called from the routines of limbs.h in limbs_montgomery_select.cpp.
#pragma once

#include "cryptolib/bignum/limbs.h"

// Short copy loops stay scalar: vectorised, the wide loads of limbs just
// stored one by one cannot be forwarded from the store buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

// The product-scanning kernels, each size compiled once, in the file that
// instantiates it; limbs_montgomery_select.cpp calls them.
template <int N>
void mont_mul_scan(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
  mont_product<N, false>(r, a, b, M);
}

template <int N>
void mont_sqr_scan(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
  mont_product<N, true>(r, a, a, M);
}

#define LIMBS_MONT_SCAN_EXTERN(N)                                                                      \
  extern template void mont_mul_scan<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  extern template void mont_sqr_scan<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);
LIMBS_MONT_SIZES(LIMBS_MONT_SCAN_EXTERN)
#undef LIMBS_MONT_SCAN_EXTERN

#define LIMBS_MONT_SCAN_INSTANTIATE(N)                                                                \
  template void mont_mul_scan<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  template void mont_sqr_scan<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);
