// The seed of every randomised test: ZARN_TEST_SEED from the environment
// (decimal, or hexadecimal after 0x), else the caller's fixed default, so
// that a failing run can be repeated. Each test that draws from it names it
// in its failure messages through SEED_TRACE.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace support {

// A leading zero is read as decimal, not octal, and a value that is not a
// whole number ends the run with a message, so that a mistyped seed never
// silently runs a seed other than the one asked for.
inline uint64_t test_seed(uint64_t fallback) {
  const char* s = std::getenv("ZARN_TEST_SEED");
  if (s == nullptr || *s == '\0') return fallback;
  const bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* digits = hex ? s + 2 : s;
  char* end = nullptr;
  errno = 0;
  const uint64_t seed = std::strtoull(digits, &end, hex ? 16 : 10);
  const unsigned char first = static_cast<unsigned char>(*digits);
  if (!(hex ? std::isxdigit(first) : std::isdigit(first)) || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "ZARN_TEST_SEED=%s is not a decimal or 0x-hexadecimal number\n", s);
    std::exit(2);
  }
  return seed;
}

// The run's seed as it was given, which is what repeats the run (a test
// usually draws from that seed plus an offset of its own, so the value it
// draws from is not itself the one to set), and the value drawn from.
inline std::string seed_note(uint64_t drawn) {
  const char* s = std::getenv("ZARN_TEST_SEED");
  const std::string run =
      s != nullptr && *s != '\0' ? "ZARN_TEST_SEED=" + std::string(s) : std::string("ZARN_TEST_SEED unset (the default)");
  return run + ", drawing from " + std::to_string(drawn);
}

}  // namespace support

#define SEED_TRACE(seed) SCOPED_TRACE(support::seed_note(seed))
