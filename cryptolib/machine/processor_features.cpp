// The processor extensions of machine.h.
//
// The C library identifies the processor once at start-up for its own
// routines and keeps the result, with what the operating system enables,
// in a record that <sys/platform/x86.h> reads; that record is what a
// program's checks should cost. The compiler's own check runs the
// identification instruction a dozen times more, at several microseconds
// each in a virtual machine. Other C libraries on x86-64 take the
// instruction directly.
#include "cryptolib/machine/machine.h"

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>

bool cpu_has_mulx_adx() { return CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(ADX); }

bool cpu_has_avx512_vbmi_gfni() {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI) &&
         CPU_FEATURE_ACTIVE(GFNI);
}

#elif defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>

namespace {

// Leaf 7, sub-leaf 0: EBX and ECX feature bits.
bool leaf7(unsigned& ebx, unsigned& ecx) {
  unsigned eax = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0;
}

}  // namespace

bool cpu_has_mulx_adx() {
  unsigned ebx = 0, ecx = 0;
  return leaf7(ebx, ecx) && (ebx >> 8 & 1) != 0 && (ebx >> 19 & 1) != 0;  // BMI2, ADX
}

bool cpu_has_avx512_vbmi_gfni() {
  // The compiler's check includes the operating system's saving of the
  // AVX-512 state.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
}

#else

bool cpu_has_mulx_adx() { return false; }
bool cpu_has_avx512_vbmi_gfni() { return false; }

#endif
