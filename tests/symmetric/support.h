// Helpers of the symmetric tests: hexadecimal, a reproducible random source,
// OpenSSL's legacy DES behind one include, and the choice of deciphering path.
#pragma once

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cryptolib/symmetric/des_core.h"
#include "support/bytes.h"
#include "support/seed.h"

using support::Bytes;
using support::from_hex;
using support::to_hex;

// The seed of every randomised test (ZARN_TEST_SEED), with this suite's
// fixed default; tests name it through SEED_TRACE.
inline uint64_t test_seed() { return support::test_seed(0x5EED0DE5ull); }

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

// OpenSSL single DES with the parity bits ignored, as ours.
inline void openssl_key(const uint8_t* key, DES_key_schedule* ks) {
  DES_cblock k;
  std::copy(key, key + 8, k);
  DES_set_key_unchecked(&k, ks);
}

// OpenSSL's single-DES CBC enciphering of `plain` (whole blocks) under `key`
// from the chaining value `iv`.
inline Bytes openssl_cbc_encipher(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  DES_key_schedule ks;
  openssl_key(key.data(), &ks);
  Bytes out(plain.size());
  DES_cblock ivec;
  std::copy(iv.begin(), iv.begin() + 8, ivec);
  DES_ncbc_encrypt(plain.data(), out.data(), static_cast<long>(plain.size()), &ks, &ivec, DES_ENCRYPT);
  return out;
}

// The two ways des_decipher_blocks can take on this machine: the scalar
// rounds everywhere, the wide vector rounds where the processor has them.
enum class DesPath { scalar, wide };

inline std::string des_path_name(const testing::TestParamInfo<DesPath>& info) {
  return info.param == DesPath::wide ? "Wide" : "Scalar";
}

// Fixture of the tests run on each path: chooses it for the test's length,
// restores the start-up choice after, and skips the wide half where the
// processor lacks it. Its tests, in any file of the suite, are instantiated
// once, in des_openssl_test.cpp.
class DesDecipherPath : public testing::TestWithParam<DesPath> {
 protected:
  void SetUp() override {
    if (GetParam() == DesPath::wide && !des_vector_supported())
      GTEST_SKIP() << "this processor lacks AVX-512 VBMI or GFNI";
    des_vector_enabled = GetParam() == DesPath::wide;
  }
  void TearDown() override { des_vector_enabled = saved_; }

 private:
  bool saved_ = des_vector_enabled;
};
