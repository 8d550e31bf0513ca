// MD5: the RFC 1321 test suite, and OpenSSL's MD5 on random inputs and on
// inputs fed in pieces of every awkward size.
#include <gtest/gtest.h>

#include <fstream>

#include "cryptolib/symmetric/md5.h"
#include "support.h"

namespace {

std::string md5_hex(const Bytes& data, size_t piece) {
  md5_context ctx;
  md5_init(&ctx);
  for (size_t at = 0; at < data.size(); at += piece)
    md5_update(&ctx, data.data() + at, static_cast<uint16_t>(std::min(piece, data.size() - at)));
  md5_final(&ctx);
  return to_hex(ctx.digest, 16);
}

std::string openssl_md5_hex(const Bytes& data) {
  uint8_t d[MD5_DIGEST_LENGTH];
  MD5(data.data(), data.size(), d);
  return to_hex(d, 16);
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
  std::ifstream in(TEST_DATA_DIR "/vectors/md5-rfc1321.txt");
  ASSERT_TRUE(in.good());
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t close = line.rfind('"');
    std::string message = line.substr(1, close - 1);
    std::string digest = upper(line.substr(close + 2));
    Bytes data(message.begin(), message.end());
    EXPECT_EQ(md5_hex(data, 65535), digest) << '"' << message << '"';
    EXPECT_EQ(md5_hex(data, 1), digest) << '"' << message << "\" byte by byte";
    ++count;
  }
  EXPECT_EQ(count, 7);
}

TEST(Md5, DigestIsTheStateWordsLeastSignificantByteFirst) {
  md5_context ctx;
  md5_init(&ctx);
  md5_final(&ctx);
  EXPECT_EQ(ctx.digest[0], ctx.state[0] & 0xFF);
  EXPECT_EQ(ctx.digest[15], ctx.state[3] >> 24);
  EXPECT_EQ(to_hex(ctx.digest, 16), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, RandomLengthsAgainstOpenssl) {
  uint64_t seed = test_seed() + 20;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  for (size_t len = 0; len <= 300; ++len) {
    Bytes data = rnd.bytes(len);
    ASSERT_EQ(md5_hex(data, 65535), openssl_md5_hex(data)) << "length " << len;
  }
  // The padding boundaries: 55 pads within the block, 56..63 need a second
  // one, 64 pads with a whole block.
  for (size_t len : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128}) {
    Bytes data = rnd.bytes(len);
    ASSERT_EQ(md5_hex(data, 1), openssl_md5_hex(data)) << "length " << len;
  }
}

TEST(Md5, PiecesOfAnySizeGiveTheSameDigest) {
  uint64_t seed = test_seed() + 21;
  SEED_TRACE(seed);
  TestRandom rnd(seed);
  Bytes data = rnd.bytes(200000 + rnd.below(1000));
  std::string expect = openssl_md5_hex(data);
  for (size_t piece : {1, 63, 64, 65, 62016, 65535})
    EXPECT_EQ(md5_hex(data, piece), expect) << "pieces of " << piece;

  // Random piece sizes, including empty calls.
  md5_context ctx;
  md5_init(&ctx);
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min(data.size() - at, rnd.below(300));
    md5_update(&ctx, data.data() + at, static_cast<uint16_t>(n));
    at += n;
  }
  md5_final(&ctx);
  EXPECT_EQ(to_hex(ctx.digest, 16), expect);
}

TEST(Md5, UnalignedDataIsReadInPlace) {
  Bytes data(1 + 64 * 5, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Bytes tail(data.begin() + 1, data.end());
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.data() + 1, static_cast<uint16_t>(tail.size()));
  md5_final(&ctx);
  EXPECT_EQ(to_hex(ctx.digest, 16), openssl_md5_hex(tail));
}

// The appended bit length is the byte count times 8 modulo 2^64 (RFC 1321,
// 3.2): a count past 2^32 bytes must reach the high length word. Both
// implementations are told that 2^32 more bytes went by.
TEST(Md5, ByteCountBeyondFourGibibytes) {
  Bytes data(100, 0x61);
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.data(), 100);
  md5_byte_count += uint64_t{1} << 32;
  md5_final(&ctx);

  MD5_CTX ref;
  MD5_Init(&ref);
  MD5_Update(&ref, data.data(), 100);
  ref.Nh += 8;  // the bit count's high word: 2^32 bytes are 2^35 bits
  uint8_t d[16];
  MD5_Final(d, &ref);
  EXPECT_EQ(to_hex(ctx.digest, 16), to_hex(d, 16));
}
