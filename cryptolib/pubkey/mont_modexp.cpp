// x^e modulo an odd m in Montgomery form, by the fixed 5-bit windows of the
// byte-form exponentiation: a table of the odd powers x, x^3, ..., x^31, one
// product per non-zero window, the squarings for a window's trailing zero
// bits moved after its product.
#include <array>
#include <utility>

#include "cryptolib/bignum/limbs.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/montgomery.h"
#include "cryptolib/pubkey/windows.h"

namespace {

// The five exponent bits at positions pos .. pos+4; bits above e_bits read
// as zero (the limb above the exponent is zero).
inline unsigned window_at(const uint64_t* e, int pos) {
  const int limb = pos / 64, shift = pos % 64;
  uint64_t v = e[limb] >> shift;
  if (shift + window_bits > 64) v |= e[limb + 1] << (64 - shift);
  return static_cast<unsigned>(v) & 31u;
}

template <int N>
void modexp_n(uint64_t* out, const uint64_t* x, const uint64_t* e, int e_bits, const uint64_t* m) {
  MontModulus<N> M;
  mont_init<N>(M, m);
  // table[k] holds the form of x^(2k+1) (k = 0 .. 15).
  uint64_t table[odd_power_count][N], S[N], R[N];
  mont_to<N>(table[0], x, M);
  mont_sqr<N>(S, table[0], M);
  for (int k = 1; k < odd_power_count; ++k) mont_mul<N>(table[k], table[k - 1], S, M);

  walk_windows(
      e_bits, [&](int pos) { return window_at(e, pos); },
      [&](int k) {
        for (int i = 0; i < N; ++i) R[i] = table[k - 1][i];
      },
      [&] { mont_sqr<N>(R, R, M); }, [&](int k) { mont_mul<N>(R, R, table[k - 1], M); });
  mont_from<N>(out, R, M);
  secure_wipe(&M, sizeof M);  // m is a secret prime in the private operation
  secure_wipe(table, sizeof table);
  secure_wipe(S, sizeof S);
  secure_wipe(R, sizeof R);
}

using ModexpRoutine = void (*)(uint64_t*, const uint64_t*, const uint64_t*, int, const uint64_t*);

template <int... I>
constexpr std::array<ModexpRoutine, sizeof...(I)> modexp_routines(std::integer_sequence<int, I...>) {
  return {&modexp_n<I + 1>...};
}

constexpr auto modexp_by_limbs = modexp_routines(std::make_integer_sequence<int, mont_max_limbs>());

}  // namespace

void mont_modexp(uint64_t* out, const uint64_t* x, const uint64_t* e, int e_bits,
                 const uint64_t* m, int n) {
  modexp_by_limbs[static_cast<size_t>(n - 1)](out, x, e, e_bits, m);
}
