// Single DES CBC and the triple composition against OpenSSL's DES on random
// keys, chains and buffers.
#include <gtest/gtest.h>

#include "cryptolib/symmetric/des.h"
#include "support.h"

namespace {

// A reference IP written bit by bit from FIPS 46, independent of the
// library's tables; IP^-1 is its inverse.
const int ip_table[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                          62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                          57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                          61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Bits are numbered from 1 at the top of byte 0, as the table counts them. Bit 58 is in byte 57 /
// 8 = 7 at shift 7 - 57 % 8 = 6, mask 0x40.
int bit_of(const uint8_t* b, int n) { return (b[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1; }
void set_bit(uint8_t* b, int n) { b[(n - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((n - 1) % 8)); }

// S(x) = IP^-1(swap(IP(x))).
void s_transform(uint8_t* block) {
  // set_bit only ORs bits in, so permuted and out have to start at zero; swapped is written whole
  // by the loop over i.
  uint8_t permuted[8] = {}, swapped[8], out[8] = {};
  for (int k = 0; k < 64; ++k)
    if (bit_of(block, ip_table[k])) set_bit(permuted, k + 1);
  for (int i = 0; i < 4; ++i) {
    swapped[i] = permuted[i + 4];
    swapped[i + 4] = permuted[i];
  }
  // The same table read the other way gives IP^-1: bit k + 1 goes back to place ip_table[k]. With
  // the swap between, applying S twice restores the block, so S is its own inverse.
  for (int k = 0; k < 64; ++k)
    if (bit_of(swapped, k + 1)) set_bit(out, ip_table[k]);
  std::copy(out, out + 8, block);
}

void ossl_ecb(uint8_t* block, DES_key_schedule* ks, int enc) {
  DES_cblock in, out;
  std::copy(block, block + 8, in);
  DES_ecb_encrypt(&in, &out, ks, enc);
  std::copy(out, out + 8, block);
}

}  // namespace

TEST(DesOpenssl, SingleCbcBuffersOnRandomKeysAndChains) {
  uint64_t seed = test_seed();
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes key = rnd.bytes(8), iv = rnd.bytes(8);
    // des_set_key ends the process on a weak key, which would stop the whole run, so such a draw
    // is passed over.
    if (is_weak_des_key(key.data())) continue;
    // 0 to 39 blocks, so the empty buffer can be met too, and the largest, 312 bytes, fits the
    // 16-bit length.
    size_t blocks = rnd.below(40);
    Bytes plain = rnd.bytes(8 * blocks);

    const Bytes expect = openssl_cbc_encipher(key, iv, plain);

    des_set_key(key.data(), false, 101);
    std::copy(iv.begin(), iv.end(), des_chain);
    Bytes ours = plain;
    des_encipher_buffer(ours.data(), static_cast<uint16_t>(ours.size()));
    ASSERT_EQ(to_hex(ours), to_hex(expect)) << "trial " << trial;
    // Both keep the last ciphertext block as the next chaining value.
    const uint8_t* last = blocks == 0 ? iv.data() : expect.data() + expect.size() - 8;
    ASSERT_EQ(to_hex(des_chain, 8), to_hex(last, 8)) << "trial " << trial;

    // Enciphering left the last ciphertext block in des_chain. Without the reload the first block
    // would decipher wrongly, the later ones not, since each depends only on its own ciphertext
    // and the block before it.
    std::copy(iv.begin(), iv.end(), des_chain);
    des_decipher_buffer(ours.data(), static_cast<uint16_t>(ours.size()));
    ASSERT_EQ(to_hex(ours), to_hex(plain)) << "trial " << trial;
  }
  des_wipe();
}

TEST(DesOpenssl, SingleBlockRoutinesOnRandomBlocks) {
  uint64_t seed = test_seed() + 1;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes key = rnd.bytes(8), chain = rnd.bytes(8), block = rnd.bytes(8);
    DES_key_schedule ks;
    openssl_key(key.data(), &ks);
    Bytes expect = block;
    for (int i = 0; i < 8; ++i) expect[i] ^= chain[i];
    ossl_ecb(expect.data(), &ks, DES_ENCRYPT);

    des_key_schedule(&des_schedule_1, key.data());
    Bytes c = chain, b = block;
    des_encipher_cbc(c.data(), b.data());
    ASSERT_EQ(to_hex(b), to_hex(expect)) << "trial " << trial;
    ASSERT_EQ(to_hex(c), to_hex(expect));
    c = chain;
    des_decipher_cbc(c.data(), b.data());
    ASSERT_EQ(to_hex(b), to_hex(block));
    ASSERT_EQ(to_hex(c), to_hex(expect));
  }
}

// T(x) = E_K3(S(D_K2(S(E_K1(x))))) with standard single DES E and D.
TEST(DesOpenssl, TripleEqualsSingleDesIdentityAndDiffersFromEde) {
  uint64_t seed = test_seed() + 2;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  int differs_from_ede = 0;
  const int trials = 1000;
  for (int trial = 0; trial < trials; ++trial) {
    Bytes key = rnd.bytes(24), block = rnd.bytes(8), chain = rnd.bytes(8);
    // In every tenth trial EDE collapses to E_K3 alone, since D_K2 undoes E_K1. The S steps on
    // either side of D_K2 prevent that here, so the composition must differ from EDE in these
    // trials too.
    if (trial % 10 == 0) std::copy(key.begin(), key.begin() + 8, key.begin() + 8);  // K1 = K2
    DES_key_schedule k1, k2, k3;
    openssl_key(&key[0], &k1);
    openssl_key(&key[8], &k2);
    openssl_key(&key[16], &k3);

    Bytes expect = block;
    for (int i = 0; i < 8; ++i) expect[i] ^= chain[i];
    // x keeps the chained input, because expect is ciphered in place and EDE has to start from the
    // same value.
    Bytes x = expect;
    ossl_ecb(expect.data(), &k1, DES_ENCRYPT);
    s_transform(expect.data());
    ossl_ecb(expect.data(), &k2, DES_DECRYPT);
    s_transform(expect.data());
    ossl_ecb(expect.data(), &k3, DES_ENCRYPT);

    des_key_schedule(&des_schedule_1, &key[0]);
    des_key_schedule(&des_schedule_2, &key[8]);
    des_key_schedule(&des_schedule_3, &key[16]);
    Bytes c = chain, b = block;
    des3_encipher_cbc(c.data(), b.data());
    ASSERT_EQ(to_hex(b), to_hex(expect)) << "trial " << trial;
    ASSERT_EQ(to_hex(c), to_hex(expect));

    DES_cblock in, ede;
    std::copy(x.begin(), x.end(), in);
    DES_ecb3_encrypt(&in, &ede, &k1, &k2, &k3, DES_ENCRYPT);
    if (to_hex(ede, 8) != to_hex(b)) ++differs_from_ede;

    c = chain;
    des3_decipher_cbc(c.data(), b.data());
    ASSERT_EQ(to_hex(b), to_hex(block)) << "trial " << trial;
    ASSERT_EQ(to_hex(c), to_hex(expect));
  }
  EXPECT_EQ(differs_from_ede, trials);
}

// With three equal keys the composition is 48 rounds of one key: neither
// single DES nor EDE (which would collapse to single DES).
TEST(DesOpenssl, TripleWithThreeEqualKeysIsNotSingleDes) {
  Bytes key = from_hex("0123456789ABCDEF");
  Bytes material = key;
  material.insert(material.end(), key.begin(), key.end());
  material.insert(material.end(), key.begin(), key.end());
  Bytes block = from_hex("4E6F772069732074");

  des_set_key(material.data(), true, 101);
  uint8_t chain[8] = {};
  Bytes triple = block;
  des3_encipher_cbc(chain, triple.data());
  // The first call left its ciphertext in chain, so the single run needs a zero chain of its own.
  uint8_t chain1[8] = {};
  Bytes single = block;
  // Schedule 1 comes from the first eight bytes in triple mode as well, so the single routine runs
  // without a second key set-up; the fixed answer confirms which key it used.
  des_encipher_cbc(chain1, single.data());
  EXPECT_EQ(to_hex(single), "3FA40E8A984D4815");
  EXPECT_NE(to_hex(triple), to_hex(single));
  des_wipe();
}

namespace {

// Block counts for the multi-block deciphering: every count up to a few
// groups of the wide path, then around its larger multiples.
std::vector<size_t> decipher_counts() {
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 200; ++n) counts.push_back(n);
  // With groups of 64 blocks, 253 leaves 61 blocks over after three groups, 256 leaves none and
  // 259 leaves three.
  for (size_t m : {256, 512, 1024})
    for (size_t n = m - 3; n <= m + 3; ++n) counts.push_back(n);
  return counts;
}

// T^-1 of the cipher block y, from standard single DES:
// D_K1(S(E_K2(S(D_K3(y))))).
void oracle_triple_decrypt(uint8_t* y, DES_key_schedule* k) {
  // The steps of T are undone from the last to the first: k[2] holds K3, and each E and D change
  // places. S needs no inverse routine because it is its own.
  ossl_ecb(y, &k[2], DES_DECRYPT);
  s_transform(y);
  ossl_ecb(y, &k[1], DES_ENCRYPT);
  s_transform(y);
  ossl_ecb(y, &k[0], DES_DECRYPT);
}

// Deciphers `cipher` in place at a random misalignment through
// des_decipher_blocks, cut into two calls at a random block with the chain
// carried across; checks the plaintext and the chain left behind.
void check_decipher_in_two_calls(TestRandom& rnd, const Bytes& iv, const Bytes& cipher, const Bytes& plain) {
  // cut runs from 0 to blocks inclusive, so either call may get no blocks, and with an empty
  // cipher both do. offset is 0 to 7 and, being declared first, is drawn first, which keeps a seed
  // repeatable.
  const size_t blocks = cipher.size() / 8, offset = rnd.below(8), cut = rnd.below(blocks + 1);
  Bytes room(offset + cipher.size());
  std::copy(cipher.begin(), cipher.end(), room.begin() + static_cast<ptrdiff_t>(offset));
  uint8_t* buf = room.data() + offset;
  Bytes chain = iv;
  des_decipher_blocks(chain.data(), buf, cut);
  des_decipher_blocks(chain.data(), buf + 8 * cut, blocks - cut);
  ASSERT_EQ(to_hex(buf, plain.size()), to_hex(plain)) << "cut after " << cut;
  ASSERT_EQ(to_hex(chain), blocks ? to_hex(&cipher[8 * (blocks - 1)], 8) : to_hex(iv));
}

}  // namespace

TEST_P(DesDecipherPath, SingleCbcDecipherEqualsOpenssl) {
  uint64_t seed = test_seed() + 3;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (size_t blocks : decipher_counts()) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    Bytes key = rnd.bytes(8), iv = rnd.bytes(8), plain = rnd.bytes(8 * blocks);
    key[0] = 0x23;  // never weak
    const Bytes cipher = openssl_cbc_encipher(key, iv, plain);

    // des_set_key also clears des_triple, which tells des_decipher_blocks to run one DES rather
    // than three.
    des_set_key(key.data(), false, 101);
    check_decipher_in_two_calls(rnd, iv, cipher, plain);
  }
  des_wipe();
}

TEST_P(DesDecipherPath, TripleCbcDecipherEqualsTheSingleDesComposition) {
  uint64_t seed = test_seed() + 4;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (size_t blocks : decipher_counts()) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    // The ciphertext is drawn and the plaintext worked out from it: every 8-byte block is a valid
    // ciphertext, so no triple enciphering is needed.
    Bytes key = rnd.bytes(24), iv = rnd.bytes(8), cipher = rnd.bytes(8 * blocks);
    key[0] = 0x23;
    DES_key_schedule ks[3];
    for (int i = 0; i < 3; ++i) openssl_key(&key[8 * i], &ks[i]);
    Bytes plain = cipher;
    for (size_t b = 0; b < blocks; ++b) {
      oracle_triple_decrypt(&plain[8 * b], ks);
      // The previous ciphertext block is taken from cipher, since plain no longer holds it: block
      // b - 1 was overwritten in the step before.
      for (int i = 0; i < 8; ++i) plain[8 * b + i] ^= b ? cipher[8 * (b - 1) + i] : iv[i];
    }

    des_set_key(key.data(), true, 101);
    check_decipher_in_two_calls(rnd, iv, cipher, plain);
  }
  des_wipe();
}

INSTANTIATE_TEST_SUITE_P(Paths, DesDecipherPath, testing::Values(DesPath::scalar, DesPath::wide), des_path_name);
