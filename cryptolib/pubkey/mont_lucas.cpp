// The Lucas function V_e(P, 1) modulo an odd m in Montgomery form, and
// modulo 2^64.
//
// The ladder keeps (A, B) = (V_k, V_(k+1)) and takes each further bit of e
// through V_2k = V_k^2 - 2, V_(2k+1) = V_k V_(k+1) - P and
// V_(2k+2) = V_(k+1)^2 - 2: one product and one square per bit, whichever
// the bit. Subtracting the forms of 2 and of P keeps every value a residue
// below m, so the result is V_e(P) mod m itself.
#include <array>
#include <utility>

#include "cryptolib/bignum/limbs.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/montgomery.h"

namespace {

inline bool exponent_bit(const uint64_t* e, int i) { return (e[i / 64] >> (i % 64)) & 1; }

// r := a * R mod m, the form of a < m, by one division of a * 2^(64N) by m
// (Knuth's Algorithm D on m shifted until its top bit is set): cheaper than
// the dozen squares that R^2 mod m would take, for a routine that converts
// a single residue. m[N-1] != 0.
template <int N>
void form_by_division(uint64_t* r, const uint64_t* a, const uint64_t* m) {
  const int s = __builtin_clzll(m[N - 1]);
  if constexpr (N == 1) {
    const limb_u128 num = static_cast<limb_u128>(a[0]) << 64;
    r[0] = static_cast<uint64_t>(num % m[0]);
  } else {
    uint64_t d[N], u[2 * N];
    // u = a * 2^s * B^N, its top digit apart; d = m * 2^s.
    for (int i = 0; i < N; ++i) {
      d[i] = (m[i] << s) | (s && i > 0 ? m[i - 1] >> (64 - s) : 0);
      u[i] = 0;
      u[N + i] = (a[i] << s) | (s && i > 0 ? a[i - 1] >> (64 - s) : 0);
    }
    const uint64_t top = s ? a[N - 1] >> (64 - s) : 0;
    // a < m, so the dividend's top N digits are below d, as the division asks.
    limb_divrem(nullptr, u, 2 * N, top, d, N, limb_reciprocal_3by2(d[N - 1], d[N - 2]));
    // The remainder is 2^s (a R mod m): shift it back.
    for (int i = 0; i < N; ++i) r[i] = (u[i] >> s) | (s && i + 1 < N ? u[i + 1] << (64 - s) : 0);
    secure_wipe(u, sizeof u);
    secure_wipe(d, sizeof d);
  }
}

template <int N>
void lucas_n(uint64_t* out, const uint64_t* P, const uint64_t* e, int e_bits, const uint64_t* m) {
  MontModulus<N> M;
  mont_init<N>(M, m, false);  // the one residue converted takes a division
  uint64_t p[N], two[N], V[2][N], t[N], u[N];
  uint64_t* A = V[0];
  uint64_t* B = V[1];
  form_by_division<N>(p, P, m);
  mont_add_mod<N>(two, M.one, M.one, M);
  // The top bit of e: (V_1, V_2) = (P, P^2 - 2).
  for (int i = 0; i < N; ++i) A[i] = p[i];
  mont_sqr<N>(t, p, M);
  mont_sub_mod<N>(B, t, two, M);
  // The product and the square of a step are independent: one call
  // overlaps them. The bit picks the one squared, V[bit], and the one
  // formed from the product, V[1 - bit], by index rather than by a branch
  // that a random exponent would mispredict every other step.
  for (int i = e_bits - 2; i >= 1; --i) {
    const int bit = exponent_bit(e, i);
    mont_mul_sqr<N>(t, A, B, u, V[bit], M);
    mont_sub_mod<N>(V[1 - bit], t, p, M);
    mont_sub_mod<N>(V[bit], u, two, M);
  }
  // The last bit needs only V_e: its product or its square, not both.
  if (e_bits >= 2) {
    if (exponent_bit(e, 0)) {
      mont_mul<N>(t, A, B, M);
      mont_sub_mod<N>(A, t, p, M);
    } else {
      mont_sqr<N>(t, A, M);
      mont_sub_mod<N>(A, t, two, M);
    }
  }
  mont_from<N>(out, A, M);
  secure_wipe(&M, sizeof M);  // m is a secret prime in the private operation
  secure_wipe(p, sizeof p);
  secure_wipe(V, sizeof V);
  secure_wipe(t, sizeof t);
  secure_wipe(u, sizeof u);
}

using LucasRoutine = void (*)(uint64_t*, const uint64_t*, const uint64_t*, int, const uint64_t*);

template <int... I>
constexpr std::array<LucasRoutine, sizeof...(I)> lucas_routines(std::integer_sequence<int, I...>) {
  return {&lucas_n<I + 1>...};
}

constexpr auto lucas_by_limbs = lucas_routines(std::make_integer_sequence<int, mont_max_limbs>());

}  // namespace

void mont_lucas_v(uint64_t* out, const uint64_t* P, const uint64_t* e, int e_bits,
                  const uint64_t* m, int n) {
  lucas_by_limbs[static_cast<size_t>(n - 1)](out, P, e, e_bits, m);
}

namespace {

// V_e(P) mod 2^64.
uint64_t lucas_v_u64(uint64_t P, const uint64_t* e, int e_bits) {
  uint64_t A = P, B = P * P - 2;
  for (int i = e_bits - 2; i >= 0; --i) {
    const uint64_t t = A * B - P;
    if (exponent_bit(e, i)) {
      A = t;
      B = B * B - 2;
    } else {
      B = t;
      A = A * A - 2;
    }
  }
  return A;
}

}  // namespace

void mont_lucas_v_2t(uint64_t* out, const uint64_t* Pm, uint64_t p_low, const uint64_t* e,
                     int e_bits, const uint64_t* m, int n, int t) {
  mont_lucas_v(out, Pm, e, e_bits, m, n);
  out[n] = 0;
  if (t == 0) return;
  const uint64_t mask = (uint64_t{1} << t) - 1;
  uint64_t h = lucas_v_u64(p_low, e, e_bits) - out[0];
  h = (h * mont_inverse_64(m[0])) & mask;
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const limb_u128 s = static_cast<limb_u128>(m[i]) * h + out[i] + carry;
    out[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  out[n] = carry;
}
