#include "fuzz/morvet_harness.h"

#include <cstdio>
#include <set>

#include "cryptolib/machine/machine.h"
#include "fuzz/fuzz_common.h"
#include "keygen/morvet.h"

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(FILE* file);

namespace {

std::set<FILE*>& open_files() {
  static std::set<FILE*> files;
  return files;
}

bool documented_status(int code) {
  if (code == morvet_ok || code == morvet_failed || code == morvet_search_escaped || code == morvet_weak_pin)
    return true;
  return (code >= 151 && code <= 162) || code == 185 || code == 186;
}

}  // namespace

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  FILE* file = __real_fopen(path, mode);
  if (file != nullptr) open_files().insert(file);
  return file;
}

extern "C" int __wrap_fclose(FILE* file) {
  open_files().erase(file);
  return __real_fclose(file);
}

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
  for (FILE* file : open_files()) __real_fclose(file);
  open_files().clear();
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
