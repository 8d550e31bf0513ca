// The prime search at a real terminal (a pseudo-terminal): Esc during the
// search ends the process with status 51; the wait after a pseudoprime report
// ends it with status 0 on Esc and goes on after any other key.
#include <gtest/gtest.h>

#include <string>

#include "cryptolib/machine/machine.h"
#include "keygen/prime_search.h"
#include "prime_support.h"
#include "support/pty.h"

namespace {

// The pseudo-terminal side of these tests runs in a fresh copy of this test
// program (the keyboard of this process has already met the end of its
// input): the child runs the test PrimeKeyboardChild.<name>, which ends the
// process with the status it chooses.
const char* child_name() { return std::getenv("PRIME_KEYBOARD_CHILD"); }

support::PtyOptions child_options(const std::string& name) {
  support::PtyOptions o;
  o.env.push_back("PRIME_KEYBOARD_CHILD=" + name);
  return o;
}

struct PtyChild : support::PtyProcess {
  explicit PtyChild(const std::string& name)
      : PtyProcess("/proc/self/exe", {"--gtest_filter=PrimeKeyboardChild." + name}, child_options(name)) {}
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
  // Another key is taken and ignored: the search goes on to the Esc.
  child.send("x");
  child.send("\x1b");
  EXPECT_EQ(child.status(), 51);
}

}  // namespace
