// Round trips through the built Zarn: sign and cipher, cipher only and sign
// only; armoured and binary; LUC and RSA; inputs around every fill and block
// rule; keys either side of the word-form threshold.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "cipher/harness.h"

namespace {

using zt::contains;

constexpr size_t io_buffer_bytes = 62016;

struct Input {
  const char* label;
  std::string data;
};

std::vector<Input> inputs() {
  std::string block(io_buffer_bytes, 'q');
  block.back() = '\0';
  return {
      {"empty", ""},
      {"A", "A"},
      {"10 bytes", "0123456789"},
      {"ends in zero", std::string("sixteen bytes..\0", 16)},
      {"ends in zero and z", std::string("abcdefg\0z", 9)},
      {"io buffer ending in zero", block},
      {"io buffer, armoured body of exactly one block", std::string(io_buffer_bytes, 'r')},
      {"3 MiB random", zt::random_bytes(3 << 20, 7)},
  };
}

struct Keys {
  zt::KeyPair alice, bob;
};

const Keys& keys_of(int bits) {
  static std::map<int, Keys> made;
  auto it = made.find(bits);
  if (it == made.end()) {
    Keys k{zt::make_key_pair(bits, 1000 + bits), zt::make_key_pair(bits, 2000 + bits, "bobpin12")};
    it = made.emplace(bits, k).first;
  }
  return it->second;
}

// Runs one message through Zarn and back; returns the deciphering output.
void round_trip(const std::string& mode, bool binary, bool rsa, const Input& in, int bits) {
  SCOPED_TRACE(mode + (binary ? " binary " : " armoured ") + (rsa ? "RSA " : "LUC ") + in.label +
               " " + std::to_string(bits));
  zt::TempDir dir;
  const Keys& k = keys_of(bits);
  zt::install_key(dir, "ALICE", k.alice);
  zt::install_key(dir, "BOB", k.bob);
  zt::write_file(dir / "PLAIN.TXT", in.data);
  std::string sw = "-" + mode + "t" + (binary ? "b" : "") + (rsa ? "r" : "");
  std::vector<std::string> args = {sw, "PLAIN.TXT"};
  bool sign = contains(mode, "s"), cipher = contains(mode, "c");
  if (cipher) args.push_back("ALICE");
  args.push_back("BOB");
  zt::RunResult r = zt::run_zarn(dir.path(), args, {{"PIN", "bobpin12"}});
  ASSERT_EQ(r.status, 0) << r.output;
  std::filesystem::rename(dir / "PLAIN.TXT", dir / "ORIGINAL");
  std::string message = zt::read_text(dir / "PLAIN.ZAR");
  EXPECT_TRUE(contains(message, cipher ? (rsa ? "\nKey-Info: RSA\n" : "\nKey-Info: LUC\n") : "\nRecipient-ID: \n"));
  if (sign) {
    EXPECT_TRUE(contains(message, rsa ? "\nMIC-Info: MD5,RSA\n" : "\nMIC-Info: MD5,LUC\n"));
  }

  r = zt::run_zarn(dir.path(), {"PLAIN"}, {{"PIN", ""}});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(zt::read_text(dir / "PLAIN.ZAD"), in.data);
  if (sign) {
    EXPECT_TRUE(contains(r.output, "Signature  Verified")) << r.output;
    EXPECT_FALSE(contains(r.output, " NOT ")) << r.output;
  }
}

TEST(RoundTrip, EveryModeFormAlgorithmAndInput) {
  for (const char* mode : {"sc", "c", "s"})
    for (bool binary : {false, true})
      for (bool rsa : {false, true})
        for (const Input& in : inputs()) round_trip(mode, binary, rsa, in, 512);
}

TEST(RoundTrip, KeySizesEitherSideOfTheWordForm) {
  const std::vector<Input> all = inputs();
  for (int bits : {944, 952, 1024})
    for (bool rsa : {false, true})
      for (bool binary : {false, true})
        for (int i : {2, 5}) round_trip("sc", binary, rsa, all[static_cast<size_t>(i)], bits);
}

// The engine's largest moduli: an enciphered session key of more than 135
// bytes fills its armoured record's three lines, and the originator line
// after it must still be found.
TEST(RoundTrip, LargestModuli) {
  const std::vector<Input> all = inputs();
  for (int bits : {1088, 1120})
    for (bool rsa : {false, true})
      for (bool binary : {false, true}) round_trip("sc", binary, rsa, all[5], bits);
}

// A digest whose last (most significant) byte is zero is a shorter number;
// its signature verifies all the same.
TEST(RoundTrip, DigestWithZeroTopByte) {
  for (int i = 0;; ++i) {
    std::string text = "digest " + std::to_string(i);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_length = 0;
    EVP_Digest(text.data(), text.size(), md, &md_length, EVP_md5(), nullptr);
    if (md[15] != 0) continue;
    for (bool rsa : {false, true}) round_trip("sc", false, rsa, {"digest with a zero top byte", text}, 512);
    break;
  }
}

}  // namespace
