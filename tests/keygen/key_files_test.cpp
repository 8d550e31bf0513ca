// Writing key files: record layout, ns, the comment record, replacement of
// a former pair, permissions, and the failures reported by the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

Bytes record(const Bytes& le) {
  Bytes r(le.size() + 1);
  r[0] = static_cast<uint8_t>(le.size());
  std::copy(le.begin(), le.end(), r.begin() + 1);
  return r;
}

// A key pair with distinct recognisable values in every field.
KeyPair sample_key(const char* comment) {
  KeyPair k;
  std::memset(&k, 0, sizeof k);
  set_value(&k.e, {0x01, 0x00, 0x01});
  set_value(&k.n, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7});
  set_value(&k.p, {0x11, 0x12});
  set_value(&k.q, {0x21, 0x22, 0x23});
  set_value(&k.d1, {0x31});
  set_value(&k.d2, {0x41, 0x42});
  set_value(&k.d3, {0x51, 0x52, 0x53});
  set_value(&k.d4, {0x61});
  set_value(&k.pi, {0x71, 0x72});
  set_value(&k.qi, {0x81});
  std::strncpy(k.comment, comment, sizeof k.comment - 1);
  return k;
}

TEST(KeyFiles, PairIsWrittenInRecordOrderAndReplacesAFormerPair) {
  TempDir dir;
  const std::string luv = dir / "KEY.LUV", luc = dir / "KEY.LUC";
  // A former, longer pair, and a private file readable by all.
  write_file(luv, Bytes(500, 0xEE));
  write_file(luc, Bytes(300, 0xEE));
  ::chmod(luv.c_str(), 0644);

  const KeyPair k = sample_key("Test");
  open_private_key_file(luv);
  // The former pair is untouched until the new one is complete.
  EXPECT_EQ(read_file(luv), Bytes(500, 0xEE));
  write_key_files(&k, luc);

  Bytes expect_private;
  for (const Bytes& v : std::vector<Bytes>{{0x11, 0x12}, {0x21, 0x22, 0x23}, {0x31}, {0x41, 0x42},
                                           {0x51, 0x52, 0x53}, {0x61}, {0x71, 0x72}, {0x81},
                                           {0xC1, 0xC2, 0xC3, 0xC4, 0xC5}, {'T', 'e', 's', 't'}}) {
    const Bytes r = record(v);
    expect_private.insert(expect_private.end(), r.begin(), r.end());
  }
  EXPECT_EQ(read_file(luv), expect_private);
  const Bytes expect_public = {3, 1, 0, 1, 7, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 4, 'T', 'e', 's', 't'};
  EXPECT_EQ(read_file(luc), expect_public);

  struct stat st;
  ASSERT_EQ(::stat(luv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The former pair is kept beside the new one, owner-only.
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"KEY.LUC", "KEY.LUC~", "KEY.LUV", "KEY.LUV~"}));
  EXPECT_EQ(read_file(luv + "~"), Bytes(500, 0xEE));
  EXPECT_EQ(read_file(luc + "~"), Bytes(300, 0xEE));
  for (const std::string& kept : {luv + "~", luc + "~"}) {
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << kept;
  }
}

TEST(KeyFiles, EmptyCommentIsOneZeroByteInBothFiles) {
  TempDir dir;
  const KeyPair k = sample_key("");
  open_private_key_file(dir / "E.LUV");
  write_key_files(&k, dir / "E.LUC");
  const Bytes luv = read_file(dir / "E.LUV"), luc = read_file(dir / "E.LUC");
  ASSERT_FALSE(luv.empty());
  EXPECT_EQ(luv.back(), 0);
  EXPECT_EQ(luc.size(), 13u);
  EXPECT_EQ(luc.back(), 0);
}

TEST(MorvetProgram, PrivateKeyFileThatCannotBeCreated) {
  TempDir dir;
  // A missing folder, and a private key file that is read-only: the
  // creation message with the system error number, status 1, nothing asked.
  RunResult r = run_morvet({"g", "nofolder/key", "/p"}, dir.path(), "12345678\r");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n Error aab 2 creating NOFOLDER/KEY.LUV "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Enter PIN"), std::string::npos);

  write_file(dir / "RO.LUV", Bytes{1, 2, 3});
  ::chmod((dir / "RO.LUV").c_str(), 0400);
  if (::geteuid() != 0) {  // the superuser may write anyway
    r = run_morvet({"g", "ro"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\n Error aab 13 creating RO.LUV "), std::string::npos) << r.output;
  }
  ::mkdir((dir / "DIR.LUV").c_str(), 0755);
  r = run_morvet({"g", "dir"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n Error aab 21 creating DIR.LUV "), std::string::npos) << r.output;
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"DIR.LUV", "RO.LUV"}));
}

TEST(MorvetProgram, PublicKeyFileThatCannotBeCreated) {
  TempDir dir;
  ::mkdir((dir / "PUB.LUC").c_str(), 0755);
  const RunResult r = run_morvet({"g", "pub", "/k64", "/h"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n Error 21 creating PUB.LUC \n"), std::string::npos) << r.output;
  // No half pair: the private key file is not put in place either.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"PUB.LUC"}));
}

}  // namespace
