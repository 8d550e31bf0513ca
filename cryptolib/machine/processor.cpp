#include "cryptolib/machine/machine.h"

// Every processor this builds for has 32-bit arithmetic.
uint16_t cpu_type() { return cpu_80486; }
