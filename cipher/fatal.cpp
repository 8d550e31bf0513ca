// Zarn's failure routines: every error ends here, through lib_fatal.
#include <cerrno>
#include <string>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

namespace {

// A name as it may be shown: names also come from message files, and their
// control characters must not reach the terminal.
std::string printable(const char* name) {
  std::string s = name;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

}  // namespace

void fatal_error(int code) {
  if (const char* message = fatal_message(code)) con_puts(message);
  lib_fatal(code);
}

void error_in_file(int code, const char* name) {
  con_printf("\n\r error in file %s ", printable(name).c_str());
  fatal_error(code);
}

void report_open_failure(const char* name, int code) {
  int error_number = errno;
  con_printf("\n\r  Cannot open %s  errno  %d ", printable(name).c_str(), error_number);
  if (error_number == ENOENT) con_puts("  Not Found  ");
  fatal_error(code);
}
