// The prime search at a real terminal (a pseudo-terminal): Esc during the
// search ends the process with status 51; the wait after a pseudoprime report
// ends it with status 0 on Esc and goes on after any other key.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "cryptolib/machine/machine.h"
#include "keygen/prime_search.h"
#include "prime_support.h"

namespace {

// The pseudo-terminal side of these tests runs in a fresh copy of this test
// program (the keyboard of this process has already met the end of its
// input): the child runs the test PrimeKeyboardChild.<name>, which ends the
// process with the status it chooses.
const char* child_name() { return std::getenv("PRIME_KEYBOARD_CHILD"); }

class PtyChild {
 public:
  explicit PtyChild(const std::string& name) {
    struct winsize ws = {25, 80, 0, 0};
    std::fflush(stdout);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("PRIME_KEYBOARD_CHILD", name.c_str(), 1);
      const std::string filter = "--gtest_filter=PrimeKeyboardChild." + name;
      char* argv[] = {const_cast<char*>("test_keygen"), const_cast<char*>(filter.c_str()), nullptr};
      ::execv("/proc/self/exe", argv);
      ::_exit(127);
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads output until `text` appears (true) or 20 s pass; answers a cursor
  // position query as a terminal would.
  bool wait_for(const std::string& text, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) return output_.find(text) != std::string::npos;
      const size_t before = output_.size();
      output_.append(buf, static_cast<size_t>(got));
      if (output_.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) send("\x1b[1;1R");
    }
    return true;
  }

  void send(const std::string& keys) {
    [[maybe_unused]] ssize_t w = ::write(master_, keys.data(), keys.size());
  }

  // The exit status once the child has ended (-1 after 20 s).
  int status() {
    for (int i = 0; i < 2000; ++i) {
      wait_for("\x01never\x01", 10);
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
      ::usleep(10000);
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// A composite with no factor up to 3581 that is a strong probable prime to
// the bases 3 and 5: only the Lucas test stops it.
constexpr unsigned long lucas_only_composite = 32817151;  // 4051 * 8101

// The child's side: run only inside PtyChild.
#define CHILD_TEST(name)                                                 \
  void name##_body();                                                    \
  TEST(PrimeKeyboardChild, name) {                                       \
    if (child_name() == nullptr || std::string(child_name()) != #name) { \
      GTEST_SKIP() << "the pseudo-terminal side of PrimeKeyboard";       \
    }                                                                    \
    name##_body();                                                       \
  }                                                                      \
  void name##_body()

CHILD_TEST(Pseudoprime) {
  progress_hidden = false;
  bnum x;
  bnum_from_u64(&x, lucas_only_composite);
  const int prime = is_prime(&x);
  std::fflush(stdout);
  ::_exit(10 + prime);
}

CHILD_TEST(Search) {
  progress_hidden = false;
  runtime_random_use_os();
  for (;;) {
    seed_pool = bnum{{1}};
    bnum n, p, q;
    generate_primes(&n, &p, &q, 1024);
    con_puts("#");
  }
}

TEST(PrimeKeyboard, PseudoprimeReportWaitsForAKey) {
  PtyChild child("Pseudoprime");
  ASSERT_TRUE(child.wait_for("?\b")) << child.output();
  EXPECT_NE(child.output().find(" pseudoprime 1F4BFFF?\b"), std::string::npos) << child.output();
  child.send("x");
  EXPECT_EQ(child.status(), 10);  // composite, and the search would go on
}

TEST(PrimeKeyboard, EscAtThePseudoprimeReportEndsWithStatus0) {
  PtyChild child("Pseudoprime");
  ASSERT_TRUE(child.wait_for("?\b")) << child.output();
  child.send("\x1b");
  EXPECT_EQ(child.status(), 0);
}

TEST(PrimeKeyboard, EscDuringTheSearchEndsWithStatus51) {
  PtyChild child("Search");
  ASSERT_TRUE(child.wait_for("#")) << child.output();
  child.send("\x1b");
  EXPECT_EQ(child.status(), 51);
}

}  // namespace
