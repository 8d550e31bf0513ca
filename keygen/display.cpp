// The display of an existing key pair (command "d"): every record of both
// files as stored, so a PIN-protected private key shows its ciphertext.
#include <cerrno>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"

namespace {

// Opens a key file for the display; reports a failure and returns null.
FILE* open_key_file(const std::string& path, const std::string& name) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int err = errno;
    con_printf(msg_open, err, name.c_str());
    if (err == ENOENT) con_puts(msg_not_found);
  }
  return file;
}

}  // namespace

int show_record(const char* label, FILE* file, const char* name, int mode) {
  bnum value;
  switch (get_key_record(&value, file)) {
    case RecordRead::ok: break;
    case RecordRead::empty:
      if (mode == show_text) return 1;
      con_printf(msg_malformed, name);
      morvet_exit(morvet_failed);
    case RecordRead::ended:  // reported as error 0
    case RecordRead::cut:
      if (mode == show_text) return 0;
      con_printf(msg_read, errno, name);
      morvet_exit(morvet_failed);
  }
  const int length = value.b[0];
  con_printf("\n\r  %s ", label);
  if (mode == show_text) {
    // The console shows control characters as "?": a comment from someone
    // else's file cannot command the terminal.
    // The text goes out in one piece, so that a character of several bytes
    // is one character.
    con_write(reinterpret_cast<const char*>(value.b + 1), static_cast<size_t>(length));
    return length;
  }
  bn_print_hex(&value);
  if (mode == show_hex_bits) con_printf(" bits = %u", static_cast<unsigned>(bn_bits(&value)));
  secure_wipe(&value, sizeof value);  // a private value in clear when there is no PIN
  return 0;
}

void show_keys() {
  const KeygenOptions& o = keygen_options;
  const std::string public_name = o.key_name + ".LUC";
  con_printf("\n\r   Public Key file %s", public_name.c_str());
  if (FILE* file = open_key_file(key_file_path(o.key_name, ".LUC", true), public_name)) {
    show_record("e", file, public_name.c_str(), show_hex);
    show_record("n", file, public_name.c_str(), show_hex_bits);
    show_record("Comments", file, public_name.c_str(), show_text);
    std::fclose(file);
  }

  const std::string private_name = o.key_name + ".LUV";
  con_printf("\n\r   Private Key file %s", private_name.c_str());
  FILE* file = open_key_file(key_file_path(o.key_name, ".LUV", true), private_name);
  if (file == nullptr) morvet_exit(morvet_failed);
  for (const char* label : private_value_labels) show_record(label, file, private_name.c_str(), show_hex);
  show_record("ns", file, private_name.c_str(), show_hex_bits);
  show_record("Comments", file, private_name.c_str(), show_text);
  std::fclose(file);
}
