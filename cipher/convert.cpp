#include "cipher/convert.h"

#include <cstring>

#include "cipher/exit_codes.h"
#include "cipher/flow_common.h"
#include "cipher/flows.h"
#include "cipher/keys.h"
#include "cipher/message_format.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

void expand_public_key() {
  NameBuffer& name = options.input_name;
  add_extension(name, ".LUC");
  load_public_key(name, exponent, modulus);
  replace_extension(name, ".LUX");
  open_flow_output(name, err_create_lux, last_key_file());
  format_armoured = true;
  write_line("-----BEGIN Zarn Public Key-----");
  write_encoded(exponent->b + 1, exponent->b[0], 0);
  write_line(" ");
  write_encoded(modulus->b + 1, modulus->b[0], 0);
  write_line(" ");
  write_line("-----END Zarn Public Key-----");
  finish_flow_output();
}

// Reads one number of the .LUX. A number that passes the record limit stops
// the collection before its closing " " line: that line is read here, so
// that the next number starts where it should, and a number that goes on
// past it is refused rather than cut short into a key that is not the one
// the file holds.
static void contract_number(bnum* x) {
  read_number_lines(x, 0, options.input_name);
  if (number_record_full) read_line();
  if (line_length == line_at_end) fatal_error(err_number_line_too_long);
  if (number_record_full && (line_length == 0 || line_buffer[0] != ' ')) {
    fatal_error(err_number_line_too_long);
  }
}

// A contracted key whose e is no exponent, or whose n is zero (an empty
// number), would give no protection: refused before the .LUC is created.
static void check_contracted_key() {
  bool n_zero = modulus->b[0] == 1 && modulus->b[1] == 0;
  if (n_zero || !usable_public_exponent(exponent)) fatal_error(err_public_e_longer);
}

void contract_public_key() {
  NameBuffer& name = options.input_name;
  add_extension(name, ".LUX");
  open_flow_input(name, err_open_lux);
  FileIdentity input = identity_of(fileno(input_file));
  format_armoured = true;

  bool begun = false;
  for (int i = 0; i < 25 && !begun; ++i) {
    if (read_line() == line_at_end) break;
    begun = std::strstr(line_buffer, " Zarn Public Key-----") != nullptr;
  }
  if (!begun) fatal_error(err_not_lux);
  contract_number(exponent);
  contract_number(modulus);
  check_contracted_key();

  base_name(name);
  replace_extension(name, ".LUC");
  open_flow_output(name, err_create_luc, input);
  message_out.code = err_write_luc_number;
  out_write(&message_out, exponent->b, exponent->b[0] + 1u);
  out_write(&message_out, modulus->b, modulus->b[0] + 1u);
  finish_flow_output();
  con_puts("\n\r e : ");
  bn_print_hex(exponent);
  con_puts("\n\r n : ");
  bn_print_hex(modulus);
}
