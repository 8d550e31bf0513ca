#include <cstdlib>

#include "cryptolib/machine/machine.h"

static lib_fatal_hook fatal_hook = nullptr;

void lib_set_fatal_hook(lib_fatal_hook hook) { fatal_hook = hook; }

void lib_fatal(int code) {
  con_clear_eol();
  con_printf("\n\r error %d \n\r", code);
  con_clear_eol();
  con_flush();
  // A failed run leaves no temporary, also where the hook keeps the process.
  safe_output_discard_all();
  if (fatal_hook != nullptr) fatal_hook(code);
  con_restore();
  std::exit(code);
}
