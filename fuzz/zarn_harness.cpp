#include "fuzz/zarn_harness.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cipher/exit_codes.h"
#include "cipher/keys.h"
#include "cipher/message_format.h"
#include "cipher/zarn.h"
#include "cryptolib/symmetric/des.h"
#include "fuzz/fuzz_common.h"

namespace {

// The codes a run may end with: Zarn's table and the library codes that can
// reach it (the allocators' and the word-form register checks').
bool documented_status(int code) {
  if (code == exit_success || code == exit_invalid_or_unverified) return true;
  if (code >= err_no_begin_line && code <= err_read_body_length && code != 91 && code != 97 &&
      code != 108 && code != 133 && code != 135)
    return true;
  if (code >= err_key_too_short_to_sign && code <= err_name_ambiguous) return true;
  return (code >= 157 && code <= 162) || code == 185 || code == 186;
}

// Whether the working directory holds a temporary of the write rule
// (".NAME.PID-N.tmp").
bool temporary_left() {
  DIR* d = opendir(".");
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    const size_t n = std::strlen(e->d_name);
    if (e->d_name[0] == '.' && n > 4 && std::strcmp(e->d_name + n - 4, ".tmp") == 0) found = true;
  }
  closedir(d);
  return found;
}

void reset_register(bnum* r) {
  std::memset(r, 0, sizeof *r);
  r->b[0] = 1;
}

}  // namespace

void zarn_fuzz_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& dir = fuzz_setup();
  for (const char* name : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "CAROL.LUC", "CAROL.LUV"})
    fuzz_copy_fixture(name);
  setenv("PATH", dir.c_str(), 1);
  unsetenv("SENDER");
  unsetenv("PIN");
  unsetenv("NO_PIN_MARKER");
  allocate_io_buffer();
  allocate_registers();
}

void zarn_fuzz_reset() {
  if (input_file != nullptr) std::fclose(input_file);
  input_file = nullptr;
  if (output_file != nullptr) std::fclose(output_file);
  output_file = nullptr;
  // A flow that returned has its output still pending (the end of the run
  // would rename it): it goes, as at a process exit.
  safe_output_discard_all();
  fuzz_close_files();
  // The descriptors went with the files: nothing may be written to them at exit.
  message_out.fd = -1;
  message_out.used = 0;
  message_out.written = 0;
  message_in.fd = -1;
  message_in.pos = message_in.end = 0;
  message_in.at_end = false;
  options = RunOptions{};
  exit_status = exit_success;
  format_armoured = true;
  line_length = 0;
  line_buffer[0] = '\0';
  des_wipe();
  des_triple = false;
  std::memset(des_iv, 0, sizeof des_iv);
  secure_wipe(pin_buffer, sizeof pin_buffer);
  const auto values = private_values(private_key);
  for (bnum* r : values) reset_register(r);
  reset_register(modulus);
  reset_register(exponent);
  reset_register(transfer);
  std::memset(io_buffer, 0, static_cast<size_t>(io_buffer_size) + io_buffer_spare);
}

int zarn_fuzz_run(void (*flow)()) {
  int status;
  try {
    flow();
    status = exit_status;
  } catch (const LibFatalExit& e) {
    status = e.code;
    if (temporary_left()) fuzz_fail("a failed run left a temporary output file", status);
  }
  if (!documented_status(status)) fuzz_fail("undocumented exit status", status);
  fuzz_report_status(status);
  return status;
}

void zarn_fuzz_set_pin(const char* pin) {
  if (pin == nullptr)
    unsetenv("PIN");
  else
    setenv("PIN", pin, 1);
}
