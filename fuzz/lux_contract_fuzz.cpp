// .LUX contraction on a fuzzed file. A contraction that succeeds must
// survive the way back: when the .LUC it wrote loads as a public key,
// expanding and contracting it again gives the same .LUC byte for byte.
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/exit_codes.h"
#include "cipher/flows.h"
#include "cipher/zarn.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

int run(void (*flow)(), const char* name) {
  zarn_fuzz_reset();
  std::strcpy(options.input_name, name);
  return zarn_fuzz_run(flow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  std::remove("K.LUC");
  fuzz_write_file("K.LUX", data, size);
  if (run(contract_public_key, "K") == exit_success) {
    const std::string first = fuzz_read_file("K.LUC");
    if (run(expand_public_key, "K") == exit_success) {
      std::remove("K.LUC");
      if (run(contract_public_key, "K") != exit_success) fuzz_fail("an expanded key does not contract", 0);
      if (fuzz_read_file("K.LUC") != first) fuzz_fail("contract(expand(k)) differs from k", 0);
    }
  }
  zarn_fuzz_reset();
  return 0;
}
