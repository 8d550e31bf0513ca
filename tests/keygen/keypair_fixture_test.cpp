// The key pair arithmetic against a key written by an independent
// implementation: from the fixture's p and q alone, the exponents and
// coefficients stored beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keygen/key_pair.h"
#include "keygen/prime_search.h"
#include "prime_support.h"

namespace {

// The key records of a file, each as a bnum register.
std::vector<bnum> read_records(const std::string& path) {
  std::vector<bnum> records;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return records;
  int len;
  while ((len = std::fgetc(f)) != EOF) {
    bnum r{};
    r.b[0] = static_cast<uint8_t>(len);
    if (std::fread(r.b + 1, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) break;
    records.push_back(r);
  }
  std::fclose(f);
  return records;
}

TEST(KeyPairFixture, AlicesPrivateValuesFollowFromHerPrimes) {
  quiet_keyboard();
  progress_hidden = true;
  // ALICE is stored without a PIN: p, q, d1..d4, pi, qi, ns, comment.
  const std::vector<bnum> priv = read_records(TEST_DATA_DIR "/fixtures/ALICE.LUV");
  const std::vector<bnum> pub = read_records(TEST_DATA_DIR "/fixtures/ALICE.LUC");
  ASSERT_EQ(priv.size(), 10u);
  ASSERT_EQ(pub.size(), 3u);
  bnum p = priv[0], q = priv[1];
  EXPECT_EQ(is_prime(&p), 1);
  EXPECT_EQ(is_prime(&q), 1);
  EXPECT_EQ(gcd_check(&p, &q), 1);
  bnum n{};
  bn_mul(&n, &p, &q);
  EXPECT_EQ(bn_cmp(&n, &pub[1]), 0);
  EXPECT_EQ(bn_bits(&n), 512);

  bnum d[4], e{};
  derive_private_exponents(&d[0], &d[1], &d[2], &d[3], &e, &p, &q);
  EXPECT_EQ(bn_cmp(&e, &pub[0]), 0) << hex(&e);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bn_cmp(&d[i], &priv[2 + i]), 0) << "d" << i + 1;
  bnum u{}, v{}, g{};
  bn_ext_gcd(&u, &v, &g, &p, &q);
  EXPECT_EQ(bn_cmp(&v, &priv[6]), 0) << "pi";
  bn_ext_gcd(&u, &v, &g, &q, &p);
  EXPECT_EQ(bn_cmp(&v, &priv[7]), 0) << "qi";
}

}  // namespace
