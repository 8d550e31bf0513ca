// Moves between registers and the 64-bit limb arrays of the Montgomery
// routines. The machine is little-endian, so a limb is eight value bytes
// (or two 32-bit limbs) as they lie in the register.
#include <cstring>

#include "cryptolib/pubkey/montgomery.h"

void mont_load(uint64_t* v, int n, const bnum* x) {
  const int len = x->b[0];
  for (int i = 0; i < n; ++i) v[i] = 0;
  std::memcpy(v, x->b + 1, static_cast<size_t>(len));
}

void mont_load(uint64_t* v, int n, const wnum* x) {
  const int count = static_cast<int>(x->w[0] & 0xFFFF);
  for (int i = 0; i < n; ++i) v[i] = 0;
  std::memcpy(v, x->w + 1, sizeof(uint32_t) * static_cast<size_t>(count));
}

void mont_store(bnum* x, const uint64_t* v, int n) {
  std::memset(x, 0, sizeof *x);
  int len = 8 * n;
  if (len > 255) len = 255;
  std::memcpy(x->b + 1, v, static_cast<size_t>(len));
  while (len > 1 && x->b[len] == 0) --len;
  x->b[0] = static_cast<uint8_t>(len);
}

void mont_store(wnum* x, const uint64_t* v, int n) {
  std::memset(x, 0, sizeof *x);
  int count = 2 * n;
  if (count > 70) count = 70;
  std::memcpy(x->w + 1, v, sizeof(uint32_t) * static_cast<size_t>(count));
  while (count > 1 && x->w[count] == 0) --count;
  x->w[0] = static_cast<uint32_t>(count);
}
