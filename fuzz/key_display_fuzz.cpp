// The key generator's display of fuzzed key files.
//
// Bytes 0-1 of the input (little-endian) give the size of KEY.LUC, 0xFFFF
// for none; the rest is KEY.LUV, none when the input is shorter than two
// bytes. The display must end with 0 or 1 whatever the files hold.
#include <cstdio>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/morvet_harness.h"
#include "keygen/morvet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvet_fuzz_setup();
  morvet_fuzz_reset();
  std::remove("KEY.LUC");
  std::remove("KEY.LUV");
  if (size >= 2) {
    size_t public_size = data[0] | (size_t{data[1]} << 8);
    data += 2;
    size -= 2;
    if (public_size != 0xFFFF) {
      if (public_size > size) public_size = size;
      fuzz_write_file("KEY.LUC", data, public_size);
      data += public_size;
      size -= public_size;
    }
    fuzz_write_file("KEY.LUV", data, size);
  }
  keygen_options.key_name = "KEY";
  int status = morvet_fuzz_run(show_keys);
  if (status != morvet_ok && status != morvet_failed) fuzz_fail("display ended with", status);
  morvet_fuzz_reset();
  return 0;
}
