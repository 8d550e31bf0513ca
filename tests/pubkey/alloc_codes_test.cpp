// The word-form paths take their work registers from the checked allocation;
// each site ends the program with its own status when memory is short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "pubkey/oracle.h"

namespace {

TEST(WordFormAllocation, EachEntryFailsWithItsFirstCode) {
  Rng rng(test_seed());
  const LucKey key = make_luc_key(rng, 480, 480);  // n of 120 bytes: word form
  const LucRegs k(key);
  const bnum x = to_bn(rng.below(key.n));
  const wnum wp = to_wn(key.p), wq = to_wn(key.q), wx = to_wn(from_bn(x)),
             we = to_wn(key.e), wd = to_wn(key.d[1]), wpi = to_wn(key.pi),
             wqi = to_wn(key.qi);
  // n + 1 is even: the word-form ladder itself, with its work registers.
  Z n_plus_1;
  mpz_add_ui(n_plus_1, key.n, 1);
  const wnum wn_even = to_wn(n_plus_1);
  bnum out;
  wnum wout;
  struct Case {
    const char* entry;
    int code;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"luc_public_wn", 178, [&] { luc_public_wn(&out, &x, &k.e, &k.n); }},
      {"rsa_public_wn", 202, [&] { rsa_public_wn(&out, &x, &k.e, &k.n); }},
      {"wn_lucas_v", 188, [&] { wn_lucas_v(&wout, &wx, &we, &wn_even); }},
      {"luc_case_wn", 192, [&] { luc_case_wn(&wp, &wq, &wx); }},
      {"luc_private_wn", 171,
       [&] { luc_private_wn(&out, &x, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3, &k.d4); }},
      {"luc_private", 171,
       [&] { luc_private(&out, &x, &k.p, &k.q, &k.pi, &k.qi, &k.n, &k.d1, &k.d2, &k.d3, &k.d4); }},
      {"luc_crt_wn", 140, [&] { luc_crt_wn(&wout, &wp, &wq, &wpi, &wqi, &wx, &wd, 1); }},
  };
  for (const Case& c : cases) {
    const ChildRun r = run_in_child([&] {
      lib_set_free_memory(100);  // below one 288-byte register
      c.call();
    });
    EXPECT_EQ(r.status, c.code) << c.entry;
    EXPECT_NE(r.output.find("Memory lack  161"), std::string::npos) << c.entry << ": " << r.output;
    // With memory to spare the same call returns normally.
    EXPECT_EQ(run_in_child(c.call).status, 0) << c.entry;
  }
}

TEST(WordFormAllocation, TheMontgomeryLadderNeedsNoWorkRegisters) {
  Rng rng(test_seed() + 1);
  const LucKey key = make_luc_key(rng, 480, 480);
  const wnum wx = to_wn(rng.below(key.n)), wn = to_wn(key.n), we = to_wn(key.e);
  wnum with_memory;
  wn_lucas_v(&with_memory, &wx, &we, &wn);
  const ChildRun r = run_in_child([&] {
    lib_set_free_memory(100);  // below one 288-byte register
    wnum out;
    wn_lucas_v(&out, &wx, &we, &wn);
    if (std::memcmp(&out, &with_memory, sizeof out) != 0) std::exit(1);
  });
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
