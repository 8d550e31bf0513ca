// Helpers of the key generator's tests: running the built Morvet in a
// temporary folder, reading key files back, and GMP views of their numbers.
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

namespace morvet_test {

using Bytes = std::vector<uint8_t>;

// A folder that exists for the lifetime of the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvet-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The names in a folder, sorted.
inline std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// Keys for a program's standard input: each chunk written after its delay
// in milliseconds, the pipe closed after the last.
using TimedKeys = std::vector<std::pair<int, std::string>>;

// Runs the built Morvet with `args` in `cwd`, standard input from `keys`,
// standard output and error captured. `env` entries "NAME=value" are set,
// "NAME" alone is removed; PIN is removed unless given.
inline RunResult run_morvet(const std::vector<std::string>& args, const std::string& cwd,
                            const TimedKeys& keys, const std::vector<std::string>& env = {}) {
  // A program that ends before reading all its keys must not take the test
  // down with it.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("PIN");
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos)
        ::unsetenv(e.c_str());
      else
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MORVET_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MORVET_EXE, argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The keys fit the pipe's buffer, and the output the buffer of the pipe
  // while keys are still to come.
  for (const auto& [delay, text] : keys) {
    if (delay > 0) ::usleep(static_cast<useconds_t>(delay) * 1000);
    [[maybe_unused]] ssize_t w = ::write(in_pipe[1], text.data(), text.size());
  }
  ::close(in_pipe[1]);
  RunResult r;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(got));
  ::close(out_pipe[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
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
  int in_pipe[2], res_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(res_pipe) != 0 || ::pipe(out_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(res_pipe[0]);
    const Bytes result = body();
    con_flush();
    [[maybe_unused]] ssize_t w = ::write(res_pipe[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(in_pipe[0]);
  ::close(res_pipe[1]);
  ::close(out_pipe[1]);
  for (const auto& [delay, text] : keys) {
    if (delay > 0) ::usleep(static_cast<useconds_t>(delay) * 1000);
    [[maybe_unused]] ssize_t w = ::write(in_pipe[1], text.data(), text.size());
  }
  ::close(in_pipe[1]);
  ChildResult r;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(got));
  while ((got = ::read(res_pipe[0], buf, sizeof buf)) > 0) r.result.insert(r.result.end(), buf, buf + got);
  ::close(out_pipe[0]);
  ::close(res_pipe[0]);
  ::waitpid(pid, nullptr, 0);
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

// A GMP integer from little-endian bytes, and back.
class Mpz {
 public:
  Mpz() { mpz_init(v); }
  explicit Mpz(unsigned long x) { mpz_init_set_ui(v, x); }
  explicit Mpz(const Bytes& le) {
    mpz_init(v);
    if (!le.empty()) mpz_import(v, le.size(), -1, 1, 0, 0, le.data());
  }
  Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
  Mpz& operator=(const Mpz& o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~Mpz() { mpz_clear(v); }
  Bytes bytes() const {
    Bytes out((mpz_sizeinbase(v, 2) + 7) / 8);
    size_t n = 0;
    mpz_export(out.data(), &n, -1, 1, 0, 0, v);
    out.resize(n);
    return out;
  }
  size_t bits() const { return mpz_sgn(v) == 0 ? 0 : mpz_sizeinbase(v, 2); }
  std::string hex() const {
    char* s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, std::strlen(s) + 1);
    return r;
  }
  mpz_t v;
};

}  // namespace morvet_test
