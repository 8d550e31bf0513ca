// Guarding the private values with a PIN: DES (PIN of 1-8 characters) or
// the system's triple DES (9-33) in CBC mode, each value chained from zero.
#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"

uint8_t pin_buffer[pin_max_length + 1];

namespace {

// One typed entry into `buffer` (pin_max_length + 1 bytes) after `prompt`,
// one "#" per character; Backspace or DEL takes the last one back. Returns
// the length; `input_ended` tells whether the end of input ended it.
int type_pin(const char* prompt, uint8_t* buffer, bool& input_ended) {
  secure_wipe(buffer, pin_max_length + 1);
  con_puts(prompt);
  int length = 0;
  input_ended = false;
  while (length < pin_max_length) {
    int key = con_getch();
    if (key == 0) key = con_getch();
    if (key == key_end_of_input) input_ended = true;
    if (key == key_enter || key == key_end_of_input) break;
    if (key == key_backspace || key == key_delete) {
      if (length > 0) {
        buffer[--length] = 0;
        con_rub_out();
      }
      continue;
    }
    buffer[length++] = static_cast<uint8_t>(key);
    con_putc('#');
  }
  return length;
}

// A PIN typed once more must be the same: a slip at the only prompt would
// make the new private key one that nobody can open. On a difference both
// entries start over. When the input ends before the second entry has begun,
// the first stands, as it does for keys given once from a file; a difference
// after the input has ended cannot be typed again and ends the run.
int type_pin_twice() {
  static uint8_t again[pin_max_length + 1];
  for (;;) {
    bool ended = false;
    int length = type_pin(msg_pin_prompt, pin_buffer, ended);
    if (ended) return length;
    int again_length = type_pin(msg_pin_again, again, ended);
    bool same = again_length == length && std::memcmp(again, pin_buffer, static_cast<size_t>(length)) == 0;
    bool nothing_more = ended && again_length == 0;
    secure_wipe(again, sizeof again);
    if (same || nothing_more) return length;
    con_puts(msg_pin_mismatch);
    if (ended) {
      secure_wipe(pin_buffer, sizeof pin_buffer);
      morvet_exit(morvet_failed);
    }
  }
}

}  // namespace

int enter_keygen_pin() {
  secure_wipe(pin_buffer, sizeof pin_buffer);
  int length = 0;
  if (const char* env = std::getenv("PIN")) {
    // Only the first 24 characters reach the key; the rest is cut at 33.
    length = static_cast<int>(std::strlen(env));
    if (length > pin_max_length) length = pin_max_length;
    std::memcpy(pin_buffer, env, static_cast<size_t>(length));
  } else {
    con_prompt_begin();
    length = type_pin_twice();
    con_prompt_end();
  }
  pin_buffer[length] = 0;
  des_triple = length > 8;
  // A PIN that gives a weak DES key (an empty one among them) is refused
  // now, not after the whole prime search.
  if (is_weak_des_key(pin_buffer)) {
    secure_wipe(pin_buffer, sizeof pin_buffer);
    lib_fatal(morvet_weak_pin);
  }
  return length;
}

void encipher_value(bnum* reg) {
  while (reg->b[0] % 8 != 0) ++reg->b[0];
  std::memset(des_chain, 0, sizeof des_chain);
  for (int i = 1; i < reg->b[0]; i += 8) {
    if (des_triple)
      des3_encipher_cbc(des_chain, reg->b + i);
    else
      des_encipher_cbc(des_chain, reg->b + i);
  }
}

void protect_private_values(KeyPair* key) {
  des_wipe();
  des_set_key(pin_buffer, des_triple, morvet_weak_pin);
  secure_wipe(pin_buffer, sizeof pin_buffer);
  secure_wipe(des_chain, sizeof des_chain);
  for (bnum* value : {&key->p, &key->q, &key->d1, &key->d2, &key->d3, &key->d4, &key->pi, &key->qi})
    encipher_value(value);
  des_wipe();
  con_puts("\n\r DES encrypted keys ");
  con_puts("\n\r p ");
  bn_print_hex(&key->p);
  con_puts("\n\r q ");
  bn_print_hex(&key->q);
}
