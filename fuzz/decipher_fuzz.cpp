// The whole decipher-and-verify flow on a fuzzed message file, armoured or
// binary (the message says which), with the test keys ALICE, BOB and CAROL.
// The PIN is the one of the key the recipient line names, so that a message
// for any of them reaches its body.
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/flows.h"
#include "cipher/zarn.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

const char* pin_for(const std::string& message) {
  size_t at = message.find("Recipient-ID:");
  if (at == std::string::npos) return nullptr;
  std::string line = message.substr(at, message.find('\n', at) - at);
  if (line.find("BOB") != std::string::npos) return "bobpin12";
  if (line.find("CAROL") != std::string::npos) return "carol-pin-12";
  return "7316";  // ALICE has no PIN
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  zarn_fuzz_reset();
  fuzz_write_file("M.ZAR", data, size);
  zarn_fuzz_set_pin(pin_for(std::string(reinterpret_cast<const char*>(data), size)));
  std::strcpy(options.input_name, "M");
  zarn_fuzz_run(decipher_and_verify);
  zarn_fuzz_reset();
  std::remove("M.ZAD");
  return 0;
}
