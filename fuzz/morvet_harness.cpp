/*
 * Turns the end of a Morvet step into a status number and checks it against the accepted set.
 * morvet_exit and the hook installed by fuzz_setup throw the same type, so one catch in
 * morvet_fuzz_run serves both.
 */
#include "fuzz/morvet_harness.h"

#include <cstdio>

#include "cryptolib/machine/machine.h"
#include "fuzz/fuzz_common.h"
#include "keygen/morvet.h"

namespace {

bool documented_status(int code) {
  if (code == morvet_ok || code == morvet_failed || code == morvet_search_escaped || code == morvet_weak_pin)
    return true;
  // Both ends of the range count: 151 and 162 pass, while 163 makes morvet_fuzz_run abort.
  return (code >= 151 && code <= 162) || code == 185 || code == 186;
}

}  // namespace

void morvet_exit(int status) {
  con_flush();
  throw LibFatalExit{status};
}

void morvet_fuzz_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_setup();
}

void morvet_fuzz_reset() {
  fuzz_close_files();
  keygen_options = KeygenOptions{};
  secure_wipe(pin_buffer, sizeof pin_buffer);
}

int morvet_fuzz_run(void (*step)()) {
  int status = morvet_ok;
  try {
    step();
  } catch (const LibFatalExit& e) {
    status = e.code;
  }
  if (!documented_status(status)) fuzz_fail("undocumented exit status", status);
  fuzz_report_status(status);
  return status;
}
