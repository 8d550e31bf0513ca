// The key module's records and PIN cipher: ns and comment records, the
// checks of an unlocked private key, and DES-CBC of private values both ways
// against OpenSSL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#define OPENSSL_SUPPRESS_DEPRECATED
#include "cryptolib/keys/keys.h"
#include "support/openssl_des.h"
#include "cryptolib/symmetric/des.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int weak_key_code = 77;  // never reached: no key below is weak

void set_value(bnum* x, const Bytes& le) {
  std::memset(x->b, 0, sizeof x->b);
  x->b[0] = static_cast<uint8_t>(le.size());
  std::memcpy(x->b + 1, le.data(), le.size());
}

void set_small(bnum* x, unsigned v) {
  Bytes le;
  do {
    le.push_back(static_cast<uint8_t>(v));
    v >>= 8;
  } while (v != 0);
  set_value(x, le);
}

Bytes value_bytes(const bnum& x) { return Bytes(x.b + 1, x.b + 1 + x.b[0]); }

Bytes record(const Bytes& le) {
  Bytes r(le.size() + 1);
  r[0] = static_cast<uint8_t>(le.size());
  std::copy(le.begin(), le.end(), r.begin() + 1);
  return r;
}

using support::openssl_des_cbc;

TEST(KeyRecords, NsIsAlwaysFiveLowBytes) {
  const struct {
    Bytes n, ns;
  } cases[] = {
      {{0x01, 0x02, 0x03}, {0x01, 0x02, 0x03, 0, 0}},  // an 18-bit key
      {{0x11, 0x22, 0x33, 0x44, 0x55}, {0x11, 0x22, 0x33, 0x44, 0x55}},
      {{0x11, 0x22, 0x33, 0, 0, 0x66, 0x77}, {0x11, 0x22, 0x33, 0, 0}},
  };
  for (const auto& c : cases) {
    bnum n, ns;
    set_value(&n, c.n);
    std::memset(ns.b, 0xAA, sizeof ns.b);
    form_ns(&ns, &n);
    EXPECT_EQ(Bytes(ns.b, ns.b + 6), record(c.ns));
    EXPECT_EQ(ns.b[6], 0);
    EXPECT_EQ(ns.b[255], 0);
  }
}

TEST(KeyRecords, CommentRecordKeepsTheTextAsTyped) {
  uint8_t rec[256];
  form_comment_record(rec, "");
  EXPECT_EQ(rec[0], 0);
  const std::string text = std::string("Mixed Case ") + std::string(108, 'z');
  ASSERT_EQ(text.size(), 119u);
  form_comment_record(rec, text);
  EXPECT_EQ(rec[0], 119);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 1), 119), text);
}

// Records go out as their length byte and that many bytes, a full file in
// record order; a file that takes nothing more makes the writers fail.
TEST(KeyRecords, RecordsAndWholeFilesAreWrittenAsStored) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  bnum x;
  set_value(&x, {0x01, 0x00, 0x01});
  EXPECT_TRUE(put_key_record(x.b, f));
  const uint8_t empty[1] = {0};
  EXPECT_TRUE(put_key_record(empty, f));
  bnum e, n, v[8];
  set_value(&e, {0x03});
  set_value(&n, {0xC1, 0xC2, 0xC3});
  for (int i = 0; i < 8; ++i) set_value(&v[i], Bytes(static_cast<size_t>(i + 1), static_cast<uint8_t>(0x10 * (i + 1))));
  const PrivateKey key = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]};
  EXPECT_TRUE(put_public_key_file(f, &e, &n, "hi"));
  EXPECT_TRUE(put_private_key_file(f, key, &n, ""));
  Bytes want = {3, 1, 0, 1, 0, 1, 0x03, 3, 0xC1, 0xC2, 0xC3, 2, 'h', 'i'};
  for (int i = 0; i < 8; ++i) {
    want.push_back(static_cast<uint8_t>(i + 1));
    want.insert(want.end(), static_cast<size_t>(i + 1), static_cast<uint8_t>(0x10 * (i + 1)));
  }
  for (uint8_t b : Bytes{5, 0xC1, 0xC2, 0xC3, 0, 0, 0}) want.push_back(b);  // ns, empty comment
  std::rewind(f);
  Bytes got(want.size() + 1);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, want);

  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(put_public_key_file(full, &e, &n, "hi"));
  EXPECT_FALSE(put_private_key_file(full, key, &n, "hi"));
  std::fclose(full);
}

// The toy key p = 11, q = 23 (n = 253 = 0xFD), with each check broken in
// turn; the limits of 0 and 1 byte refuse p * q before and after it is
// formed.
TEST(KeyRecords, PrivateKeyChecksInTheirOrder) {
  struct Values {
    unsigned p, q, d1, d2, d3, d4, pi, qi, ns;
  };
  const Values good = {11, 23, 43, 113, 65, 17, 10, 2, 0xFD};
  const struct {
    const char* what;
    Values v;
    int modulus_max;
    PrivateKeyCheck want;
  } cases[] = {
      {"sound", good, 140, PrivateKeyCheck::sound},
      {"ns differs (a wrong PIN)", {11, 23, 43, 113, 65, 17, 10, 2, 0xFC}, 140, PrivateKeyCheck::failed},
      {"p * q beyond the limit", good, 0, PrivateKeyCheck::failed},
      {"p * q formed, then beyond the limit", {251, 241, 1, 1, 1, 1, 1, 1, 0xEC4B}, 1, PrivateKeyCheck::failed},
      {"even p", {12, 23, 43, 113, 65, 17, 10, 2, 0x114}, 140, PrivateKeyCheck::even_prime},
      {"even p and ns differs: ns first", {12, 23, 43, 113, 65, 17, 10, 2, 0xFD}, 140, PrivateKeyCheck::failed},
      {"d3 longer than n", {11, 23, 43, 113, 0x10000, 17, 10, 2, 0xFD}, 140, PrivateKeyCheck::failed},
      {"pi longer than p", {11, 23, 43, 113, 65, 17, 0x100, 2, 0xFD}, 140, PrivateKeyCheck::failed},
      {"qi longer than q", {11, 23, 43, 113, 65, 17, 10, 0x100, 0xFD}, 140, PrivateKeyCheck::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bnum p, q, d1, d2, d3, d4, pi, qi, ns, n;
    for (auto [reg, v] : {std::pair{&p, c.v.p}, {&q, c.v.q}, {&d1, c.v.d1}, {&d2, c.v.d2},
                          {&d3, c.v.d3}, {&d4, c.v.d4}, {&pi, c.v.pi}, {&qi, c.v.qi}})
      set_small(reg, v);
    set_small(&n, c.v.ns);
    form_ns(&ns, &n);
    const PrivateKey key = {&p, &q, &d1, &d2, &d3, &d4, &pi, &qi};
    EXPECT_EQ(check_private_key(key, &ns, &n, c.modulus_max), c.want);
    if (c.want == PrivateKeyCheck::sound) {
      EXPECT_EQ(value_bytes(n), Bytes{0xFD});
    }
  }
}

TEST(PinCipher, EncipherValueRoundsUpAndMatchesDes) {
  const struct {
    int length;
    int rounded;
  } sizes[] = {{1, 8}, {8, 8}, {9, 16}, {33, 40}, {64, 64}, {141, 144}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.length);
    Bytes plain(static_cast<size_t>(s.length));
    for (int i = 0; i < s.length; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 1);
    bnum x;
    set_value(&x, plain);
    const uint8_t key[24] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    des_set_key(key, false, weak_key_code);
    encipher_private_value(&x);
    ASSERT_EQ(x.b[0], s.rounded);
    Bytes padded = plain;
    padded.resize(static_cast<size_t>(s.rounded), 0);
    EXPECT_EQ(value_bytes(x), openssl_des_cbc("12345678", padded, true));
    EXPECT_EQ(x.b[s.rounded + 1], 0);  // nothing written above the value
  }
}

TEST(PinCipher, TripleDesValuesDecipherBackAndChainFromZero) {
  uint8_t key[24] = {0};
  std::memcpy(key, "carol-pin-12", 12);
  des_set_key(key, true, weak_key_code);
  Bytes plain(33);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0xF0 ^ i);
  bnum a, b;
  set_value(&a, plain);
  set_value(&b, plain);
  encipher_private_value(&a);
  encipher_private_value(&b);
  EXPECT_EQ(value_bytes(a), value_bytes(b));  // each value chained from zero
  ASSERT_EQ(a.b[0], 40);
  uint8_t chain[8] = {0};
  for (int i = 1; i < 41; i += 8) des3_decipher_cbc(chain, a.b + i);
  Bytes padded = plain;
  padded.resize(40, 0);
  EXPECT_EQ(value_bytes(a), padded);
}

// What Morvet enciphers Zarn deciphers, single and triple, for values of
// every length class; a value whose length is no multiple of 8 (a PIN given
// for a key without one) is deciphered inside its register, whose tail
// stays zero.
TEST(PinCipher, DecipherUndoesEncipherAndStaysInItsRegister) {
  for (bool triple : {false, true}) {
    uint8_t key[24] = {0};
    std::memcpy(key, triple ? "a-longer-pin-33" : "pin-1234", triple ? 15 : 8);
    for (int length : {1, 7, 8, 9, 70, 141, 248}) {
      SCOPED_TRACE(std::to_string(length) + (triple ? " triple" : " single"));
      Bytes plain(static_cast<size_t>(length));
      for (int i = 0; i < length; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 5);
      plain.back() |= 1;  // a non-zero top byte: the value is normal
      bnum x;
      set_value(&x, plain);
      des_set_key(key, triple, weak_key_code);
      encipher_private_value(&x);
      decipher_private_value(&x);
      EXPECT_EQ(value_bytes(x), plain);
      for (int i = length + 1; i < 256; ++i) ASSERT_EQ(x.b[i], 0) << i;
    }
  }
  // A clear value of 5 bytes deciphered as if protected: the bytes stay
  // those of OpenSSL's first block cut to 5, the tail zero.
  const uint8_t key[24] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  des_set_key(key, false, weak_key_code);
  bnum x;
  const Bytes clear = {1, 2, 3, 4, 5};
  set_value(&x, clear);
  decipher_private_value(&x);
  Bytes padded = clear;
  padded.resize(8, 0);
  Bytes want = openssl_des_cbc("12345678", padded, false);
  want.resize(5);
  while (want.size() > 1 && want.back() == 0) want.pop_back();
  EXPECT_EQ(value_bytes(x), want);
  for (int i = 6; i < 256; ++i) ASSERT_EQ(x.b[i], 0) << i;
  des_wipe();
}

}  // namespace
