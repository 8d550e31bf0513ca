#include "cipher/keys.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cipher/exit_codes.h"
#include "cipher/flow_common.h"
#include "cipher/message_format.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/symmetric/des.h"

char pin_buffer[pin_max_length + 1];

// Key files are small; one stream serves every key read of the run.
static InputStream key_in;
static FileIdentity key_file_identity;

const FileIdentity& last_key_file() { return key_file_identity; }

const char* no_pin_marker() {
  const char* setting = std::getenv("NO_PIN_MARKER");
  return setting != nullptr ? setting : "7316";
}

// Opens `name` along PATH with `code` and binds key_in to it.
static FILE* open_key_file(NameBuffer& name, int code) {
  uint32_t size = 0;
  FILE* file = open_input(name, code, size);
  in_attach(&key_in, fileno(file), name, code);
  key_file_identity = identity_of(fileno(file));
  return file;
}

// Ends the run for a private key file given where a public key is expected.
[[noreturn]] static void refuse_private_key_file(const char* name) {
  con_printf("\n\r  %s is a private key file ", name);
  fatal_error(err_private_for_public);
}

static bool ends_with_private_extension(const char* name) {
  size_t length = std::strlen(name);
  return length >= 4 && strcasecmp(name + length - 4, ".LUV") == 0;
}

// Skips the comment record, if any; true when anything follows it. A public
// key file holds e, n and at most that comment, a private key file ten records.
static bool more_than_three_records() {
  int length = in_getc(&key_in);
  if (length < 0) return false;
  for (int i = 0; i < length; ++i)
    if (in_getc(&key_in) < 0) return false;
  return in_peek(&key_in) >= 0;
}

void load_public_key(NameBuffer& name, bnum* e, bnum* n) {
  add_extension(name, ".LUC");
  if (ends_with_private_extension(name)) refuse_private_key_file(name);
  FILE* file = open_key_file(name, err_open_public_key);
  read_number(e, &key_in, name);
  read_number(n, &key_in, name);
  bool private_file = more_than_three_records();
  std::fclose(file);
  if (private_file) refuse_private_key_file(name);
  con_printf("\r %s Public key %d bits", name, bn_bits(n));
  con_clear_eol();
  if (!bn_is_odd(n->b[1])) fatal_error(err_public_even);
  if (e->b[0] > n->b[0] || n->b[0] > pubkey_modulus_max) fatal_error(err_public_e_longer);
  bn_normalize(e);
  if (!usable_public_exponent(e)) fatal_error(err_public_e_longer);
}

bool usable_public_exponent(const bnum* e) {
  return bn_is_odd(e->b[1]) && (e->b[0] > 1 || e->b[1] >= 3);
}

void refuse_short_signing_key(const char* name) {
  if (modulus->b[0] > signing_modulus_min_bytes) return;
  con_printf("\n\r  %s is too short to sign with ", name);
  fatal_error(err_key_too_short_to_sign);
}

void enter_pin(const char* name) {
  if (pin_from_environment(pin_buffer) >= 0) {
    const char* marker = no_pin_marker();
    size_t marker_length = std::strlen(marker);
    if (marker_length > 0 && std::strncmp(pin_buffer, marker, marker_length) == 0) {
      secure_wipe(pin_buffer, sizeof pin_buffer);
    }
    return;
  }
  // The prompt and its echo go to the terminal the keys come from. Backspace
  // (and DEL) takes back the last character, so that a PIN typed with a
  // slip is the PIN meant; a PIN holding those bytes comes through PIN.
  con_prompt_begin();
  con_printf("\n\r Enter PIN for %s: ", name);
  bool input_ended = false;
  type_pin(reinterpret_cast<uint8_t*>(pin_buffer), input_ended);
  con_prompt_end();
}

// Ends the run for a key that failed its checks, wiping what was unlocked.
[[noreturn]] static void refuse_private_key(int code) {
  des_wipe();
  wipe_private_key(private_key);
  fatal_error(code);
}

void load_private_key(NameBuffer& name) {
  bnum* ns = static_cast<bnum*>(bn_alloc(sizeof(bnum), err_alloc_check_value));
  add_extension(name, ".LUV");
  FILE* file = open_key_file(name, err_open_private_key);
  const auto values = private_values(private_key);
  for (bnum* value : values) read_number(value, &key_in, name);
  read_number(ns, &key_in, name);
  std::fclose(file);
  lib_wipe_touched_pages(key_in.buf, sizeof key_in.buf);
  base_name(name);

  enter_pin(name);
  size_t pin_length = std::strlen(pin_buffer);
  des_triple = pin_length > 8;
  if (pin_length > 0) {
    std::memset(des_iv, 0, sizeof des_iv);
    unlock_private_key(private_key, pin_buffer, des_triple, err_weak_des_key);
  } else {
    for (bnum* value : values) bn_normalize(value);
  }

  switch (check_private_key(private_key, ns, modulus, pubkey_modulus_max)) {
    case PrivateKeyCheck::sound: break;
    case PrivateKeyCheck::failed: refuse_private_key(err_private_check);
    case PrivateKeyCheck::even_prime: refuse_private_key(err_private_even);
  }
  lib_free(ns);
  des_wipe();
}
