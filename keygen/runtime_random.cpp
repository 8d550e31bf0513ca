#include "cryptolib/machine/machine.h"
#include "keygen/prime_search.h"

// The classic linear congruential generator of the C standard's example
// (multiplier 1103515245, increment 12345, bits 16..30 of the state), kept
// here rather than borrowed from the C library so that its sequence is the
// same on every system.
static uint32_t runtime_state = 1;
static bool runtime_uses_os = false;

void runtime_random_seed(uint16_t seed) {
  runtime_state = seed;
  runtime_uses_os = false;
}

void runtime_random_use_os() { runtime_uses_os = true; }

uint16_t runtime_random() {
  if (runtime_uses_os) return os_random15();
  runtime_state = runtime_state * 1103515245u + 12345u;
  return static_cast<uint16_t>((runtime_state >> 16) & 0x7FFF);
}
