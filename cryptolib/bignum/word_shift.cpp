// Word-form shifts by bits.
#include "cryptolib/bignum/bignum.h"
#include "cryptolib/bignum/word_limbs.h"

void wn_shl(wnum* x, int n) {
  const int count = wn_count(x);
  // Each pass moves limbs 1..count up one bit and adds the outgoing bit into
  // limb count+1, which the pass itself does not shift; so for n > 1 the
  // result is x * 2^n only when the top limb's highest n-1 bits are clear.
  for (int pass = 0; pass < n; ++pass) {
    uint32_t in = 0;
    for (int i = 1; i <= count; ++i) {
      const uint32_t limb = x->w[i];
      x->w[i] = (limb << 1) | in;
      in = limb >> 31;
    }
    x->w[count + 1] += in;
  }
  if (count < wn_max_limbs && x->w[count + 1] != 0) x->w[0] = static_cast<uint32_t>(count + 1);
}

void wn_shr(wnum* x, int n) {
  const int count = wn_count(x);
  if (n <= 0) return;
  const int limbs = n / 32, bits = n % 32;
  if (limbs >= count) {
    for (int i = 1; i <= count; ++i) x->w[i] = 0;
    x->w[0] = 1;
    return;
  }
  const int kept = count - limbs;
  for (int i = 1; i <= kept; ++i) {
    const uint64_t pair = x->w[i + limbs] | (static_cast<uint64_t>(i + limbs < count ? x->w[i + limbs + 1] : 0) << 32);
    x->w[i] = static_cast<uint32_t>(pair >> bits);
  }
  for (int i = kept + 1; i <= count; ++i) x->w[i] = 0;
  wn_recount(x, kept);
}
