// The seed of every randomised test: ZARN_TEST_SEED from the environment
// (decimal, or hexadecimal after 0x), else the caller's fixed default, so
// that a failing run can be repeated. Each test that draws from it names it
// in its failure messages through SEED_TRACE.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace support {

inline uint64_t test_seed(uint64_t fallback) {
  const char* s = std::getenv("ZARN_TEST_SEED");
  return s != nullptr && *s != '\0' ? std::strtoull(s, nullptr, 0) : fallback;
}

}  // namespace support

#define SEED_TRACE(seed) SCOPED_TRACE("ZARN_TEST_SEED=" + std::to_string(seed))
