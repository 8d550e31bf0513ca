// Word-form multiplication, squaring and remainder at 32, 64, 128 and 140 bytes
// beside GMP's mpz_mul and mpz_tdiv_r on the same values (results
// preallocated, so GMP does no allocation in the timed loop). At 128 bytes
// the operands exceed the 16-limb routines and wn_mul runs. After the runs it
// prints each ratio ours / GMP (below 1 means ours is faster), from the
// medians when run with --benchmark_repetitions.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "cryptolib/bignum/bignum.h"

namespace {

// Operands of `bytes` bytes: a modulus m with its top bit set, a and b below
// it, and their product x, as registers and as GMP integers.
struct Operands {
  wnum a, b, m, x;
  mpz_t za, zb, zm, zx, zr;

  explicit Operands(int bytes) {
    std::mt19937_64 rng(static_cast<uint64_t>(bytes));
    const int limbs = bytes / 4;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    std::memset(&m, 0, sizeof m);
    for (int i = 1; i <= limbs; ++i) {
      m.w[i] = static_cast<uint32_t>(rng());
      a.w[i] = static_cast<uint32_t>(rng());
      b.w[i] = static_cast<uint32_t>(rng());
    }
    m.w[limbs] |= 0x80000000u;
    a.w[limbs] &= 0x7FFFFFFFu;
    b.w[limbs] &= 0x7FFFFFFFu;
    a.w[0] = b.w[0] = m.w[0] = static_cast<uint32_t>(limbs);
    wn_mul(&x, &a, &b);
    mpz_inits(za, zb, zm, zx, nullptr);
    mpz_init2(zr, 2 * 32 * 70);
    import(za, &a), import(zb, &b), import(zm, &m), import(zx, &x);
  }
  ~Operands() { mpz_clears(za, zb, zm, zx, zr, nullptr); }
  static void import(mpz_t z, const wnum* v) { mpz_import(z, v->w[0], -1, 4, 0, 0, &v->w[1]); }
};

void ours_mul(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  wnum r;
  for (auto _ : state) {
    if (o.a.w[0] <= 16) {
      wn_mul16(&r, &o.a, &o.b);
    } else {
      wn_mul(&r, &o.a, &o.b);
    }
    benchmark::DoNotOptimize(r);
  }
}

void ours_sqr(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  wnum r;
  for (auto _ : state) {
    if (o.a.w[0] <= 16) {
      wn_sqr16(&r, &o.a);
    } else {
      wn_mul(&r, &o.a, &o.a);
    }
    benchmark::DoNotOptimize(r);
  }
}

void ours_mod(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  wnum x = o.x;
  for (auto _ : state) {
    // The copy of the product's limbs is part of the work: wn_mod reduces
    // in place.
    wn_copy(&x, &o.x);
    wn_mod(&x, &o.m);
    benchmark::DoNotOptimize(x);
  }
}

void gmp_mul(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpz_mul(o.zr, o.za, o.zb);
    benchmark::DoNotOptimize(o.zr[0]._mp_d);
  }
}

void gmp_sqr(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpz_mul(o.zr, o.za, o.za);
    benchmark::DoNotOptimize(o.zr[0]._mp_d);
  }
}

void gmp_mod(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpz_tdiv_r(o.zr, o.zx, o.zm);
    benchmark::DoNotOptimize(o.zr[0]._mp_d);
  }
}

// 140 bytes: the longest modulus of the public-key engine.
BENCHMARK(ours_mul)->Arg(32)->Arg(64)->Arg(128)->Arg(140);
BENCHMARK(gmp_mul)->Arg(32)->Arg(64)->Arg(128)->Arg(140);
BENCHMARK(ours_sqr)->Arg(32)->Arg(64)->Arg(128)->Arg(140);
BENCHMARK(gmp_sqr)->Arg(32)->Arg(64)->Arg(128)->Arg(140);
BENCHMARK(ours_mod)->Arg(32)->Arg(64)->Arg(128)->Arg(140);
BENCHMARK(gmp_mod)->Arg(32)->Arg(64)->Arg(128)->Arg(140);

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the run; otherwise the one run.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.str())) {
        times_[r.run_name.str()] = r.GetAdjustedRealTime();
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[r.run_name.str()] = r.GetAdjustedRealTime();
        medians_.insert(r.run_name.str());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratio ours / GMP (time per operation)\n");
    const char* rows[][3] = {{"mul", "wn_mul16 (wn_mul from 128)", "mpz_mul"},
                             {"sqr", "wn_sqr16 (wn_mul from 128)", "mpz_mul"},
                             {"mod", "wn_mod of a double-length product", "mpz_tdiv_r"}};
    for (const auto& row : rows) {
      for (int bytes : {32, 64, 128, 140}) {
        const std::string ours = std::string("ours_") + row[0] + "/" + std::to_string(bytes);
        const std::string gmp = std::string("gmp_") + row[0] + "/" + std::to_string(bytes);
        if (!times_.count(ours) || !times_.count(gmp)) continue;
        std::printf("  %-34s %4d bytes  %8.1f ns vs %-10s %8.1f ns  ratio %.2f\n", row[1], bytes, times_.at(ours),
                    row[2], times_.at(gmp), times_.at(ours) / times_.at(gmp));
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
