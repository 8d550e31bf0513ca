// Test support for Zarn: running the built program with a chosen
// environment (optionally in a pseudo-terminal with timed keystrokes), and
// key pairs made with GMP in the layout the key files use. Folders, files
// and the runners themselves come from tests/support.
#pragma once

#include <gmp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cryptolib/symmetric/des.h"
#include "programs.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/run.h"

namespace zt {

namespace fs = std::filesystem;

// Files are read as text here: messages are compared with strings.
using support::read_text;
using support::write_file;
using support::fixture_dir;
using support::TempDir;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

using Env = std::map<std::string, std::string>;

// The environment of a run: a small fixed base (no PIN, SENDER or PATH from
// the caller's environment) plus `env`.
inline std::vector<std::string> make_env(const Env& env) {
  std::vector<std::string> out = {"LANG=C", "TERM=xterm"};
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Runs Zarn in `dir` with stdin from `input` (a pipe) and stdout+stderr
// captured. A `file_size_limit` of 0 or more makes the disk full for the run:
// every write that would grow a file past it fails (EFBIG).
inline RunResult run_zarn(const fs::path& dir, const std::vector<std::string>& args,
                          const Env& env = {}, const std::string& input = "",
                          long file_size_limit = -1) {
  support::RunSpec spec;
  spec.args = args;
  spec.cwd = dir;
  spec.clean_env = true;
  spec.env = make_env(env);
  spec.input = {{0, input}};
  spec.file_size_limit = file_size_limit;
  const support::RunResult r = support::run_program(ZARN_EXE, spec);
  return {r.status(), r.output};
}

// A keystroke for run_in_pty: text sent after a pause.
struct Stroke {
  int delay_ms;
  std::string text;
};

// Runs Zarn in a pseudo-terminal, sending each stroke after its delay once
// the output so far contains `wait_for` (when not empty), and collects all
// output until the program ends (killed after 30 s).
inline RunResult run_in_pty(const fs::path& dir, const std::vector<std::string>& args, const Env& env,
                            const std::string& wait_for, const std::vector<Stroke>& strokes) {
  support::PtyOptions options;
  options.cwd = dir;
  options.clean_env = true;
  options.env = make_env(env);
  support::PtyProcess run(ZARN_EXE, args, options);
  if (!wait_for.empty()) run.wait_for(wait_for, 20000);
  for (const Stroke& s : strokes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.delay_ms);
    while (std::chrono::steady_clock::now() < until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      run.read_some(static_cast<int>(left.count()) + 1);
    }
    run.send(s.text);
  }
  const int status = run.finish(30000);
  return {status, run.output()};
}

// ---------------------------------------------------------------------------
// Key pairs made with GMP.

inline std::string record_of(const mpz_t v) {
  size_t count = 0;
  std::vector<uint8_t> bytes((mpz_sizeinbase(v, 2) + 7) / 8 + 1);
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, v);
  if (count == 0) {
    bytes[0] = 0;
    count = 1;
  }
  std::string r(1, static_cast<char>(count));
  r.append(reinterpret_cast<const char*>(bytes.data()), count);
  return r;
}

struct KeyPair {
  std::string luc;  // the .LUC file
  std::string luv;  // the .LUV file
  int n_bytes = 0;
};

// A LUC key pair of `bits` bits, e = 65537, in the key file layout. With a
// PIN the eight private values are enciphered as the key generator does:
// each rounded up to whole blocks, CBC from a zero chain, DES for a PIN of
// up to 8 characters and the system's triple DES above.
inline KeyPair make_key_pair(int bits, uint64_t seed, const std::string& pin = "",
                             const std::string& comment = "") {
  gmp_randstate_t rs;
  gmp_randinit_mt(rs);
  gmp_randseed_ui(rs, static_cast<unsigned long>(seed));
  mpz_t p, q, n, e, t, u, l, d[4], pi, qi, pm, pp, qm, qp;
  mpz_inits(p, q, n, e, t, u, l, d[0], d[1], d[2], d[3], pi, qi, pm, pp, qm, qp, nullptr);
  mpz_set_ui(e, 65537);
  int pbits = bits / 2 - 4;
  int qbits = bits - pbits;
  for (;;) {
    auto prime = [&](mpz_t x, int b) {
      mpz_urandomb(x, rs, static_cast<mp_bitcnt_t>(b));
      mpz_setbit(x, static_cast<mp_bitcnt_t>(b - 1));
      mpz_setbit(x, static_cast<mp_bitcnt_t>(b - 2));
      mpz_nextprime(x, x);
    };
    prime(p, pbits);
    prime(q, qbits);
    mpz_mul(n, p, q);
    if (static_cast<int>(mpz_sizeinbase(n, 2)) != bits) continue;
    mpz_sub_ui(pm, p, 1);
    mpz_add_ui(pp, p, 1);
    mpz_sub_ui(qm, q, 1);
    mpz_add_ui(qp, q, 1);
    bool ok = true;
    mpz_ptr orders[4][2] = {{pm, qm}, {pm, qp}, {pp, qm}, {pp, qp}};
    for (int i = 0; i < 4 && ok; ++i) {
      mpz_lcm(l, orders[i][0], orders[i][1]);
      ok = mpz_invert(d[i], e, l) != 0;
    }
    if (ok) break;
  }
  mpz_invert(t, q, p);
  mpz_sub(pi, p, t);
  mpz_invert(t, p, q);
  mpz_sub(qi, q, t);

  KeyPair kp;
  kp.n_bytes = static_cast<int>((mpz_sizeinbase(n, 2) + 7) / 8);
  std::string comment_record(1, static_cast<char>(comment.size()));
  comment_record += comment;
  kp.luc = record_of(e) + record_of(n) + comment_record;

  uint8_t key[24] = {};
  std::memcpy(key, pin.data(), std::min<size_t>(pin.size(), 24));
  bool triple = pin.size() > 8;
  if (!pin.empty()) des_set_key(key, triple, 80);
  mpz_ptr values[8] = {p, q, d[0], d[1], d[2], d[3], pi, qi};
  for (mpz_ptr v : values) {
    std::string rec = record_of(v);
    if (!pin.empty()) {
      size_t len = static_cast<uint8_t>(rec[0]);
      size_t rounded = (len + 7) / 8 * 8;
      rec.resize(1 + rounded, '\0');
      rec[0] = static_cast<char>(rounded);
      uint8_t chain[8] = {};
      for (size_t at = 1; at < 1 + rounded; at += 8) {
        auto* block = reinterpret_cast<uint8_t*>(&rec[at]);
        if (triple) {
          des3_encipher_cbc(chain, block);
        } else {
          des_encipher_cbc(chain, block);
        }
      }
    }
    kp.luv += rec;
  }
  std::string n_bytes = record_of(n).substr(1);
  n_bytes.resize(std::max<size_t>(n_bytes.size(), 5), '\0');
  kp.luv.push_back('\x05');
  kp.luv.append(n_bytes, 0, 5);
  kp.luv += comment_record;
  mpz_clears(p, q, n, e, t, u, l, d[0], d[1], d[2], d[3], pi, qi, pm, pp, qm, qp, nullptr);
  gmp_randclear(rs);
  return kp;
}

inline void install_key(const TempDir& dir, const std::string& name, const KeyPair& kp) {
  write_file(dir / (name + ".LUC"), kp.luc);
  write_file(dir / (name + ".LUV"), kp.luv);
}

inline std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::string r(n, '\0');
  for (auto& c : r) c = static_cast<char>(g());
  return r;
}

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace zt
