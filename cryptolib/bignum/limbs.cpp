// The out-of-line general product of the limb layer, with its larger fixed
// shapes each instantiated here once.
#include <array>
#include <utility>

#include "cryptolib/bignum/limbs.h"

// Short copy loops stay scalar: vectorised, the wide loads of limbs just
// stored one by one cannot be forwarded from the store buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")
#endif

namespace {

using mul_routine = void (*)(uint8_t*, const uint64_t*, const uint64_t*);

template <int NA, int NB>
void mul_shape(uint8_t* r, const uint64_t* a, const uint64_t* b) {
  limb_mul_columns(r, a, NA, b, NB);
}

// Squares of 9 .. 18 limbs: square_shapes[n - 9] multiplies n by n limbs.
constexpr int square_from = 9, square_to = 18;
template <size_t... I>
constexpr std::array<mul_routine, sizeof...(I)> square_shapes_of(std::index_sequence<I...>) {
  return {&mul_shape<int(I) + square_from, int(I) + square_from>...};
}
constexpr auto square_shapes = square_shapes_of(std::make_index_sequence<square_to - square_from + 1>{});

}  // namespace

void limb_mul(uint8_t* r, const uint64_t* a, int na, const uint64_t* b, int nb) {
  if (na == nb && na >= square_from && na <= square_to) {
    square_shapes[size_t(na - square_from)](r, a, b);
  } else if (na == 8 && nb == 16) {
    mul_shape<8, 16>(r, a, b);
  } else if (na == 16 && nb == 8) {
    mul_shape<16, 8>(r, a, b);
  } else {
    limb_mul_columns(r, a, na, b, nb);
  }
}
