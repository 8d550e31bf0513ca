// Helpers of the symmetric tests: hexadecimal, a reproducible random source
// and OpenSSL's legacy DES behind one include.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

// The seed of every randomised test: ZARN_TEST_SEED if set, else a fixed one.
// Tests put it in a SCOPED_TRACE so that a failure names it.
inline uint64_t test_seed() {
  const char* env = std::getenv("ZARN_TEST_SEED");
  return env ? std::strtoull(env, nullptr, 0) : 0x5EED0DE5ull;
}

struct TestRandom {
  std::mt19937_64 gen;
  explicit TestRandom(uint64_t seed) : gen(seed) {}
  uint8_t byte() { return static_cast<uint8_t>(gen()); }
  size_t below(size_t n) { return static_cast<size_t>(gen() % n); }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto& x : b) x = byte();
    return b;
  }
};

#define SEED_TRACE(seed) SCOPED_TRACE("ZARN_TEST_SEED=" + std::to_string(seed))

// OpenSSL single DES with the parity bits ignored, as ours.
inline void openssl_key(const uint8_t* key, DES_key_schedule* ks) {
  DES_cblock k;
  std::copy(key, key + 8, k);
  DES_set_key_unchecked(&k, ks);
}
