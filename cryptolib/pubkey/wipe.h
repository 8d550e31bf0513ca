// Internal to the public-key engine: wiping the work registers that held
// secret values. Every register keeps its zero tail, so only the length
// and value bytes (and the word that may carry a final carry) can hold
// anything; wiping them alone keeps the wipe cost out of the hot paths.
#pragma once

#include <algorithm>
#include <cstddef>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/machine/machine.h"

inline void wipe_value(bnum* x) {
  secure_wipe(x, std::min<size_t>(sizeof(bnum), size_t{x->b[0]} + 8));
  x->b[255] = 0;
}

inline void wipe_value(wnum* x) {
  const size_t words = std::min<size_t>(72, size_t{x->w[0] & 0xFFFF} + 2);
  secure_wipe(x, words * sizeof(uint32_t));
  x->w[71] = 0;
}
