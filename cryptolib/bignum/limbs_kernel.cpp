// The choice between the Montgomery kernels, made once from the processor's
// features.
#include "cryptolib/bignum/limbs.h"

#include "cryptolib/machine/machine.h"

namespace {

bool processor_has_mulx() {
#if LIMBS_X86_64_ASM
  return cpu_has_mulx_adx();
#else
  return false;
#endif
}

}  // namespace

bool mont_mulx_kernel = processor_has_mulx();

bool mont_select_mulx(bool on) {
  mont_mulx_kernel = on && processor_has_mulx();
  return mont_mulx_kernel;
}
