// Morvet's PIN: its entry, typed twice, and the protection of a new key's
// private values under it (cryptolib/keys/keys.h).
#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"

uint8_t pin_buffer[pin_max_length + 1];

namespace {

// A PIN typed once more must be the same: a slip at the only prompt would
// make the new private key one that nobody can open. On a difference both
// entries start over. When the input ends before the second entry has begun,
// the first stands, as it does for keys given once from a file; a difference
// after the input has ended cannot be typed again and ends the run.
int type_pin_twice() {
  static uint8_t again[pin_max_length + 1];
  for (;;) {
    bool ended = false;
    con_puts(msg_pin_prompt);
    int length = type_pin(pin_buffer, ended);
    if (ended) return length;
    con_puts(msg_pin_again);
    int again_length = type_pin(again, ended);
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
  // Only the first 24 characters reach the key; the rest is cut at 33.
  int length = pin_from_environment(pin_buffer);
  if (length < 0) {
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

void protect_private_values(KeyPair* key) {
  protect_private_key(private_key_of(key), pin_buffer, des_triple, morvet_weak_pin);
  con_puts("\n\r DES encrypted keys ");
  con_puts("\n\r p ");
  bn_print_hex(&key->p);
  con_puts("\n\r q ");
  bn_print_hex(&key->q);
}
