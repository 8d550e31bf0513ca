// Zarn's failure routines: every error ends here, through lib_fatal.
#include <cerrno>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

void fatal_error(int code) {
  // A code for which fatal_message returns null adds no text here and goes straight to lib_fatal.
  if (const char* message = fatal_message(code)) con_puts(message);
  lib_fatal(code);
}

void error_in_file(int code, const char* name) {
  con_printf("\n\r error in file %s ", name);
  fatal_error(code);
}

void report_open_failure(const char* name, int code) {
  // errno is saved first, since the printing below may change it before the ENOENT test.
  int error_number = errno;
  con_printf("\n\r  Cannot open %s  errno  %d ", name, error_number);
  if (error_number == ENOENT) con_puts("  Not Found  ");
  fatal_error(code);
}
