// The DES helpers shared by the two programs.
#include <cstdint>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/des_core.h"

bool is_weak_des_key(const void* key) {
  const uint8_t* k = static_cast<const uint8_t*>(key);
  for (int i = 0; i < 8; ++i) {
    switch (k[i] & 0xFE) {
      case 0x00: case 0x1E: case 0xE0: case 0x0E: case 0xFE: case 0xF0:
        continue;
      default:
        return false;
    }
  }
  return true;
}

void des_set_key(const void* key, bool triple, int weak_key_code) {
  if (is_weak_des_key(key)) lib_fatal(weak_key_code);
  const uint8_t* k = static_cast<const uint8_t*>(key);
  des_key_schedule(&des_schedule_1, k);
  if (triple) {
    des_key_schedule(&des_schedule_2, k + 8);
    des_key_schedule(&des_schedule_3, k + 16);
  }
  des_triple = triple;
}

// The block count is taken in a wider type than the 16-bit length, so that
// lengths above 65528 still give ceil(len / 8) blocks.
static size_t block_count(uint16_t len) { return (size_t{len} + 7) / 8; }

void des_encipher_buffer(void* buf, uint16_t len) {
  des_cbc_encipher_run(des_chain, static_cast<uint8_t*>(buf), block_count(len), des_triple);
}

void des_decipher_buffer(void* buf, uint16_t len) {
  des_decipher_blocks(des_chain, static_cast<uint8_t*>(buf), block_count(len));
}

void round_up_length(uint16_t& len, uint16_t m) {
  uint16_t rest = len % m;
  if (rest > 0) len = static_cast<uint16_t>(len + m - rest);
}
