// Primality decisions of the prime search: the small-prime table lookup, the
// small-factor test, two strong probable-prime tests (Miller-Rabin) and the
// Lucas probable-prime test with Selfridge's parameters (method A of
// Baillie and Wagstaff).
//
// The exponentiations run on the limb layer's Montgomery arithmetic, whose
// residues are exact, so the decisions are those of any exact method; the product
// test is taken as what it decides: gcd(P, x) > 1 for a product P of small
// primes exactly when one of those primes divides x. Along an arithmetic
// progression the residues of the candidate modulo every small prime are
// stepped instead of recomputed (advance_to_prime), so that the composites
// with a small factor cost a few hundred 16-bit additions each.
#include <cstring>

#include "cryptolib/bignum/limbs.h"
#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// 255 value bytes are 32 limbs; n + 1 may need one more.
constexpr int max_limbs = 33;

struct Limbs {
  int n;  // limbs in use, at least 1; v[n..] are zero
  u64 v[max_limbs + 1];
};

void limbs_from_bn(Limbs& x, const bnum* b) {
  std::memset(&x, 0, sizeof x);
  const int len = b->b[0];
  for (int i = 0; i < len; ++i) x.v[i / 8] |= u64{b->b[1 + i]} << (8 * (i % 8));
  x.n = (len + 7) / 8;
  while (x.n > 1 && x.v[x.n - 1] == 0) --x.n;
  if (x.n < 1) x.n = 1;
}

void limbs_from_wn(Limbs& x, const wnum* w) {
  std::memset(&x, 0, sizeof x);
  const int count = static_cast<int>(w->w[0] & 0xFFFF);
  for (int i = 0; i < count && i < 2 * max_limbs; ++i) x.v[i / 2] |= u64{w->w[1 + i]} << (32 * (i % 2));
  x.n = (count + 1) / 2;
  while (x.n > 1 && x.v[x.n - 1] == 0) --x.n;
  if (x.n < 1) x.n = 1;
}

int limbs_bits(const Limbs& x) {
  const u64 top = x.v[x.n - 1];
  return top == 0 ? 0 : 64 * (x.n - 1) + 64 - __builtin_clzll(top);
}

bool limbs_bit(const Limbs& x, int i) { return (x.v[i / 64] >> (i % 64)) & 1; }

// The candidates, and everything derived from them, are the key's secrets
// once one of them is accepted: every working copy is wiped.
template <typename... T>
void wipe_all(T&... objects) {
  (secure_wipe(&objects, sizeof objects), ...);
}

// ---------------------------------------------------------------------------
// Residues modulo the small primes.
//
// The primes are grouped into products below 2^32, so that one pass of
// 32-bit digits with 64-bit remainders serves two to eight primes.

struct PrimeGroup {
  uint32_t product;
  int first, last;  // entries of small_primes
};
PrimeGroup prime_groups[500];
int prime_group_count = 0;

void build_prime_groups() {
  prime_group_count = 0;
  int i = 1;
  while (i <= 500) {
    PrimeGroup g{1, i, i - 1};
    while (i <= 500 && u64{g.product} * small_primes[i] <= 0xFFFFFFFFu) {
      g.product *= small_primes[i];
      g.last = i++;
    }
    prime_groups[prime_group_count++] = g;
  }
}

void ensure_tables() {
  if (tables_pending) build_prime_tables();
  if (prime_group_count == 0) build_prime_groups();
}

uint32_t mod_u32(const Limbs& x, uint32_t m) {
  u64 r = 0;
  for (int i = x.n - 1; i >= 0; --i) {
    r = ((r << 32) | (x.v[i] >> 32)) % m;
    r = ((r << 32) | (x.v[i] & 0xFFFFFFFFu)) % m;
  }
  return static_cast<uint32_t>(r);
}

// residue[i] := x mod small_primes[i], i = 1..500.
void small_residues(uint16_t residue[501], const Limbs& x) {
  for (int g = 0; g < prime_group_count; ++g) {
    const uint32_t r = mod_u32(x, prime_groups[g].product);
    for (int i = prime_groups[g].first; i <= prime_groups[g].last; ++i)
      residue[i] = static_cast<uint16_t>(r % small_primes[i]);
  }
}

// Whether one of the 500 small primes divides x (x above 3581).
bool has_small_factor(const Limbs& x) {
  for (int g = 0; g < prime_group_count; ++g) {
    const uint32_t r = mod_u32(x, prime_groups[g].product);
    for (int i = prime_groups[g].first; i <= prime_groups[g].last; ++i)
      if (r % small_primes[i] == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic modulo an odd m of N limbs, R = 2^(64N), beyond the
// limb layer's: negation, halving and small multiples.

template <int N>
void neg_mod(u64* r, const u64* a, const MontModulus<N>& M) {
  bool zero = true;
  for (int i = 0; i < N; ++i) zero = zero && a[i] == 0;
  if (zero) {
    std::memcpy(r, a, sizeof(u64) * N);
  } else {
    limb_sub_n(r, M.m, a, N);
  }
}

// r := a / 2 mod m.
template <int N>
void half_mod(u64* r, const u64* a, const MontModulus<N>& M) {
  u64 t[N];
  u64 top = 0;
  if (a[0] & 1) {
    top = limb_add_n(t, a, M.m, N);
  } else {
    std::memcpy(t, a, sizeof t);
  }
  for (int i = 0; i < N - 1; ++i) r[i] = (t[i] >> 1) | (t[i + 1] << 63);
  r[N - 1] = (t[N - 1] >> 1) | (top << 63);
}

// r := a * k mod m for a small k > 0 (double-and-add; a and r may alias).
template <int N>
void mul_small_mod(u64* r, const u64* a, unsigned k, const MontModulus<N>& M) {
  u64 base[N];
  std::memcpy(base, a, sizeof base);
  u64 acc[N];
  std::memcpy(acc, base, sizeof acc);
  for (int bit = 30 - __builtin_clz(k); bit >= 0; --bit) {
    mont_add_mod<N>(acc, acc, acc, M);
    if ((k >> bit) & 1) mont_add_mod<N>(acc, acc, base, M);
  }
  std::memcpy(r, acc, sizeof acc);
}

// ---------------------------------------------------------------------------
// The tests.

// One strong probable-prime test of the odd x = 2^s * d + 1 (s >= 1) to the
// small base b: b^d = 1 or b^(2^j d) = -1 for some j < s.
template <int N>
bool strong_test(const MontModulus<N>& M, const u64* minus_one, const Limbs& d, int s, unsigned b) {
  u64 y[N];
  mul_small_mod<N>(y, M.one, b, M);
  for (int i = limbs_bits(d) - 2; i >= 0; --i) {
    mont_sqr<N>(y, y, M);
    if (limbs_bit(d, i)) mul_small_mod<N>(y, y, b, M);
  }
  auto equal = [](const u64* a, const u64* c) { return std::memcmp(a, c, sizeof(u64) * N) == 0; };
  if (equal(y, M.one) || equal(y, minus_one)) return true;
  for (int j = 1; j < s; ++j) {
    mont_sqr<N>(y, y, M);
    if (equal(y, minus_one)) return true;
    if (equal(y, M.one)) return false;
  }
  return false;
}

// The two strong tests of probable_prime_test, bases from small_primes.
template <int N>
bool strong_tests(const Limbs& x) {
  MontModulus<N> M;
  mont_init<N>(M, x.v, false);
  u64 minus_one[N];  // the form of -1
  limb_sub_n(minus_one, M.m, M.one, N);
  // x - 1 = 2^s d with d odd, s >= 1.
  Limbs t = x;
  t.v[0] &= ~u64{1};
  int s = 1;
  while (!limbs_bit(t, s)) ++s;
  Limbs d;
  std::memset(&d, 0, sizeof d);
  const int words = s / 64, bits = s % 64;
  for (int i = 0; i + words < N; ++i) {
    const u64 lo = t.v[i + words] >> bits;
    const u64 hi = bits != 0 ? t.v[i + words + 1] << (64 - bits) : 0;
    d.v[i] = lo | hi;
  }
  d.n = N;
  while (d.n > 1 && d.v[d.n - 1] == 0) --d.n;
  // w = x - 1 when x = 1 (mod 4), else x + 1; a base must not divide w.
  const bool one_mod_four = (x.v[0] & 3) == 1;
  int entry = 1;
  for (int test = 0; test < 2; ++test) {
    show_progress(progress_strong);
    unsigned b;
    for (;;) {
      b = small_primes[entry++];
      uint32_t r = mod_u32(x, b);
      r = one_mod_four ? (r + b - 1) % b : (r + 1) % b;
      if (r != 0) break;
    }
    if (!strong_test<N>(M, minus_one, d, s, b)) {
      wipe_all(M, minus_one, t, d);
      return false;
    }
  }
  wipe_all(M, minus_one, t, d);
  return true;
}

// U_{n+1} of the Lucas sequence with P = 1, Q, D = 1 - 4Q, modulo n, by the
// doubling formulas U_2k = U_k V_k, V_2k = V_k^2 - 2 Q^k and the step
// U_(k+1) = (U_k + V_k)/2, V_(k+1) = (D U_k + V_k)/2 (P = 1).
template <int N>
bool lucas_zero(const Limbs& n, int q) {
  MontModulus<N> M;
  mont_init<N>(M, n.v, false);
  const int d = 1 - 4 * q;
  Limbs np1 = n;
  for (int i = 0; i <= np1.n; ++i)
    if (++np1.v[i] != 0) break;
  if (np1.v[np1.n] != 0) ++np1.n;
  const int bits = limbs_bits(np1);
  u64 u[N] = {}, v[N], qk[N], t[N], w[N];
  mont_add_mod<N>(v, M.one, M.one, M);
  std::memcpy(qk, M.one, sizeof qk);
  for (int i = bits - 1; i >= 0; --i) {
    const int left = i + 1;
    if (bits > 400 && left % 128 == 0) {
      con_printf("%4d\b\b\b\b", left);
      con_flush();
    }
    mont_mul<N>(u, u, v, M);
    mont_sqr<N>(v, v, M);
    mont_add_mod<N>(t, qk, qk, M);
    mont_sub_mod<N>(v, v, t, M);
    mont_sqr<N>(qk, qk, M);
    if (limbs_bit(np1, i)) {
      // w := D * U
      mul_small_mod<N>(w, u, static_cast<unsigned>(d < 0 ? -d : d), M);
      if (d < 0) neg_mod<N>(w, w, M);
      mont_add_mod<N>(t, u, v, M);
      half_mod<N>(u, t, M);
      mont_add_mod<N>(t, w, v, M);
      half_mod<N>(v, t, M);
      mul_small_mod<N>(qk, qk, static_cast<unsigned>(q < 0 ? -q : q), M);
      if (q < 0) neg_mod<N>(qk, qk, M);
    }
  }
  bool zero = true;
  for (int i = 0; i < N; ++i) zero = zero && u[i] == 0;
  wipe_all(M, np1, u, v, qk, t, w);
  return zero;
}

// A key's primes have at most 9 limbs (about 564 bits for the largest key),
// the test tables reach 10; each of those sizes has its own unrolled
// routines. Longer numbers, which only a direct caller can pass, run in the
// widest form: a modulus with zero limbs above it is still below R, so the
// Montgomery arithmetic and its decisions are unchanged, only slower.
constexpr int padded_limbs = 32;
#define PRIME_SEARCH_SIZES(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10)

bool run_strong_tests(const Limbs& x) {
  switch (x.n) {
#define CASE(k) \
  case k:       \
    return strong_tests<k>(x);
    PRIME_SEARCH_SIZES(CASE)
#undef CASE
  }
  return x.n <= padded_limbs && strong_tests<padded_limbs>(x);
}

bool run_lucas(const Limbs& n, int q) {
  switch (n.n) {
#define CASE(k) \
  case k:       \
    return lucas_zero<k>(n, q);
    PRIME_SEARCH_SIZES(CASE)
#undef CASE
  }
  return n.n <= padded_limbs && lucas_zero<padded_limbs>(n, q);
}

// The rest of probable_prime_test once no small prime divides x: the two
// strong tests, then the Lucas test, a candidate that only the Lucas test
// rejects being reported as a pseudoprime.
int strong_and_lucas(const bnum* x, const Limbs& xl, wnum* xw) {
  if (!run_strong_tests(xl)) return 0;
  show_progress(progress_lucas);
  wn_from_bn(xw, x);
  if (lucas_test(xw)) return 1;
  con_puts("\n pseudoprime ");
  print_number_hex(x);
  pause_for_key();
  return 0;
}

// probable_prime_test with the product test's answer already known (true:
// x has a small factor) or, for known = nullptr, computed here.
int probable_prime_known(const bnum* x, const bool* known_small_factor) {
  ensure_tables();
  wnum* reg[8];
  for (int i = 0; i < 8; ++i) reg[i] = static_cast<wnum*>(wn_alloc(sizeof(wnum), morvet_probable_registers + i));
  heap_check(morvet_probable_registers + 7);
  for (const bnum& product : prime_products) {
    const int limbs = (product.b[0] + 3) / 4;
    if (limbs < 1 || limbs > 72) lib_fatal(morvet_product_table_size);
  }
  Limbs xl;
  limbs_from_bn(xl, x);
  const bool small_factor = known_small_factor ? *known_small_factor : has_small_factor(xl);
  const int result = small_factor ? 0 : strong_and_lucas(x, xl, reg[0]);
  wipe_all(xl, *reg[0]);
  for (wnum* r : reg) lib_free(r);
  return result;
}

// The decisions of is_prime that need no probable-prime test: 0 or 1 for
// x <= 1, 2, 3, even x and x up to 3581 (by the small-prime table); -1 when
// x goes on to the probable-prime test.
int small_decision(bnum* x) {
  bn_normalize(x);
  const int len = x->b[0];
  if (len == 1 && x->b[1] <= 1) return 0;
  if (len == 1 && (x->b[1] == 2 || x->b[1] == 3)) return 1;
  if ((x->b[1] & 1) == 0) return 0;
  if (len <= 2) {
    show_progress('s');
    const unsigned value = x->b[1] | (len == 2 ? x->b[2] << 8 : 0);
    if (value <= 3581) {
      for (int i = 500; i >= 1; --i)
        if (small_primes[i] == value) return 1;
      return 0;
    }
  }
  return -1;
}

}  // namespace

int is_prime(bnum* x) {
  ensure_tables();
  const int small = small_decision(x);
  if (small >= 0) return small;
  show_progress(progress_candidate);
  return probable_prime_test(x);
}

int probable_prime_test(const bnum* x) { return probable_prime_known(x, nullptr); }

int16_t selfridge_q(const wnum* n) {
  wnum a;
  for (int magnitude = 5;; magnitude += 2) {
    if (magnitude > 249) lib_fatal(morvet_selfridge_none);
    const bool negative = (magnitude & 3) == 3;  // 5, -7, 9, -11, ...
    if (!negative) {
      int root = 1;
      while ((root + 2) * (root + 2) <= magnitude) root += 2;
      if (root * root == magnitude) continue;
    }
    wnum small;
    std::memset(&small, 0, sizeof small);
    small.w[0] = 1;
    small.w[1] = static_cast<uint32_t>(magnitude);
    if (negative) {
      wn_copy_all(&a, n);
      a.w[71] = 0;
      int flag = 0;
      wn_sub(&a, &small, flag);
    } else {
      a = small;
    }
    if (wn_jacobi(&a, n) == -1) {
      const int d = negative ? -magnitude : magnitude;
      return static_cast<int16_t>((1 - d) / 4);
    }
  }
}

int lucas_test(const wnum* n) {
  wnum* reg[9];
  for (int i = 0; i < 9; ++i) reg[i] = static_cast<wnum*>(wn_alloc(sizeof(wnum), morvet_lucas_registers + i));
  heap_check(morvet_lucas_registers + 8);
  if ((n->w[0] & 0xFFFF) == 1 && n->w[1] == 1) lib_fatal(morvet_lucas_of_one);
  if ((n->w[1] & 1) == 0) lib_fatal(morvet_lucas_of_even);
  const int16_t q = selfridge_q(n);
  if (q == 0) lib_fatal(morvet_selfridge_zero);
  Limbs nl;
  limbs_from_wn(nl, n);
  const bool pass = run_lucas(nl, q);
  wipe_all(nl);
  for (wnum* r : reg) lib_free(r);
  return pass ? 1 : 0;
}

void advance_to_prime(bnum* x, const bnum* step) {
  ensure_tables();
  uint16_t residue[501];
  uint16_t step_residue[501];
  bool sieving = false;
  for (;;) {
    int prime;
    if (!sieving && x->b[0] > 4) {
      // From here on x stays above 2^32: step the residues.
      Limbs xl, sl;
      limbs_from_bn(xl, x);
      limbs_from_bn(sl, step);
      small_residues(residue, xl);
      small_residues(step_residue, sl);
      wipe_all(xl, sl);
      sieving = true;
    }
    if (!sieving) {
      prime = is_prime(x);
    } else if ((x->b[1] & 1) == 0) {
      prime = 0;
    } else {
      show_progress(progress_candidate);
      bool small_factor = false;
      for (int i = 1; i <= 500; ++i) small_factor |= residue[i] == 0;
      prime = probable_prime_known(x, &small_factor);
    }
    if (prime) {
      wipe_all(residue, step_residue);
      return;
    }
    bn_add(x, step);
    if (sieving) {
      for (int i = 1; i <= 500; ++i) {
        const unsigned r = residue[i] + step_residue[i];
        residue[i] = static_cast<uint16_t>(r >= small_primes[i] ? r - small_primes[i] : r);
      }
    }
  }
}

void next_prime(bnum* x) {
  bnum step{};
  bn_set_u16(&step, 1);
  bn_add(x, &step);
  if ((x->b[1] & 1) == 0) bn_add(x, &step);
  bn_set_u16(&step, 2);
  // next_prime never returns x itself: the first candidate is x + 1 or x + 2.
  advance_to_prime(x, &step);
}
