// Helpers of the key generator's tests: running the built Morvet in a
// temporary folder and reading key files back; folders, files, GMP numbers
// and the runner itself come from tests/support.
#pragma once

#include <fcntl.h>
#include <gmp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"
#include "programs.h"
#include "support/files.h"
#include "support/mpz.h"
#include "support/run.h"

namespace morvet_test {

using support::Bytes;
using support::file_exists;
using support::folder_entries;
using support::Mpz;
using support::read_file;
using support::TempDir;
using support::TimedKeys;
using support::write_file;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// Runs the built Morvet with `args` in `cwd`, standard input from `keys`,
// standard output and error captured. `env` entries "NAME=value" are set,
// "NAME" alone is removed; PIN is removed unless given.
inline RunResult run_morvet(const std::vector<std::string>& args, const std::string& cwd,
                            const TimedKeys& keys, const std::vector<std::string>& env = {}) {
  support::RunSpec spec;
  spec.args = args;
  spec.cwd = cwd;
  spec.env = {"PIN"};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  spec.input = keys;
  const support::RunResult r = support::run_program(MORVET_EXE, spec);
  return {r.status(), r.output};
}

inline RunResult run_morvet(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& input = "", const std::vector<std::string>& env = {}) {
  return run_morvet(args, cwd, TimedKeys{{0, input}}, env);
}

struct ChildResult {
  Bytes result;        // what the body returned
  std::string output;  // what the child wrote to standard output
};

// Runs `body` in a forked child whose standard input is a pipe fed with the
// chunks of `keys`, each after its delay in milliseconds, then closed;
// returns what the body returned and the child's standard output. The child
// inherits the console's keyboard state: a body that reads keys is only
// sound in a process that has never met the end of its input.
template <class Body>
ChildResult in_child(const std::vector<std::pair<int, std::string>>& keys, Body body) {
  int res_pipe[2];
  if (::pipe(res_pipe) != 0) return {};
  support::RunSpec spec;
  spec.input = keys;
  spec.merge_stderr = false;
  const support::RunResult run = support::run_in_process(spec, [&](char**) {
    ::close(res_pipe[0]);
    const Bytes result = body();
    con_flush();
    [[maybe_unused]] ssize_t w = ::write(res_pipe[1], result.data(), result.size());
    ::_exit(0);
  });
  ::close(res_pipe[1]);
  ChildResult r;
  r.output = run.output;
  const std::string result = support::read_to_end(res_pipe[0]);
  r.result.assign(result.begin(), result.end());
  return r;
}

// The records of a key file: each a length byte and that many bytes. A cut
// record ends the list and sets `complete` false.
inline std::vector<Bytes> split_records(const Bytes& file, bool* complete = nullptr) {
  std::vector<Bytes> records;
  size_t at = 0;
  bool ok = true;
  while (at < file.size()) {
    const size_t len = file[at];
    if (at + 1 + len > file.size()) {
      ok = false;
      break;
    }
    records.emplace_back(file.begin() + static_cast<long>(at) + 1,
                         file.begin() + static_cast<long>(at + 1 + len));
    at += 1 + len;
  }
  if (complete) *complete = ok;
  return records;
}

// Deciphers records 1-8 of a protected private key with `pin` and drops the
// zero bytes at the top.
inline std::vector<Bytes> unprotect(std::vector<Bytes> priv, const std::string& pin) {
  uint8_t key[24] = {0};
  std::memcpy(key, pin.data(), std::min<size_t>(pin.size(), 24));
  des_set_key(key, pin.size() > 8, 80);
  for (size_t i = 0; i < 8; ++i) {
    Bytes& v = priv[i];
    EXPECT_EQ(v.size() % 8, 0u);
    uint8_t chain[8] = {0};
    for (size_t at = 0; at + 8 <= v.size(); at += 8)
      (pin.size() > 8 ? des3_decipher_cbc : des_decipher_cbc)(chain, v.data() + at);
    while (v.size() > 1 && v.back() == 0) v.pop_back();
  }
  des_wipe();
  return priv;
}

}  // namespace morvet_test
