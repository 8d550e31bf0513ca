// PIN protection: the PIN entry, the single/triple choice, the enciphering
// of the private values (against OpenSSL's DES for the single case) and the
// wiping of the secrets.
#include <gtest/gtest.h>

#include <filesystem>
#define OPENSSL_SUPPRESS_DEPRECATED
#include "cryptolib/symmetric/des.h"
#include "support/openssl_des.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"
#include "keygen/morvet_runner.h"

using namespace morvet_test;

namespace {

void set_value(bnum* x, const Bytes& le) {
  std::memset(x->b, 0, sizeof x->b);
  x->b[0] = static_cast<uint8_t>(le.size());
  std::memcpy(x->b + 1, le.data(), le.size());
}

Bytes value_bytes(const bnum& x) { return Bytes(x.b + 1, x.b + 1 + x.b[0]); }

using support::openssl_des_cbc;

TEST(KeygenPin, FromTheEnvironment) {
  const struct {
    std::string value;
    int length;
    bool triple;
  } cases[] = {
      {"12345678", 8, false},
      {"1234\b\x7f", 6, false},  // taken byte for byte: BS and DEL are characters
      {"123456789", 9, true},
      {std::string(33, 'a'), 33, true},
      {std::string(40, 'b'), 33, true},  // cut to the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("PIN", c.value.c_str(), 1);
    EXPECT_EQ(enter_keygen_pin(), c.length);
    EXPECT_EQ(des_triple, c.triple);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pin_buffer)), c.value.substr(0, 33));
    EXPECT_EQ(pin_buffer[33], 0);
  }
  ::unsetenv("PIN");
}

// The typed PIN, seen in the key it protects: deciphered with the expected
// PIN, p*q ends in ns. The PIN is typed twice.
TEST(KeygenPin, TypedTwiceWithoutEcho) {
  const struct {
    std::string keys;
    std::string pin;
    std::string echo;  // what the log shows after the first prompt
  } cases[] = {
      {"abcdefgh\rabcdefgh\r", "abcdefgh", "########\n Enter PIN again : ########"},
      // Backspace and DEL take back the last character; at the start they do nothing.
      {"\bab\bcdefgh\racx\x7f" "defgh\r", "acdefgh", "########\n Enter PIN again : ########"},
      {std::string("abcd\0;efgh\rabcd;efgh\r", 22), "abcd;efgh", "#########"},  // an extended key: its code replaces the 0
      // A difference starts over from the first prompt.
      {"secret12\rsecret21\rsecret12\rsecret12\r", "secret12",
       "########\n Enter PIN again : ########\n PINs differ \n Enter PIN : ########\n Enter PIN again : ########"},
      {"qrstuvwxyz", "qrstuvwxyz", "##########"},            // the end of input ends the entry, the first stands
      {"qrstuvwxyz\r", "qrstuvwxyz", "##########\n Enter PIN again : "},  // ... also at the second prompt
      {std::string(40, 'q') + "\r" + std::string(33, 'q'), std::string(33, 'q'), std::string(33, '#')},  // ends by itself after 33
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    TempDir dir;
    const RunResult r = run_morvet({"g", "k", "/p", "/k128", "/h"}, dir.path(), c.keys);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n Enter PIN : " + c.echo), std::string::npos) << r.output;
    const auto priv = unprotect(split_records(read_file(dir / "K.LUV")), c.pin);
    ASSERT_EQ(priv.size(), 10u);
    Mpz n;
    mpz_mul(n.v, Mpz(priv[0]).v, Mpz(priv[1]).v);
    Bytes low = n.bytes();
    low.resize(5);
    EXPECT_EQ(low, priv[8]);
    EXPECT_GT(mpz_probab_prime_p(Mpz(priv[0]).v, 25), 0);
  }
}

TEST(KeygenPin, DifferenceAfterTheEndOfInputWritesNoKey) {
  TempDir dir;
  const RunResult r = run_morvet({"g", "k", "/p", "/k128", "/h"}, dir.path(), "secret12\rsecret");
  EXPECT_EQ(r.status, morvet_failed) << r.output;
  EXPECT_NE(r.output.find("\n PINs differ "), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "K.LUC"));
}

TEST(KeygenPin, ProtectEnciphersTheEightValuesAndWipesTheSecrets) {
  ::setenv("PIN", "bobpin12", 1);
  ASSERT_EQ(enter_keygen_pin(), 8);
  ::unsetenv("PIN");
  KeyPair k;
  std::memset(&k, 0, sizeof k);
  bnum* values[] = {&k.p, &k.q, &k.d1, &k.d2, &k.d3, &k.d4, &k.pi, &k.qi};
  std::vector<Bytes> plain;
  for (int i = 0; i < 8; ++i) {
    Bytes v(static_cast<size_t>(3 + 5 * i));
    for (size_t j = 0; j < v.size(); ++j) v[j] = static_cast<uint8_t>(i * 16 + j + 1);
    set_value(values[i], v);
    plain.push_back(v);
  }
  set_value(&k.n, {1, 2, 3, 4, 5, 6});
  set_value(&k.e, {1, 0, 1});
  protect_private_values(&k);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const bnum& x = *values[i];
    ASSERT_EQ(x.b[0] % 8, 0);
    Bytes deciphered = openssl_des_cbc("bobpin12", value_bytes(x), false);
    Bytes padded = plain[static_cast<size_t>(i)];
    padded.resize(deciphered.size(), 0);
    EXPECT_EQ(deciphered, padded);
  }
  // n and e stay in clear; the PIN and the DES state are gone.
  EXPECT_EQ(value_bytes(k.n), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Bytes(pin_buffer, pin_buffer + sizeof pin_buffer), Bytes(sizeof pin_buffer, 0));
  EXPECT_EQ(Bytes(des_chain, des_chain + 8), Bytes(8, 0));
  const uint8_t* s1 = &des_schedule_1.k[0][0];
  EXPECT_EQ(Bytes(s1, s1 + sizeof des_schedule_1), Bytes(sizeof des_schedule_1, 0));
}

}  // namespace
