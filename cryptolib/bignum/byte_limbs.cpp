// Out-of-line helpers of the byte-form routines: byte fills and copies.
#include "cryptolib/bignum/byte_limbs.h"

void bl_zero(void* p, size_t n) { std::memset(p, 0, n); }
void bl_copy(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }
