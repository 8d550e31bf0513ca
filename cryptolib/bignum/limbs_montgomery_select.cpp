// The Montgomery routines of limbs.h for every size of LIMBS_MONT_SIZES:
// the mulx kernel of limbs_mulx.h, compiled here, where mont_mulx_kernel
// holds and the size pays for it; the product-scanning one, compiled once
// in limbs_montgomery*.cpp, otherwise.
#include "cryptolib/bignum/limbs.h"
#include "cryptolib/bignum/limbs_montgomery_impl.h"
#include "cryptolib/bignum/limbs_mulx.h"

template <int N>
void mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  if constexpr (N >= mulx_min_limbs) {
    if (mont_mulx_kernel) return mont_product_mulx<N>(r, a, b, M);
  }
#endif
  mont_mul_scan<N>(r, a, b, M);
}

template <int N>
void mont_sqr(uint64_t* r, const uint64_t* a, const MontModulus<N>& M) {
#if LIMBS_X86_64_ASM
  if constexpr (N >= mulx_min_limbs) {
    if (mont_mulx_kernel) return mont_square_mulx<N>(r, a, M);
  }
#endif
  mont_sqr_scan<N>(r, a, M);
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
  mont_mul_scan<N>(p, a, b, M);
  mont_sqr_scan<N>(s, x, M);
  for (int i = 0; i < N; ++i) r[i] = p[i];
}

#define LIMBS_MONT_INSTANTIATE(N)                                                                  \
  template void mont_mul<N>(uint64_t*, const uint64_t*, const uint64_t*, const MontModulus<N>&); \
  template void mont_sqr<N>(uint64_t*, const uint64_t*, const MontModulus<N>&);                  \
  template void mont_mul_sqr<N>(uint64_t*, const uint64_t*, const uint64_t*, uint64_t*,          \
                                const uint64_t*, const MontModulus<N>&);
LIMBS_MONT_SIZES(LIMBS_MONT_INSTANTIATE)
#undef LIMBS_MONT_INSTANTIATE
