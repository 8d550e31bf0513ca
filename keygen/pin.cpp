// Guarding the private values with a PIN: DES (PIN of 1-8 characters) or
// the system's triple DES (9-33) in CBC mode, each value chained from zero.
#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"

uint8_t pin_buffer[pin_max_length + 1];

int enter_keygen_pin() {
  secure_wipe(pin_buffer, sizeof pin_buffer);
  int length = 0;
  if (const char* env = std::getenv("PIN")) {
    // Only the first 24 characters reach the key; the rest is cut at 33.
    length = static_cast<int>(std::strlen(env));
    if (length > pin_max_length) length = pin_max_length;
    std::memcpy(pin_buffer, env, static_cast<size_t>(length));
  } else {
    con_puts("\n\r Enter PIN : ");
    while (length < pin_max_length) {
      int key = con_getch();
      if (key == 0) key = con_getch();
      if (key == key_enter || key == key_end_of_input) break;
      pin_buffer[length++] = static_cast<uint8_t>(key);
      con_putc('#');
    }
  }
  pin_buffer[length] = 0;
  des_triple = length > 8;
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
