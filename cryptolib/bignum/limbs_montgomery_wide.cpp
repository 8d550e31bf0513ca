// The product-scanning Montgomery product and square of the widest register (the prime
// search's), instantiated here once.
#include "cryptolib/bignum/limbs_montgomery_impl.h"

LIMBS_MONT_WIDE_SIZES(LIMBS_MONT_SCAN_INSTANTIATE)
