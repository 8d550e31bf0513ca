// Throughput of DES-CBC, the 48-round triple CBC and MD5 on 62016-byte
// buffers (the cipher program's largest working buffer), beside OpenSSL's
// DES_ncbc_encrypt, DES_ede3_cbc_encrypt and MD5 on the same data, and
// beside libgcrypt's DES and three-key triple DES in CBC mode when the build
// found it (its x86-64 triple DES is assembly, the strongest peer). One more
// row times Zarn's threaded deciphering body pass (decipher_body_threaded,
// with the thread count Zarn would use, ZARN_THREADS or the processors
// available) on a triple-DES body of several MiB, against libgcrypt's triple
// DES on one core. After the runs it prints each ratio ours / peer (above 1
// means ours is faster).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#if ZARN_BENCH_GCRYPT
#include <gcrypt.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher/threads.h"
#include "cipher/zarn.h"
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/md5.h"

namespace {

constexpr size_t buffer_size = 62016;

const uint8_t key_material[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                  0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};

std::vector<uint8_t> random_buffer() {
  std::vector<uint8_t> b(buffer_size);
  std::mt19937 gen(1);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * buffer_size);
}

void ours_cbc(benchmark::State& state, bool triple, bool encipher) {
  auto buf = random_buffer();
  des_set_key(key_material, triple, 101);
  std::memset(des_chain, 0, 8);
  for (auto _ : state) {
    if (encipher) des_encipher_buffer(buf.data(), buffer_size);
    else des_decipher_buffer(buf.data(), buffer_size);
    benchmark::DoNotOptimize(buf.data());
  }
  set_bytes(state);
  des_wipe();
}

void BM_ours_des_cbc_encipher(benchmark::State& s) { ours_cbc(s, false, true); }
void BM_ours_des_cbc_decipher(benchmark::State& s) { ours_cbc(s, false, false); }
void BM_ours_des3_cbc_encipher(benchmark::State& s) { ours_cbc(s, true, true); }
void BM_ours_des3_cbc_decipher(benchmark::State& s) { ours_cbc(s, true, false); }

// The body as Zarn's deciphering flow hands it over: full working buffers
// read in order (the bytes copied in, as a read would), each cut into slices
// deciphered by the worker lanes, the plain text taken in order. The lanes
// start and stop once per body, as they do once per message.
constexpr size_t threaded_body_size = size_t{8} << 20;

void BM_ours_des3_cbc_decipher_threaded(benchmark::State& state) {
  std::vector<uint8_t> body(threaded_body_size);
  std::mt19937 gen(2);
  for (auto& x : body) x = static_cast<uint8_t>(gen());
  io_buffer_size = buffer_size;
  des_set_key(key_material, true, 101);
  const int threads = zarn_thread_count();
  uint64_t taken = 0;
  for (auto _ : state) {
    std::memset(des_chain, 0, 8);
    size_t at = 0;
    const GatherBody gather = [&](uint8_t* buf, size_t carry) {
      const size_t n = std::min(size_t{io_buffer_size} - carry, body.size() - at);
      std::memcpy(buf + carry, body.data() + at, n);
      at += n;
      return BodyBlock{carry + n, at == body.size(), 0};
    };
    const TakePlain take = [&](const uint8_t* bytes, size_t count, const BodyBlock&) {
      benchmark::DoNotOptimize(bytes);
      taken += count;
    };
    decipher_body_threaded(gather, take, true, threads);
  }
  if (taken != state.iterations() * threaded_body_size) state.SkipWithError("the pass lost bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * threaded_body_size));
  state.counters["threads"] = threads;
  des_wipe();
}

void openssl_cbc(benchmark::State& state, bool triple, int enc) {
  auto in = random_buffer();
  std::vector<uint8_t> out(buffer_size);
  DES_key_schedule k1, k2, k3;
  DES_cblock keys[3];
  std::memcpy(keys, key_material, sizeof keys);
  DES_set_key_unchecked(&keys[0], &k1);
  DES_set_key_unchecked(&keys[1], &k2);
  DES_set_key_unchecked(&keys[2], &k3);
  DES_cblock iv = {};
  for (auto _ : state) {
    if (triple)
      DES_ede3_cbc_encrypt(in.data(), out.data(), buffer_size, &k1, &k2, &k3, &iv, enc);
    else
      DES_ncbc_encrypt(in.data(), out.data(), buffer_size, &k1, &iv, enc);
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}

void BM_openssl_des_cbc_encipher(benchmark::State& s) { openssl_cbc(s, false, DES_ENCRYPT); }
void BM_openssl_des_cbc_decipher(benchmark::State& s) { openssl_cbc(s, false, DES_DECRYPT); }
void BM_openssl_des3_cbc_encipher(benchmark::State& s) { openssl_cbc(s, true, DES_ENCRYPT); }
void BM_openssl_des3_cbc_decipher(benchmark::State& s) { openssl_cbc(s, true, DES_DECRYPT); }

#if ZARN_BENCH_GCRYPT
void gcrypt_cbc(benchmark::State& state, bool triple, bool encipher) {
  // The library must be initialised once before its first use.
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  if (!ready) {
    state.SkipWithError("libgcrypt is older than its header");
    return;
  }
  auto in = random_buffer();
  std::vector<uint8_t> out(buffer_size);
  gcry_cipher_hd_t h;
  const uint8_t iv[8] = {};
  if (gcry_cipher_open(&h, triple ? GCRY_CIPHER_3DES : GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, 0) ||
      gcry_cipher_setkey(h, key_material, triple ? 24 : 8) || gcry_cipher_setiv(h, iv, 8)) {
    state.SkipWithError("libgcrypt refused the cipher or the key");
    return;
  }
  for (auto _ : state) {
    const gcry_error_t err = encipher ? gcry_cipher_encrypt(h, out.data(), buffer_size, in.data(), buffer_size)
                                      : gcry_cipher_decrypt(h, out.data(), buffer_size, in.data(), buffer_size);
    if (err) state.SkipWithError("libgcrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  gcry_cipher_close(h);
  set_bytes(state);
}

void BM_gcrypt_des_cbc_encipher(benchmark::State& s) { gcrypt_cbc(s, false, true); }
void BM_gcrypt_des_cbc_decipher(benchmark::State& s) { gcrypt_cbc(s, false, false); }
void BM_gcrypt_des3_cbc_encipher(benchmark::State& s) { gcrypt_cbc(s, true, true); }
void BM_gcrypt_des3_cbc_decipher(benchmark::State& s) { gcrypt_cbc(s, true, false); }
#endif

void BM_ours_md5(benchmark::State& state) {
  auto buf = random_buffer();
  md5_context ctx;
  for (auto _ : state) {
    md5_init(&ctx);
    md5_update(&ctx, buf.data(), buffer_size);
    md5_final(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  set_bytes(state);
}

void BM_openssl_md5(benchmark::State& state) {
  auto buf = random_buffer();
  uint8_t digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(buf.data(), buffer_size, digest);
    benchmark::DoNotOptimize(digest);
  }
  set_bytes(state);
}

// Pairs ours and OpenSSL's benchmarks by the name after the prefix.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ours;
  std::map<std::string, std::map<std::string, double>> theirs;  // peer -> name -> rate

  // With repetitions the median replaces the single runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "median") continue;
        name = name.substr(0, name.size() - std::string("_median").size());
      }
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      // The threaded row's peer is the one-core row of the same operation.
      const std::string threaded = "_threaded/real_time";
      if (name.size() > threaded.size() && name.compare(name.size() - threaded.size(), threaded.size(), threaded) == 0)
        name = name.substr(0, name.size() - threaded.size()) + " threaded";
      if (name.rfind("BM_ours_", 0) == 0) ours[name.substr(8)] = it->second;
      else if (name.rfind("BM_openssl_", 0) == 0) theirs["OpenSSL"][name.substr(11)] = it->second;
      else if (name.rfind("BM_gcrypt_", 0) == 0) theirs["libgcrypt"][name.substr(10)] = it->second;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-29s %12s %-10s %12s %8s\n", "", "ours MB/s", "peer", "peer MB/s", "ratio");
    for (const auto& [name, mine] : ours) {
      for (const auto& [peer, rates] : theirs) {
        auto other = rates.find(name.substr(0, name.find(' ')));
        if (other == rates.end()) continue;
        std::printf("%-29s %12.1f %-10s %12.1f %8.3f\n", name.c_str(), mine / 1e6, peer.c_str(),
                    other->second / 1e6, mine / other->second);
      }
    }
  }
};

}  // namespace

BENCHMARK(BM_ours_des_cbc_encipher);
BENCHMARK(BM_openssl_des_cbc_encipher);
BENCHMARK(BM_ours_des_cbc_decipher);
BENCHMARK(BM_openssl_des_cbc_decipher);
BENCHMARK(BM_ours_des3_cbc_encipher);
BENCHMARK(BM_openssl_des3_cbc_encipher);
BENCHMARK(BM_ours_des3_cbc_decipher);
BENCHMARK(BM_openssl_des3_cbc_decipher);
BENCHMARK(BM_ours_des3_cbc_decipher_threaded)->UseRealTime()->Unit(benchmark::kMillisecond);
#if ZARN_BENCH_GCRYPT
BENCHMARK(BM_gcrypt_des_cbc_encipher);
BENCHMARK(BM_gcrypt_des_cbc_decipher);
BENCHMARK(BM_gcrypt_des3_cbc_encipher);
BENCHMARK(BM_gcrypt_des3_cbc_decipher);
#endif
BENCHMARK(BM_ours_md5);
BENCHMARK(BM_openssl_md5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
