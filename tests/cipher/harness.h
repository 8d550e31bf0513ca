// Test support for Zarn: temporary folders, running the built program with a
// chosen environment (optionally in a pseudo-terminal with timed keystrokes),
// file helpers, and key pairs made with GMP in the layout the key files use.
#pragma once

#include <gmp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cryptolib/symmetric/des.h"
#include "programs.h"

namespace zt {

namespace fs = std::filesystem;

using Bytes = std::string;

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline fs::path fixture_dir() { return fs::path(TEST_DATA_DIR) / "fixtures"; }

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/zarn-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
  void copy_fixture(const std::string& name) const {
    fs::copy_file(fixture_dir() / name, path / name, fs::copy_options::overwrite_existing);
  }
};

struct RunResult {
  int status = -1;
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

inline void exec_zarn(const fs::path& dir, const std::vector<std::string>& args, const Env& env) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> envs = make_env(env);
  std::vector<char*> argv{const_cast<char*>(ZARN_EXE)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(ZARN_EXE, argv.data(), envp.data());
  _exit(127);
}

// Runs Zarn in `dir` with stdin from `input` (a pipe) and stdout+stderr
// captured. A `file_size_limit` of 0 or more makes the disk full for the run:
// every write that would grow a file past it fails (EFBIG).
inline RunResult run_zarn(const fs::path& dir, const std::vector<std::string>& args,
                          const Env& env = {}, const std::string& input = "",
                          long file_size_limit = -1) {
  signal(SIGPIPE, SIG_IGN);  // the program may end before it reads its input
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(file_size_limit), RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    exec_zarn(dir, args, env);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  std::thread writer([&] {
    size_t at = 0;
    while (at < input.size()) {
      ssize_t put = write(in_pipe[1], input.data() + at, input.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    close(in_pipe[1]);
  });
  RunResult r;
  char buf[4096];
  for (;;) {
    ssize_t got = read(out_pipe[0], buf, sizeof buf);
    if (got <= 0) break;
    r.output.append(buf, static_cast<size_t>(got));
  }
  close(out_pipe[0]);
  writer.join();
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
  return r;
}

// A keystroke for run_in_pty: text sent after a pause.
struct Stroke {
  int delay_ms;
  std::string text;
};

// Runs Zarn in a pseudo-terminal, sending each stroke after its delay once
// the output so far contains `wait_for` (when not empty), and collects all
// output until the program ends.
inline RunResult run_in_pty(const fs::path& dir, const std::vector<std::string>& args, const Env& env,
                            const std::string& wait_for, const std::vector<Stroke>& strokes) {
  int master = -1;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) exec_zarn(dir, args, env);
  RunResult r;
  std::string& out = r.output;
  auto pump = [&](int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master, &set);
    struct timeval tv {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) return false;
    char buf[4096];
    ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) return false;
    out.append(buf, static_cast<size_t>(got));
    // Answer cursor position queries: the console asks where the cursor is.
    if (out.find("\x1b[6n") != std::string::npos) {
      size_t at;
      while ((at = out.find("\x1b[6n")) != std::string::npos) {
        out.erase(at, 4);
        const char reply[] = "\x1b[5;20R";
        if (write(master, reply, sizeof reply - 1) < 0) break;
      }
    }
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (!wait_for.empty()) {
    while (out.find(wait_for) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!pump(50) && waitpid(pid, nullptr, WNOHANG) != 0) break;
    }
  }
  for (const Stroke& s : strokes) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.delay_ms);
    while (std::chrono::steady_clock::now() < until) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pump(static_cast<int>(left.count()) + 1);
    }
    if (write(master, s.text.data(), s.text.size()) < 0) break;
  }
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int st = 0;
  for (;;) {
    pump(50);
    pid_t done = waitpid(pid, &st, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
  }
  while (pump(20)) {
  }
  close(master);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
  return r;
}

// ---------------------------------------------------------------------------
// Key pairs made with GMP.

inline Bytes record_of(const mpz_t v) {
  size_t count = 0;
  std::vector<uint8_t> bytes((mpz_sizeinbase(v, 2) + 7) / 8 + 1);
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, v);
  if (count == 0) {
    bytes[0] = 0;
    count = 1;
  }
  Bytes r(1, static_cast<char>(count));
  r.append(reinterpret_cast<const char*>(bytes.data()), count);
  return r;
}

struct KeyPair {
  Bytes luc;  // the .LUC file
  Bytes luv;  // the .LUV file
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
  Bytes comment_record(1, static_cast<char>(comment.size()));
  comment_record += comment;
  kp.luc = record_of(e) + record_of(n) + comment_record;

  uint8_t key[24] = {};
  std::memcpy(key, pin.data(), std::min<size_t>(pin.size(), 24));
  bool triple = pin.size() > 8;
  if (!pin.empty()) des_set_key(key, triple, 80);
  mpz_ptr values[8] = {p, q, d[0], d[1], d[2], d[3], pi, qi};
  for (mpz_ptr v : values) {
    Bytes rec = record_of(v);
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
  Bytes n_bytes = record_of(n).substr(1);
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

inline Bytes random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  Bytes r(n, '\0');
  for (auto& c : r) c = static_cast<char>(g());
  return r;
}

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace zt
