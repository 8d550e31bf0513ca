// Out-of-line helpers of the byte-form routines: byte fills and copies, and
// the dispatch of limb products to their unrolled column routines.
#include <array>
#include <utility>

#include "cryptolib/bignum/byte_limbs.h"

void bl_zero(void* p, size_t n) { std::memset(p, 0, n); }
void bl_copy(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }

namespace {
using bl_mul_routine = void (*)(uint8_t*, const bl_u64*, const bl_u64*);

template <int NA, int NB>
void bl_mul_fixed(uint8_t* r, const bl_u64* a, const bl_u64* b) {
  bl_mul_columns<NA, NB>(r, a, b);
}

// bl_mul_table[na-1][nb-1] multiplies na by nb limbs.
template <size_t... I>
constexpr std::array<bl_mul_routine, sizeof...(I)> bl_mul_table_of(std::index_sequence<I...>) {
  return {&bl_mul_fixed<int(I / bl_unrolled_limbs) + 1, int(I % bl_unrolled_limbs) + 1>...};
}
constexpr auto bl_mul_table = bl_mul_table_of(std::make_index_sequence<bl_unrolled_limbs * bl_unrolled_limbs>{});

// Square shapes up to 16 limbs (moduli up to 128 bytes, and the Barrett
// quotient estimate one limb longer) are unrolled as well:
// bl_mul_square_table[n - bl_unrolled_limbs - 1] multiplies n by n limbs.
constexpr int bl_square_limbs = 17;
template <size_t... I>
constexpr std::array<bl_mul_routine, sizeof...(I)> bl_mul_square_table_of(std::index_sequence<I...>) {
  return {&bl_mul_fixed<int(I) + bl_unrolled_limbs + 1, int(I) + bl_unrolled_limbs + 1>...};
}
constexpr auto bl_mul_square_table =
    bl_mul_square_table_of(std::make_index_sequence<bl_square_limbs - bl_unrolled_limbs>{});
}  // namespace

void bl_mul(uint8_t* r, const bl_u64* a, int na, const bl_u64* b, int nb) {
  if (na <= bl_unrolled_limbs && nb <= bl_unrolled_limbs) {
    bl_mul_table[size_t((na - 1) * bl_unrolled_limbs + (nb - 1))](r, a, b);
  } else if (na == nb && na <= bl_square_limbs) {
    bl_mul_square_table[size_t(na - bl_unrolled_limbs - 1)](r, a, b);
  } else {
    bl_u64 p[2 * bl_max_limbs];
    bl_mul_rows(p, a, na, b, nb);
    bl_store(r, p, 8 * (na + nb));
  }
}
