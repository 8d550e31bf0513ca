/*
 * Draws the random numbers of the prime search and computes the sizes of its smaller primes. The
 * bytes come from the shared seed pool, which a draw uses up, so the order of draws decides the
 * numbers. A pool shorter than the request is left as it is, and the runtime generator supplies
 * all the bytes.
 */
#include <cstring>

#include "keygen/prime_search.h"

bnum seed_pool = {{1}};

void random_number(bnum* x, int bits) {
  const int len = (bits + 7) / 8;
  const int r = bits % 8 == 0 ? 8 : bits % 8;
  std::memset(x, 0, sizeof *x);
  x->b[0] = static_cast<uint8_t>(len);
  if (seed_pool.b[0] >= len) {
    std::memcpy(x->b + 1, seed_pool.b + 1, static_cast<size_t>(len));
    bn_shift_bytes(&seed_pool, -len);
  } else {
    // The top 8 of the generator's 15 bits.
    for (int i = 1; i <= len; ++i) x->b[i] = static_cast<uint8_t>(runtime_random() * 256 / 32768);
  }
  // For bits = 12, len is 2 and r is 4: the mask 0x0F clears what lies above the size and 0x08
  // sets the top bit, so the size is exact.
  x->b[len] &= static_cast<uint8_t>((1u << r) - 1);
  x->b[len] |= static_cast<uint8_t>(1u << (r - 1));
}

void set_second_bit(bnum* x) {
  const int len = x->b[0];
  const uint8_t top = x->b[len];
  if (top == 1) {
    if (len > 1) x->b[len - 1] |= 0x80;
  } else {
    // For top = 0x08, clz gives 28 and the shift is 5, which sets 0x04.
    x->b[len] |= static_cast<uint8_t>(0x80u >> (__builtin_clz(top) - 24 + 1));
  }
}

// The bit length of b plus one is taken off: 100 has 7 bits and gives 92. Results below 4, and b
// <= 0, give 3.
int reduced_size(int b) {
  int length = 0;
  for (unsigned v = b > 0 ? static_cast<unsigned>(b) : 0; v != 0; v >>= 1) ++length;
  const int r = b - length - 1;
  return r >= 4 ? r : 3;
}
