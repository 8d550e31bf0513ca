// The PIN's protection of private values: its entry at the keyboard, and
// the DES-CBC of each value from a zero chain both ways.
#include <cstdlib>
#include <cstring>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"

// Takes a PIN from the keyboard or the environment and enciphers or deciphers the eight private
// values under it. Both entry routines leave the PIN in a zero-filled buffer; protect_private_key
// and unlock_private_key turn it into the DES key and wipe it, so each call needs the PIN afresh.
// Key and chain are shared DES state, which must be keyed before a single value is treated.
int type_pin(uint8_t* buffer, bool& input_ended) {
  secure_wipe(buffer, pin_max_length + 1);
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

int pin_from_environment(void* buffer) {
  secure_wipe(buffer, pin_max_length + 1);
  const char* env = std::getenv("PIN");
  if (env == nullptr) return -1;
  // At most 33 of the 34 wiped bytes are filled, so a zero always follows the PIN.
  const size_t length = strnlen(env, pin_max_length);
  std::memcpy(buffer, env, length);
  return static_cast<int>(length);
}

// A length of 13 grows to 16 and the blocks start at bytes 1 and 9; the longer length stays in the
// register and is what gets stored.
void encipher_private_value(bnum* reg) {
  while (reg->b[0] % 8 != 0) ++reg->b[0];
  // Restarting the chain makes each value decipherable without the others.
  std::memset(des_chain, 0, sizeof des_chain);
  for (int i = 1; i < reg->b[0]; i += 8) {
    if (des_triple)
      des3_encipher_cbc(des_chain, reg->b + i);
    else
      des_encipher_cbc(des_chain, reg->b + i);
  }
}

namespace {

void set_pin_key(void* pin, bool triple, int weak_key_code) {
  des_wipe();
  des_set_key(pin, triple, weak_key_code);
  secure_wipe(pin, pin_max_length + 1);
}

}  // namespace

void protect_private_key(const PrivateKey& key, void* pin, bool triple, int weak_key_code) {
  set_pin_key(pin, triple, weak_key_code);
  for (bnum* value : private_values(key)) encipher_private_value(value);
  des_wipe();
}

// A wrong PIN goes unnoticed here and just yields wrong values; check_private_key has to follow.
void unlock_private_key(const PrivateKey& key, void* pin, bool triple, int weak_key_code) {
  set_pin_key(pin, triple, weak_key_code);
  for (bnum* value : private_values(key)) decipher_private_value(value);
  des_wipe();
}

void decipher_private_value(bnum* reg) {
  uint8_t work[264] = {};
  const int length = reg->b[0];
  std::memcpy(work, reg->b + 1, static_cast<size_t>(length));
  std::memset(des_chain, 0, sizeof des_chain);
  des_decipher_buffer(work, static_cast<uint16_t>(length));
  std::memcpy(reg->b + 1, work, static_cast<size_t>(length));
  secure_wipe(work, sizeof work);
  // Drops the high zero bytes that rounding up added, so a 13-byte value stored as 16 gets its
  // length back.
  bn_normalize(reg);
}
