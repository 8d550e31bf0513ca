// The program run of Morvet: start-up, dispatch, and the straight sequence
// of a generation.
#include <cstdlib>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"

void morvet_exit(int status) {
  con_flush();
  std::exit(status);
}

int morvet_run(int argc, const char* const* argv) {
  set_border_colour(2);
  timer_start();
  timer_calibrate();
  con_set_attr(0x07);

  con_window(1, 1, 80, 25);
  set_colours(0x70);
  con_clear_screen();
  set_colours(0x31);
  con_printf("%24sMorvet%3sC%22s", "", "", "");
  con_printf("v%c.%s", '3', "11");
  con_clear_eol();
  con_window(1, 2, 80, 25);
  set_colours(0x70);
  con_clear_screen();

  const uint16_t cpu = cpu_type();
  if (cpu < cpu_80386) {
    con_printf(msg_old_processor, cpu);
    morvet_exit(morvet_failed);
  }

  const bool ok = parse_keygen_arguments(argc, argv);
  const KeygenOptions& o = keygen_options;
  if (o.command == 'D') morvet_exit(morvet_ok);  // the display comes with the key files
  if (!ok) {
    show_usage();
    morvet_exit(morvet_ok);
  }
  if (o.key_bits > keygen_max_bits) {
    con_printf(msg_key_too_large, static_cast<unsigned>(o.key_bits), static_cast<unsigned>(keygen_max_bits));
    morvet_exit(morvet_failed);
  }
  con_printf("\n\r                  LUC key generation keysize %u bits ", static_cast<unsigned>(o.key_bits));
  con_printf("\n\r                  Public  Key File = %s", (o.key_name + ".LUC").c_str());
  con_printf("\n\r                  Private Key File = %s", (o.key_name + ".LUV").c_str());
  con_puts("\n\r");
  return morvet_ok;
}
