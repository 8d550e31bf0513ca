// Whole generations through the built Morvet: the numbers of the written
// pair checked with GMP, reproducibility of typed seeds, PIN protection, and
// the former pair kept when a run fails.
#include <gtest/gtest.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include "cryptolib/symmetric/des.h"
#include "keygen/morvet_runner.h"

using namespace morvet_test;

namespace {

struct Pair {
  Bytes luc, luv;
};

// The name must be given in upper case, as Morvet writes it, whatever case was used on its command
// line.
Pair read_pair(const TempDir& dir, const std::string& name) {
  return {read_file(dir / (name + ".LUC")), read_file(dir / (name + ".LUV"))};
}

// Numbers are stored least significant byte first, so the last byte is the top one. {FF, 00} is
// not in normal form, {FF} is.
bool normal_form(const Bytes& r) { return !r.empty() && r.back() != 0; }

// Every definition of the key pair's numbers, checked with GMP.
void check_pair(const std::vector<Bytes>& pub, const std::vector<Bytes>& priv, int bits,
                const std::string& comment) {
  // The counts are asserted first because every index below relies on them. A failed ASSERT leaves
  // only this function; the calling test goes on.
  ASSERT_EQ(pub.size(), 3u);
  ASSERT_EQ(priv.size(), 10u);
  const Mpz e(pub[0]), n(pub[1]), p(priv[0]), q(priv[1]);
  for (const Bytes& r : {pub[0], pub[1]}) EXPECT_TRUE(normal_form(r));
  // Stops before record 8: ns has a fixed length of five bytes and may end in zeros.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(normal_form(priv[static_cast<size_t>(i)])) << i;
  EXPECT_EQ(n.bits(), static_cast<size_t>(bits));
  // GMP returns 0 for a composite and 1 or 2 for a probable or proven prime, so anything above 0
  // passes.
  EXPECT_GT(mpz_probab_prime_p(p.v, 30), 0);
  EXPECT_GT(mpz_probab_prime_p(q.v, 30), 0);
  // p is kept a few bits shorter than half of n: for 512 bits hp is 252, and 251 to 253 bits are
  // accepted. The size of q follows from n, whose length is checked exactly.
  const int hp = bits / 2 - 4;
  EXPECT_LE(std::abs(static_cast<int>(p.bits()) - hp), 1) << "p bits " << p.bits();
  Mpz pq;
  mpz_mul(pq.v, p.v, q.v);
  EXPECT_EQ(mpz_cmp(pq.v, n.v), 0);

  // L1..L4 and e, the least integer from 65537 coprime to all four.
  Mpz pm, pp, qm, qp, L[4], g;
  mpz_sub_ui(pm.v, p.v, 1);
  mpz_add_ui(pp.v, p.v, 1);
  mpz_sub_ui(qm.v, q.v, 1);
  mpz_add_ui(qp.v, q.v, 1);
  // The order matters: L[0] to L[3] belong to d1 to d4, which are records 2 to 5 of the private
  // file.
  mpz_lcm(L[0].v, pm.v, qm.v);
  mpz_lcm(L[1].v, pm.v, qp.v);
  mpz_lcm(L[2].v, pp.v, qm.v);
  mpz_lcm(L[3].v, pp.v, qp.v);
  // Uses g as shared scratch space, so its value does not outlast a call.
  auto coprime_to_all = [&](const Mpz& x) {
    for (const Mpz& l : L) {
      mpz_gcd(g.v, x.v, l.v);
      if (mpz_cmp_ui(g.v, 1) != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(coprime_to_all(e));
  // Every candidate below e must share a factor with one of the four, or e would not be the least.
  // With e = 65537 the loop does not run.
  for (Mpz c(65537); mpz_cmp(c.v, e.v) < 0; mpz_add_ui(c.v, c.v, 1)) EXPECT_FALSE(coprime_to_all(c));
  for (int i = 0; i < 4; ++i) {
    // Being an inverse of e modulo L[i] and also below L[i] leaves exactly one possible value for
    // each d.
    const Mpz d(priv[static_cast<size_t>(2 + i)]);
    Mpz t;
    mpz_mul(t.v, d.v, e.v);
    mpz_mod(t.v, t.v, L[i].v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "d" << i + 1;
    EXPECT_LT(mpz_cmp(d.v, L[i].v), 0);
  }
  // pi*q = -1 (mod p), qi*p = -1 (mod q), each in range.
  const Mpz pi(priv[6]), qi(priv[7]);
  // Adding 1 turns "is -1 modulo p" into a plain divisibility test. With p = 7 and q = 5, pi is 4,
  // since 4 * 5 + 1 = 21, and qi is 2, since 2 * 7 + 1 = 15.
  Mpz t;
  mpz_mul(t.v, pi.v, q.v);
  mpz_add_ui(t.v, t.v, 1);
  EXPECT_TRUE(mpz_divisible_p(t.v, p.v));
  EXPECT_LT(mpz_cmp(pi.v, p.v), 0);
  mpz_mul(t.v, qi.v, p.v);
  mpz_add_ui(t.v, t.v, 1);
  EXPECT_TRUE(mpz_divisible_p(t.v, q.v));
  EXPECT_LT(mpz_cmp(qi.v, q.v), 0);

  // ns is the low five bytes of n. The resize cuts a longer modulus and pads a shorter one: the
  // 18-bit n has three bytes and gets two zeros.
  Bytes ns = pub[1];
  ns.resize(5, 0);
  EXPECT_EQ(priv[8], ns);
  EXPECT_EQ(std::string(pub[2].begin(), pub[2].end()), comment);
  EXPECT_EQ(std::string(priv[9].begin(), priv[9].end()), comment);
}

// Runs a generation that asks for its seed (/s) and answers with the given text and a carriage
// return. If an extra option makes Morvet ask for something else too, this input is not enough;
// such tests call run_morvet themselves or pass the PIN in the environment.
RunResult generate(const TempDir& dir, const std::string& name, int bits, const std::string& seed,
                   std::vector<std::string> extra = {}, const std::vector<std::string>& env = {}) {
  std::vector<std::string> args = {"g", name, "/k" + std::to_string(bits), "/s"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_morvet(args, dir.path(), seed + "\r", env);
}

TEST(MorvetGenerate, PairsOfEverySizeSatisfyTheirDefinitions) {
  int seed = 0x5EED;
  // Includes a very small size, an odd one and sizes that do not fill whole bytes, where rounding
  // in the bit lengths would show.
  for (int bits : {18, 209, 210, 512, 944, 952, 1024, 1120}) {
    SCOPED_TRACE(bits);
    TempDir dir;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", seed++);
    const RunResult r = generate(dir, "key", bits, hex, {"/cSize test " + std::to_string(bits)});
    ASSERT_EQ(r.status, 0) << r.output;
    const Pair pair = read_pair(dir, "KEY");
    // Set anew by each split_records call, so it has to be checked between the two.
    bool complete = false;
    const auto pub = split_records(pair.luc, &complete);
    EXPECT_TRUE(complete);
    const auto priv = split_records(pair.luv, &complete);
    EXPECT_TRUE(complete);
    check_pair(pub, priv, bits, "Size test " + std::to_string(bits));
    // Exactly the two key files may remain; a leftover working file would fail the comparison.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEY.LUC", "KEY.LUV"}));
    struct stat st;
    ASSERT_EQ(::stat((dir / "KEY.LUV").c_str(), &st), 0);
    // The private key file must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (bits == 512) {
      // Length byte and three bytes of e make 4, length byte and 64 bytes of n make 65, then come
      // the comment's length byte and the 13 characters of "Size test 512".
      EXPECT_EQ(pair.luc.size(), 4u + 65u + 1u + 13u);
      EXPECT_EQ(Bytes(pair.luc.begin(), pair.luc.begin() + 4), (Bytes{3, 1, 0, 1}));
    }
  }
}

TEST(MorvetGenerate, SameTypedSeedGivesTheSamePair) {
  // The two runs differ in key name and in the case of the hexadecimal digits. Equal files
  // therefore show that neither has an influence and that the name is not stored in them.
  TempDir a, b;
  ASSERT_EQ(generate(a, "one", 512, "C0FFEE").status, 0);
  ASSERT_EQ(generate(b, "two", 512, "c0ffee").status, 0);
  EXPECT_EQ(read_pair(a, "ONE").luc, read_pair(b, "TWO").luc);
  EXPECT_EQ(read_pair(a, "ONE").luv, read_pair(b, "TWO").luv);
  // (Seeds that differ only in their lowest bits may well give the same
  // primes: the first random number is taken from the seed's low end and
  // only its next prime counts.)
  TempDir c;
  ASSERT_EQ(generate(c, "three", 512, "123456789ABCDEF0123").status, 0);
  EXPECT_NE(read_pair(a, "ONE").luc, read_pair(c, "THREE").luc);
}

TEST(MorvetGenerate, UnseededRunsGiveDifferentPairs) {
  TempDir a, b;
  ASSERT_EQ(run_morvet({"g", "k", "/k256", "/h"}, a.path()).status, 0);
  ASSERT_EQ(run_morvet({"g", "k", "/k256", "/h"}, b.path()).status, 0);
  EXPECT_NE(read_pair(a, "K").luc, read_pair(b, "K").luc);
  // One of the unseeded pairs also gets the full check; without /c its comment must be empty.
  check_pair(split_records(read_pair(a, "K").luc), split_records(read_pair(a, "K").luv), 256, "");
}

TEST(MorvetGenerate, AnnouncementAndHiddenRun) {
  TempDir dir;
  RunResult r = generate(dir, "Show", 512, "1F", {"/cHello There"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("\n                  LUC key generation keysize 512 bits "
                          "\n                  Public  Key File = SHOW.LUC"
                          "\n                  Private Key File = SHOW.LUV"
                          "\n     Comments Hello There "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n n "), std::string::npos);
  EXPECT_NE(r.output.find(" 512 bits"), std::string::npos);
  // Same seed and size as the run before, but with /h and no comment.
  r = generate(dir, "Hidden", 512, "1F", {"/h"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("\n n "), std::string::npos) << r.output;
  // Hidden or shown, the same seed gives the same numbers.
  auto shown = split_records(read_pair(dir, "SHOW").luv), hidden = split_records(read_pair(dir, "HIDDEN").luv);
  ASSERT_EQ(shown.size(), 10u);
  ASSERT_EQ(hidden.size(), 10u);
  // The last record is the comment, which differs between the two runs; only the nine numbers must
  // agree.
  shown.pop_back();
  hidden.pop_back();
  EXPECT_EQ(shown, hidden);
}

TEST(MorvetGenerate, DefaultSizeIs512) {
  TempDir dir;
  const RunResult r = run_morvet({"g", "d", "/h"}, dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("keysize 512 bits "), std::string::npos);
  EXPECT_EQ(Mpz(split_records(read_pair(dir, "D").luc)[1]).bits(), 512u);
}

TEST(MorvetGenerate, PinProtectedPairsDecipherToThePlainPair) {
  TempDir dir;
  ASSERT_EQ(generate(dir, "plain", 512, "ABCDEF", {"/cPin Test"}).status, 0);
  const auto plain = split_records(read_pair(dir, "PLAIN").luv);
  // The lengths 8, 12 and 40 cover a PIN of a single DES key, a longer one, and one beyond the 33
  // characters that count.
  for (const std::string& pin : std::vector<std::string>{"8charpin", "twelve-chars", std::string(40, 'z')}) {
    SCOPED_TRACE(pin);
    // Typed for the short ones, from the environment for the long one.
    const bool typed = pin.size() <= 12;
    // The input answers the prompts in their order: the PIN, the PIN again, then the seed. The
    // seed equals that of the plain pair, so both runs find the same numbers.
    const RunResult r = typed ? run_morvet({"g", "prot", "/k512", "/ps", "/cPin Test"}, dir.path(),
                                           pin + "\r" + pin + "\rABCDEF\r")
                              : generate(dir, "prot", 512, "ABCDEF", {"/p", "/cPin Test"}, {"PIN=" + pin});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n DES encrypted keys \n p "), std::string::npos);
    const Pair pair = read_pair(dir, "PROT");
    // The PIN touches the private file alone; the public file must stay the same byte for byte.
    EXPECT_EQ(pair.luc, read_pair(dir, "PLAIN").luc);
    const auto priv = split_records(pair.luv);
    ASSERT_EQ(priv.size(), 10u);
    EXPECT_EQ(priv[8], plain[8]);  // ns and the comment stay in clear
    EXPECT_EQ(priv[9], plain[9]);
    EXPECT_NE(priv[0], plain[0]);
    // Only the first 33 characters of a PIN take part in the key. The cut changes nothing for the
    // two short ones and shortens the 40 letters.
    EXPECT_EQ(unprotect(priv, pin.substr(0, 33)), plain);
    if (pin.size() == 8) {
      // Single DES exactly as OpenSSL computes it.
      DES_cblock k;
      std::memcpy(k, pin.data(), 8);
      DES_key_schedule ks;
      // The unchecked variant takes the PIN's bytes as they are; a checking one could refuse them
      // for their parity bits.
      DES_set_key_unchecked(&k, &ks);
      DES_cblock iv = {0};
      Bytes padded = plain[0];
      // DES works on whole 8-byte blocks, so the plain number is filled up to the stored length.
      // The zeros go to the most significant end and leave its value unchanged.
      padded.resize(priv[0].size(), 0);
      Bytes out(padded.size());
      DES_ncbc_encrypt(padded.data(), out.data(), static_cast<long>(padded.size()), &ks, &iv, DES_ENCRYPT);
      EXPECT_EQ(out, priv[0]);
    }
  }
}

// Of the environment Morvet reads PIN alone, and takes it as it stands: the
// cipher program's no-PIN marker, its own setting, SENDER and PATH change
// nothing (the key files are looked for only where the name says).
TEST(MorvetGenerate, OnlyPinIsTakenFromTheEnvironment) {
  TempDir dir;
  ASSERT_EQ(generate(dir, "plain", 256, "C0FFEE").status, 0);
  const std::vector<std::string> env = {"PIN=7316", "NO_PIN_MARKER=7316", "SENDER=ALICE", "PATH=" + dir.path().string()};
  const RunResult r = generate(dir, "prot", 256, "C0FFEE", {"/p"}, env);
  ASSERT_EQ(r.status, 0) << r.output;
  // Deciphering with the PIN exactly as given must lead back to the pair made from the same seed
  // without a PIN.
  EXPECT_EQ(unprotect(split_records(read_pair(dir, "PROT").luv), "7316"),
            split_records(read_pair(dir, "PLAIN").luv));
  ::mkdir((dir / "sub").c_str(), 0755);
  // The key files lie in the parent folder, which PATH names, yet a run inside the subfolder must
  // not find them.
  const RunResult d = run_morvet({"d", "plain"}, dir / "sub", "", {"PATH=" + dir.path().string()});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.output.find("   error 2 opening PLAIN.LUV\n    Not Found \n"), std::string::npos) << d.output;
}

TEST(MorvetGenerate, WeakPinEndsWith80AndKeepsTheFormerPair) {
  TempDir dir;
  ASSERT_EQ(generate(dir, "keep", 256, "1234").status, 0);
  const Pair before = read_pair(dir, "KEEP");
  // An empty PIN gives the all-zero key; "\x01\x01..." is a weak key too.
  for (const std::string& pin : std::vector<std::string>{"", "\x01\x01\x01\x01\x01\x01\x01\x01"}) {
    // The seed differs from that of the kept pair, so a run that did write its result would show
    // up in the comparison below.
    const RunResult r = generate(dir, "keep", 256, "9999", {"/p"}, {"PIN=" + pin});
    EXPECT_EQ(r.status, 80) << r.output;
    EXPECT_NE(r.output.find("\n error 80 \n"), std::string::npos);
    // Refused at once: no seed is asked for, no prime searched.
    EXPECT_EQ(r.output.find("secret seed"), std::string::npos) << r.output;
    const Pair after = read_pair(dir, "KEEP");
    EXPECT_EQ(after.luc, before.luc);
    EXPECT_EQ(after.luv, before.luv);
    // The refused run must not leave a partly written file beside the former pair either.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEEP.LUC", "KEEP.LUV"}));
  }
}

TEST(MorvetGenerate, EscapeAtTheSeedPromptEndsWithZeroAndKeepsTheFormerPair) {
  TempDir dir;
  ASSERT_EQ(generate(dir, "keep", 128, "77").status, 0);
  const Pair before = read_pair(dir, "KEEP");
  // Two digits are typed and then Escape, with no carriage return: the digits already entered must
  // not be used as a seed.
  const RunResult r = run_morvet({"g", "keep", "/s", "/k128"}, dir.path(), "12\x1b");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_pair(dir, "KEEP").luv, before.luv);
  EXPECT_EQ(read_pair(dir, "KEEP").luc, before.luc);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"KEEP.LUC", "KEEP.LUV"}));
}

TEST(MorvetGenerate, KeyNameMayHoldAFolderMatchedInAnyCase) {
  TempDir dir;
  ::mkdir((dir / "Keys").c_str(), 0755);
  // The existing folder "Keys" is matched despite its case and keeps its name, while the files
  // created in it get upper-case names.
  const RunResult r = generate(dir, "keys/mine", 128, "5");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(folder_entries(dir / "Keys"), (std::vector<std::string>{"MINE.LUC", "MINE.LUV"}));
  // The display resolves the folder and the file name in the same way, so a third spelling still
  // finds the pair.
  const RunResult d = run_morvet({"d", "Keys/Mine"}, dir.path());
  EXPECT_EQ(d.status, 0) << d.output;
  EXPECT_NE(d.output.find(" bits = 128"), std::string::npos);
}

}  // namespace
