// The fixed sizes of the limb layer, each instantiated here once: the product
// shapes that the byte and word forms dispatch to, the word form's squares,
// and the Montgomery product and square of every modulus size.
#include <array>
#include <utility>

#include "cryptolib/bignum/limbs.h"

// Short copy loops stay scalar: vectorised, the wide loads of limbs just
// stored one by one cannot be forwarded from the store buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

template <int NA, int NB>
void limb_mul_shape(uint8_t* r, const uint64_t* a, const uint64_t* b) {
  limb_mul_columns(r, a, NA, b, NB);
}

namespace {

using mul_routine = void (*)(uint8_t*, const uint64_t*, const uint64_t*);
using sqr_routine = void (*)(uint64_t*, const uint64_t*);

template <int N>
void sqr_shape(uint64_t* out, const uint64_t* a) {
  limb_sqr_columns(out, a, N);
}

// small_table[(na-1) * limb_fixed_small + nb-1] multiplies na by nb limbs.
template <size_t... I>
constexpr std::array<mul_routine, sizeof...(I)> small_table_of(std::index_sequence<I...>) {
  return {&limb_mul_shape<int(I / limb_fixed_small) + 1, int(I % limb_fixed_small) + 1>...};
}
constexpr auto small_table = small_table_of(std::make_index_sequence<limb_fixed_small * limb_fixed_small>{});

// square_table[n - limb_fixed_small - 1] multiplies n by n limbs.
template <size_t... I>
constexpr std::array<mul_routine, sizeof...(I)> square_table_of(std::index_sequence<I...>) {
  return {&limb_mul_shape<int(I) + limb_fixed_small + 1, int(I) + limb_fixed_small + 1>...};
}
constexpr auto square_table = square_table_of(std::make_index_sequence<limb_fixed_square - limb_fixed_small>{});

// sqr_table[n - limb_sqr_fixed_from] squares n limbs.
template <size_t... I>
constexpr std::array<sqr_routine, sizeof...(I)> sqr_table_of(std::index_sequence<I...>) {
  return {&sqr_shape<int(I) + limb_sqr_fixed_from>...};
}
constexpr auto sqr_table = sqr_table_of(std::make_index_sequence<limb_fixed_square - limb_sqr_fixed_from + 1>{});

}  // namespace

bool limb_mul_fixed(uint8_t* r, const uint64_t* a, int na, const uint64_t* b, int nb) {
  if (na <= limb_fixed_small && nb <= limb_fixed_small) {
    small_table[size_t((na - 1) * limb_fixed_small + (nb - 1))](r, a, b);
  } else if (na == nb && na <= limb_fixed_square) {
    square_table[size_t(na - limb_fixed_small - 1)](r, a, b);
  } else if (na == 8 && nb == 16) {
    limb_mul_shape<8, 16>(r, a, b);
  } else if (na == 16 && nb == 8) {
    limb_mul_shape<16, 8>(r, a, b);
  } else {
    return false;
  }
  return true;
}

void limb_mul(uint8_t* r, const uint64_t* a, int na, const uint64_t* b, int nb) {
  if (!limb_mul_fixed(r, a, na, b, nb)) limb_mul_columns(r, a, na, b, nb);
}

bool limb_sqr_fixed(uint64_t* out, const uint64_t* a, int n) {
  if (n < limb_sqr_fixed_from || n > limb_fixed_square) return false;
  sqr_table[size_t(n - limb_sqr_fixed_from)](out, a);
  return true;
}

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
LIMBS_MONT_SIZES(LIMBS_MONT_INSTANTIATE)

// The shapes that the byte form's fixed products call by name.
template void limb_mul_shape<4, 4>(uint8_t*, const uint64_t*, const uint64_t*);
template void limb_mul_shape<4, 8>(uint8_t*, const uint64_t*, const uint64_t*);
template void limb_mul_shape<5, 5>(uint8_t*, const uint64_t*, const uint64_t*);
