// The threaded body passes against the single-threaded loops: the same
// bytes, digest and final chain for bodies of 0 to a few MiB cut at every
// block boundary, single and triple DES, any thread count; and through the
// built Zarn, messages made on one path read back on the other. Run under
// ThreadSanitizer by .ci/run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <cstring>

#include "cipher/harness.h"
#include "cipher/threads.h"
#include "cipher/zarn.h"
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/md5.h"

namespace {

using Bytes = std::string;  // file contents as text, as the cipher tests hold them
using zt::contains;

constexpr uint16_t full_buffer = 62016;

const uint8_t key24[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x01, 0x23, 0x45, 0x67,
                           0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t iv[8] = {0xA5, 0x5A, 0x0F, 0xF0, 0x3C, 0xC3, 0x96, 0x69};

// Sizes around the working buffer's blocks and 8-byte groups, and a body of
// several MiB (which also wraps the digest ring).
std::vector<size_t> sizes(size_t block) {
  return {0, 1, 8, 9, 1000, block - 1, block, block + 8, 5 * block + 3, size_t{3} << 20};
}

// Runs f(block, triple, size) for both working-buffer sizes, single and
// triple DES (its key set), and every size of sizes(block), leaving out the
// multi-MiB body with the small buffer.
template <class F>
void for_each_shape(F&& f) {
  for (uint16_t block : {uint16_t{240}, full_buffer}) {
    io_buffer_size = block;
    for (bool triple : {false, true}) {
      des_set_key(key24, triple, 101);
      for (size_t size : sizes(block)) {
        if (block == 240 && size > (size_t{1} << 20)) continue;
        f(block, triple, size);
      }
    }
  }
}

struct Serial {
  Bytes out;
  uint8_t chain[8];
};

TEST(ThreadedBody, ThreadCountSetting) {
  struct Case {
    const char* setting;
    int processors;
    int threads;
  };
  const Case cases[] = {
      {nullptr, 15, zarn_threads_default_max}, {nullptr, 1, 1},    {nullptr, 0, 1},   {nullptr, 3, 3},
      {"1", 15, 1},                            {"4", 2, 4},        {"64", 4, 64},     {"65", 4, zarn_threads_max},
      {"99999999999999999999", 4, zarn_threads_max},               {"", 4, 4},        {"0", 4, 4},
      {"-2", 4, 4},                            {"3x", 4, 4},       {" 3", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(zarn_threads_from(c.setting, c.processors), c.threads);
  }
  // The wide deciphering path lowers the default's cap, never a setting.
  EXPECT_EQ(zarn_threads_from(nullptr, 15, zarn_threads_default_wide), zarn_threads_default_wide);
  EXPECT_EQ(zarn_threads_from(nullptr, 1, zarn_threads_default_wide), 1);
  EXPECT_EQ(zarn_threads_from("8", 15, zarn_threads_default_wide), 8);
}

// Deciphering: blocks handed over as the flows gather them (odd counts, so
// unfinished groups are carried over), against the one-block CBC routines
// over the whole groups.
TEST(ThreadedBody, DecipheringMatchesTheSerialPass) {
  for_each_shape([](uint16_t block, bool triple, size_t size) {
    Bytes body = zt::random_bytes(size, size + block);
    Serial want;
    want.out = body.substr(0, size / 8 * 8);
    // Block by block through the one-block routines, apart from the
    // multi-block kernels under test.
    std::memcpy(want.chain, iv, 8);
    for (size_t at = 0; at < want.out.size(); at += 8) {
      auto* block = reinterpret_cast<uint8_t*>(&want.out[at]);
      if (triple) {
        des3_decipher_cbc(want.chain, block);
      } else {
        des_decipher_cbc(want.chain, block);
      }
    }
    for (bool cipher : {true, false})
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(block) + (triple ? " triple " : " single ") + std::to_string(size) +
                     (cipher ? " enciphered " : " clear ") + std::to_string(threads));
        size_t at = 0, turn = 0;
        GatherBody gather = [&](uint8_t* buf, size_t carry) {
          // Every third block full, the others of an odd length.
          size_t room = block - carry;
          size_t want_bytes = turn++ % 3 == 0 ? room : (room * (turn % 7 + 1)) / 8 | 1;
          size_t take = std::min(want_bytes, size - at);
          std::memcpy(buf + carry, body.data() + at, take);
          at += take;
          return BodyBlock{carry + take, at == size, 'z'};
        };
        Bytes got;
        int lasts = 0;
        TakePlain take = [&](const uint8_t* bytes, size_t count, const BodyBlock& b) {
          EXPECT_EQ(count % 8, 0u);
          got.append(reinterpret_cast<const char*>(bytes), count);
          lasts += b.last;
        };
        std::memcpy(des_chain, iv, 8);
        decipher_body_threaded(gather, take, cipher, threads);
        EXPECT_TRUE(got == (cipher ? want.out : body.substr(0, size / 8 * 8)));  // no dump of MiB
        EXPECT_EQ(lasts, size > 0 ? 1 : 0);
        if (cipher) {
          EXPECT_EQ(0, std::memcmp(des_chain, want.chain, 8));
        }
      }
  });
}

// Enciphering: the pipelined pass against the single loop's steps, digest
// and final chain included.
TEST(ThreadedBody, EncipheringMatchesTheSerialLoop) {
  for_each_shape([](uint16_t block, bool triple, size_t size) {
    const Bytes plain = zt::random_bytes(size, 3 * size + block);
    for (bool cipher : {true, false})
      for (bool sign : {true, false}) {
        SCOPED_TRACE(std::to_string(block) + (triple ? " triple " : " single ") + std::to_string(size) +
                     (cipher ? " enciphered" : " clear") + (sign ? " signed" : ""));
        size_t at = 0;
        ReadPlain read = [&](uint8_t* buf) {
          size_t take = std::min<size_t>(block, size - at);
          std::memcpy(buf, plain.data() + at, take);
          at += take;
          return PlainBlock{take, at == size};
        };
        CloseBlock close = [](uint8_t* buf, const PlainBlock& b) {
          size_t n = b.count;
          while (n % 8 != 0) buf[n++] = 0;
          return n;
        };
        Bytes got;
        WriteBlock write = [&](uint8_t* buf, size_t n, const PlainBlock&) {
          got.append(reinterpret_cast<const char*>(buf), n);
        };

        // The single loop.
        std::vector<uint8_t> buffer(size_t{block} + io_buffer_spare);
        md5_context serial_digest;
        md5_init(&serial_digest);
        std::memcpy(des_chain, iv, 8);
        for (bool last = false; !last;) {
          PlainBlock b = read(buffer.data());
          last = b.last;
          if (b.count == 0) break;
          if (sign) md5_update(&serial_digest, buffer.data(), static_cast<uint16_t>(b.count));
          size_t n = close(buffer.data(), b);
          if (cipher) des_encipher_buffer(buffer.data(), static_cast<uint16_t>(n));
          write(buffer.data(), n, b);
        }
        md5_final(&serial_digest);
        uint8_t serial_chain[8];
        std::memcpy(serial_chain, des_chain, 8);
        const Bytes want = got;

        got.clear();
        at = 0;
        md5_context digest;
        md5_init(&digest);
        std::memcpy(des_chain, iv, 8);
        encipher_body_pipelined(read, close, write, sign ? &digest : nullptr, cipher);
        md5_final(&digest);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(0, std::memcmp(des_chain, serial_chain, 8));
        if (sign) {
          EXPECT_EQ(0, std::memcmp(digest.digest, serial_digest.digest, 16));
        }
      }
  });
}

// The digest lane gives md5_update's digest whatever the pieces.
TEST(ThreadedBody, DigestLaneMatchesMd5) {
  const Bytes data = zt::random_bytes((size_t{3} << 20) + 77, 5);
  md5_context want;
  md5_init(&want);
  for (size_t at = 0; at < data.size(); at += 0xFFF0)
    md5_update(&want, data.data() + at, static_cast<uint16_t>(std::min<size_t>(0xFFF0, data.size() - at)));
  md5_final(&want);
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{32768}, size_t{32769}, size_t{100000}}) {
    SCOPED_TRACE(piece);
    size_t total = piece == 1 ? 70000 : data.size();  // byte by byte, a shorter stream
    md5_context ref;
    md5_init(&ref);
    md5_update(&ref, data.data(), 0);
    for (size_t at = 0; at < total; at += 0xFFF0)
      md5_update(&ref, data.data() + at, static_cast<uint16_t>(std::min<size_t>(0xFFF0, total - at)));
    md5_final(&ref);
    md5_context got;
    md5_init(&got);
    {
      DigestLane lane(&got);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      for (size_t at = 0; at < total; at += piece) lane.add(bytes + at, std::min(piece, total - at));
      lane.finish();
    }
    md5_final(&got);
    EXPECT_EQ(0, std::memcmp(got.digest, ref.digest, 16));
    if (total == data.size()) {
      EXPECT_EQ(0, std::memcmp(got.digest, want.digest, 16));
    }
  }
}

// Through the built Zarn: a message made with threads reads back without and
// with them, and one made without reads back with them, in every mode and
// both forms; the end marker and fill rules at the block edges included.
TEST(ThreadedBody, ProgramsAgreeAcrossThreadCounts) {
  zt::TempDir dir;
  zt::install_key(dir, "ALICE", zt::make_key_pair(512, 71));
  zt::install_key(dir, "BOB", zt::make_key_pair(512, 72, "bobpin12"));
  Bytes ends_in_zero(full_buffer, 'q');
  ends_in_zero.back() = '\0';
  const Bytes inputs[] = {"", "A", Bytes("abcdefg\0z", 9), ends_in_zero,
                          zt::random_bytes(3 * full_buffer + 17, 11) + Bytes(8, '\0'),
                          zt::random_bytes(size_t{3} << 20, 12)};
  for (const char* mode : {"sc", "c", "s"})
    for (bool binary : {false, true})
      for (const Bytes& in : inputs)
        for (const char* made_with : {"4", "1"}) {
          SCOPED_TRACE(std::string(mode) + (binary ? " binary " : " armoured ") + std::to_string(in.size()) +
                       " made with " + made_with);
          zt::write_file(dir / "PLAIN.TXT", in);
          std::vector<std::string> args = {std::string("-") + mode + "t" + (binary ? "b" : ""), "PLAIN.TXT"};
          if (contains(mode, "c")) args.push_back("ALICE");
          args.push_back("BOB");
          zt::RunResult r = zt::run_zarn(dir.path(), args, {{"PIN", "bobpin12"}, {"ZARN_THREADS", made_with}});
          ASSERT_EQ(r.status, 0) << r.output;
          for (const char* read_with : {"1", "3", "8"}) {
            if (std::string(read_with) == made_with) continue;
            zt::RunResult d = zt::run_zarn(dir.path(), {"PLAIN.ZAR"}, {{"PIN", ""}, {"ZARN_THREADS", read_with}});
            ASSERT_EQ(d.status, 0) << read_with << d.output;
            EXPECT_TRUE(zt::read_text(dir / "PLAIN.ZAD") == in) << read_with;
            if (contains(mode, "s")) {
              EXPECT_TRUE(contains(d.output, "Signature  Verified")) << d.output;
            }
          }
        }
}

// Triple DES through the programs: twelve timed keystrokes give a 12-byte
// session key; the message is made with threads and read back with and
// without them.
TEST(ThreadedBody, TripleDesMessagesAcrossThreadCounts) {
  zt::TempDir dir;
  zt::install_key(dir, "ALICE", zt::make_key_pair(512, 73));
  zt::install_key(dir, "BOB", zt::make_key_pair(512, 74, "bobpin12"));
  const Bytes in = zt::random_bytes(3 * full_buffer + 5, 13) + Bytes(1, '\0');
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "armoured");
    zt::write_file(dir / "PLAIN.TXT", in);
    std::vector<zt::Stroke> typed;
    for (int i = 0; i < 12; ++i) typed.push_back({330, std::string(1, static_cast<char>('a' + i))});
    typed.push_back({330, "\r"});
    zt::RunResult r = zt::run_in_pty(dir.path(), {binary ? "-scb" : "-sc", "PLAIN.TXT", "ALICE", "BOB"},
                                     {{"PIN", "bobpin12"}, {"ZARN_THREADS", "4"}}, "Strike any Key", typed);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(contains(r.output, "triple DES")) << r.output;
    for (const char* read_with : {"1", "8"}) {
      zt::RunResult d = zt::run_zarn(dir.path(), {"PLAIN.ZAR"}, {{"PIN", ""}, {"ZARN_THREADS", read_with}});
      ASSERT_EQ(d.status, 0) << read_with << d.output;
      EXPECT_TRUE(zt::read_text(dir / "PLAIN.ZAD") == in) << read_with;
      EXPECT_TRUE(contains(d.output, "Signature  Verified")) << d.output;
    }
  }
}

// Under an address-space limit that leaves no room for thread stacks (or
// for only some), the passes run their lanes' work in place: same bytes,
// status 0, never an abort. Not under a sanitizer, whose runtime reserves
// far more address space than the limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
zt::RunResult run_zarn_limited(const std::filesystem::path& dir, const std::vector<std::string>& args,
                               const zt::Env& env, rlim_t address_space) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    struct rlimit limit = {address_space, address_space};
    setrlimit(RLIMIT_AS, &limit);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<std::string> words = {"Zarn"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = zt::make_env(env);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(ZARN_EXE, argv.data(), envp.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  zt::RunResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(ThreadedBody, ThreadsRefusedByTheSystemFallBackInPlace) {
  zt::TempDir dir;
  zt::install_key(dir, "ALICE", zt::make_key_pair(512, 75));
  zt::install_key(dir, "BOB", zt::make_key_pair(512, 76, "bobpin12"));
  const Bytes in = zt::random_bytes(3 * full_buffer + 7, 14);
  for (rlim_t mib : {20, 48})
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::to_string(mib) + (binary ? " MiB binary" : " MiB armoured"));
      zt::write_file(dir / "PLAIN.TXT", in);
      zt::RunResult r = run_zarn_limited(dir.path(), {binary ? "-sctb" : "-sct", "PLAIN.TXT", "ALICE", "BOB"},
                                         {{"PIN", "bobpin12"}, {"ZARN_THREADS", "8"}}, mib << 20);
      ASSERT_EQ(r.status, 0);
      r = run_zarn_limited(dir.path(), {"PLAIN.ZAR"}, {{"PIN", ""}, {"ZARN_THREADS", "8"}}, mib << 20);
      ASSERT_EQ(r.status, 0);
      EXPECT_TRUE(zt::read_text(dir / "PLAIN.ZAD") == in);
    }
}
#endif

}  // namespace
