// Zarn: signs and enciphers files into messages, deciphers and verifies them,
// converts public keys. The start-up below runs in a fixed order (guards,
// buffer, title, timer, command line, registers); one flow runs, and the end
// of the run cleans up and exits.
#include <cstdlib>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

int main(int argc, char** argv) {
  process_guard_start();
  allocate_io_buffer();
  show_title();
  timer_start();  // the calibration waits for the first elapsed time taken
  check_processor(cpu_type());
  if (!parse_command_line(argc, argv)) {
    show_usage();
    std::exit(exit_invalid_or_unverified);
  }
  // The title line, already shown, carries the version.
  if (options.request == Request::help) show_usage();
  if (options.request != Request::run) std::exit(exit_success);
  allocate_registers();
  dispatch();
  end_of_run();
}
