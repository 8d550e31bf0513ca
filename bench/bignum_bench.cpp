// Byte-form products and reductions beside GMP on the same operands.
//
// Each row times one of our routines and the GMP call that computes the same
// value (mpz_mul, or mpz_tdiv_r by the same modulus), then the program prints
// the ratio ours/GMP per row. The 124-byte rows stand for "128 bytes": a
// double-length product of two 128-byte values would not fit a register, and
// 124 is the longest multiple of four whose square does (248 bytes).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cryptolib/bignum/bignum.h"

namespace {

std::mt19937_64 bench_rng(20261222);

// A random value of exactly `bytes` bytes, its top bit set (as a modulus of
// that size would have), as a register and as an mpz.
void random_operand(bnum* x, mpz_t v, int bytes) {
  std::memset(x, 0, sizeof *x);
  x->b[0] = uint8_t(bytes);
  for (int i = 1; i <= bytes; ++i) x->b[i] = uint8_t(bench_rng());
  x->b[bytes] |= 0x80;
  mpz_import(v, bytes, -1, 1, 0, 0, x->b + 1);
}

struct Operands {
  bnum a, b, m, scaled, product;
  mpz_t av, bv, mv, scaledv, productv, r;
  explicit Operands(int bytes, int bytes_b = 0) {
    mpz_inits(av, bv, mv, scaledv, productv, r, nullptr);
    random_operand(&a, av, bytes);
    random_operand(&b, bv, bytes_b ? bytes_b : bytes);
    random_operand(&m, mv, bytes);
    // A double-length product of two values below the modulus, as an
    // exponentiation reduces it.
    bn_mod(&a, &m);
    bn_mod(&b, &m);
    mpz_import(av, a.b[0], -1, 1, 0, 0, a.b + 1);
    mpz_import(bv, b.b[0], -1, 1, 0, 0, b.b + 1);
    bn_mul(&product, &a, &b);
    mpz_import(productv, product.b[0], -1, 1, 0, 0, product.b + 1);
    scaled = m;
    bn_normalize_divisor(&scaled);
    mpz_import(scaledv, scaled.b[0], -1, 1, 0, 0, scaled.b + 1);
    mpz_realloc2(r, 8 * 512);
  }
  ~Operands() { mpz_clears(av, bv, mv, scaledv, productv, r, nullptr); }
};

struct Row {
  std::string name;
  std::string ours;
  std::string gmp;
};
std::vector<Row> rows;

void add_mul_row(const std::string& name, int bytes, void (*mul)(bnum*, const bnum*, const bnum*), bool square,
                 int bytes_b = 0) {
  auto* ops = new Operands(bytes, bytes_b);
  if (!square && bytes_b) {
    // Unreduced operands of the two stated sizes.
    random_operand(&ops->a, ops->av, bytes);
    random_operand(&ops->b, ops->bv, bytes_b);
  }
  const std::string ours = name + "/ours", gmp = name + "/gmp";
  benchmark::RegisterBenchmark(ours.c_str(), [ops, mul, square](benchmark::State& state) {
    bnum r;
    for (auto _ : state) {
      mul(&r, &ops->a, square ? &ops->a : &ops->b);
      benchmark::DoNotOptimize(r);
    }
  });
  benchmark::RegisterBenchmark(gmp.c_str(), [ops, square](benchmark::State& state) {
    for (auto _ : state) {
      mpz_mul(ops->r, ops->av, square ? ops->av : ops->bv);
      benchmark::DoNotOptimize(ops->r->_mp_d[0]);
    }
  });
  rows.push_back({name, ours, gmp});
}

void add_sqr_row(const std::string& name, int bytes, void (*sqr)(bnum*, const bnum*)) {
  auto* ops = new Operands(bytes);
  const std::string ours = name + "/ours", gmp = name + "/gmp";
  benchmark::RegisterBenchmark(ours.c_str(), [ops, sqr](benchmark::State& state) {
    bnum r;
    for (auto _ : state) {
      sqr(&r, &ops->a);
      benchmark::DoNotOptimize(r);
    }
  });
  benchmark::RegisterBenchmark(gmp.c_str(), [ops](benchmark::State& state) {
    for (auto _ : state) {
      mpz_mul(ops->r, ops->av, ops->av);
      benchmark::DoNotOptimize(ops->r->_mp_d[0]);
    }
  });
  rows.push_back({name, ours, gmp});
}

// Reduction of the double-length product; `scaled` picks bn_mod_norm by the
// pre-scaled modulus, otherwise bn_mod by the true one. Each iteration first
// restores the dividend's L + 1 bytes (the tail above the remainder is zero
// already), which GMP, writing to a separate result, does not need.
void add_mod_row(const std::string& name, int bytes, bool scaled) {
  auto* ops = new Operands(bytes);
  const std::string ours = name + "/ours", gmp = name + "/gmp";
  benchmark::RegisterBenchmark(ours.c_str(), [ops, scaled](benchmark::State& state) {
    bnum x = ops->product;
    const size_t restore = size_t(ops->product.b[0]) + 1;
    const bnum* m = scaled ? &ops->scaled : &ops->m;
    for (auto _ : state) {
      std::memcpy(x.b, ops->product.b, restore);
      if (scaled) {
        bn_mod_norm(&x, m);
      } else {
        bn_mod(&x, m);
      }
      benchmark::DoNotOptimize(x);
    }
  });
  benchmark::RegisterBenchmark(gmp.c_str(), [ops, scaled](benchmark::State& state) {
    mpz_srcptr m = scaled ? ops->scaledv : ops->mv;
    for (auto _ : state) {
      mpz_tdiv_r(ops->r, ops->productv, m);
      benchmark::DoNotOptimize(ops->r->_mp_d[0]);
    }
  });
  rows.push_back({name, ours, gmp});
}

// Keeps each run's time per iteration (ns) for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) ns[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int bytes : {32, 64, 124}) {
    const std::string n = std::to_string(bytes);
    add_mul_row("bn_mul/" + n, bytes, bn_mul, false);
  }
  add_mul_row("bn_mul8/32", 32, bn_mul8, false);
  add_mul_row("bn_mul8x16/32x64", 32, bn_mul8x16, false, 64);
  add_sqr_row("bn_sqr8/32", 32, bn_sqr8);
  add_mul_row("bn_mul9/36", 36, bn_mul9, false);
  add_sqr_row("bn_sqr9/36", 36, bn_sqr9);
  for (int bytes : {32, 64, 124}) {
    const std::string n = std::to_string(bytes);
    add_mod_row("bn_mod_norm/" + n, bytes, true);
    add_mod_row("bn_mod/" + n, bytes, false);
  }

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-22s %12s %12s %8s\n", "row", "ours ns", "gmp ns", "ours/gmp");
  for (const Row& row : rows) {
    auto o = reporter.ns.find(row.ours), g = reporter.ns.find(row.gmp);
    if (o == reporter.ns.end() || g == reporter.ns.end()) continue;
    std::printf("%-22s %12.1f %12.1f %8.2f\n", row.name.c_str(), o->second, g->second, o->second / g->second);
  }
  return 0;
}
