// Test support shared by the byte-form and word-form tests: the GMP number
// and the run's seed of tests/support, and the word shapes that stress
// carries and quotient estimates.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/mpz.h"
#include "support/seed.h"

using support::Mpz;
using support::mpz_hex;
using support::test_seed;

// 32-bit words that stress carries and quotient estimates: 0, 1, all ones,
// the top bit alone, all ones but the top bit, all ones but the low bit.
inline constexpr uint32_t operand_word_shapes[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu};
