// Public and private key loading on fuzzed key files, with and without a PIN.
//
// Byte 0 of the input: bit 0 chooses the private key (K.LUV) over the public
// key (K.LUC); bits 1-2 the PIN: 0 none in the environment (the prompt then
// meets the end of input), 1 an empty PIN, 2 a PIN of the next byte's count
// (mod 48) of the following bytes, 3 one of the test keys' PINs chosen by
// bits 3-4. The rest is the key file. A key that loads must be one the
// engine can take: normalised values, an odd n within 140 bytes, n = p * q.
#include <cstring>
#include <string>

#include "cipher/keys.h"
#include "cipher/zarn.h"
#include "cryptolib/pubkey/pubkey.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

bool private_file = false;

void check_normalised(const bnum* x, const char* what) {
  int length = x->b[0];
  if (length == 0 || (length > 1 && x->b[length] == 0)) fuzz_fail(what, length);
  for (int i = length + 1; i < 255; ++i)
    if (x->b[i] != 0) fuzz_fail(what, -i);
}

void load() {
  NameBuffer& name = options.input_name;
  std::strcpy(name, "K");
  if (!private_file) {
    load_public_key(name, exponent, modulus);
    check_normalised(exponent, "public e not normalised, length");
    check_normalised(modulus, "public n not normalised, length");
    if (!bn_is_odd(modulus->b[1]) || modulus->b[0] > pubkey_modulus_max) fuzz_fail("public n accepted, length", modulus->b[0]);
    return;
  }
  load_private_key(name);
  if (std::strcmp(name, "K") != 0) fuzz_fail("name not cut to its base name", 0);
  const auto values = private_values(private_key);
  for (bnum* v : values) check_normalised(v, "private value not normalised, length");
  bnum n;
  bn_mul(&n, private_key.p, private_key.q);
  if (bn_cmp(&n, modulus) != 0) fuzz_fail("modulus differs from p * q", 0);
  if (modulus->b[0] > pubkey_modulus_max) fuzz_fail("private n too long", modulus->b[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  zarn_fuzz_reset();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  private_file = (mode & 1) != 0;
  std::string pin;
  switch ((mode >> 1) & 3) {
    case 0: zarn_fuzz_set_pin(nullptr); break;
    case 1: zarn_fuzz_set_pin(""); break;
    case 2: {
      size_t count = size > 0 ? data[0] % 48 : 0;
      if (size > 0) ++data, --size;
      if (count > size) count = size;
      pin.assign(reinterpret_cast<const char*>(data), count);
      for (char& c : pin)
        if (c == '\0') c = 'x';
      data += count;
      size -= count;
      zarn_fuzz_set_pin(pin.c_str());
      break;
    }
    default: {
      static const char* const known[] = {"7316", "bobpin12", "carol-pin-12", "7316extra"};
      zarn_fuzz_set_pin(known[(mode >> 3) & 3]);
      break;
    }
  }
  const char* file = private_file ? "K.LUV" : "K.LUC";
  fuzz_write_file(file, data, size);
  zarn_fuzz_run(load);
  zarn_fuzz_set_pin(nullptr);
  zarn_fuzz_reset();
  return 0;
}
