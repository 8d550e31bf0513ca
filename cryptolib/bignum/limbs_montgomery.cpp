// The product-scanning Montgomery product and square of the engine's modulus sizes, each
// instantiated here once.
#include "cryptolib/bignum/limbs_montgomery_impl.h"

LIMBS_MONT_ENGINE_SIZES(LIMBS_MONT_SCAN_INSTANTIATE)
