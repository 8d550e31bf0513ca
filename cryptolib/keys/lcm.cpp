// The least common multiple of byte-form registers.
#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"

// Divides the product by the gcd, so 4 and 6 give 24 / 2 = 12. The product stays in its own
// register until r receives the result.
void bn_lcm(bnum* r, const bnum* a, const bnum* b) {
  bnum* product = static_cast<bnum*>(bn_alloc(sizeof(bnum), keys_alloc_lcm));
  bnum* g = static_cast<bnum*>(bn_alloc(sizeof(bnum), keys_alloc_lcm));
  bn_mul(product, a, b);
  bn_gcd(g, a, b);
  if (bn_above_one(g)) {
    bn_div(r, product, g);
  } else {
    bn_copy(r, product);
  }
  for (bnum* x : {product, g}) {
    secure_wipe(x, sizeof *x);
    lib_free(x);
  }
}
