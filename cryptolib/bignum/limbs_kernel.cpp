// The choice between the Montgomery kernels, made once from the processor's
// features.
#include "cryptolib/bignum/limbs.h"

#if LIMBS_X86_64_ASM
#include <cpuid.h>
#endif

namespace {

bool processor_has_mulx() {
#if LIMBS_X86_64_ASM
  // Leaf 7, sub-leaf 0: EBX bit 8 is BMI2 (mulx), bit 19 ADX (adcx, adox).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx >> 8 & 1) != 0 && (ebx >> 19 & 1) != 0;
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
