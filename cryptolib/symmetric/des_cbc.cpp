// Cipher block chaining (FIPS 81) over the DES core.
#include "cryptolib/symmetric/des_core.h"

void des_encipher_cbc(uint8_t* chain, uint8_t* block) {
  uint64_t y = des_encrypt_block(des_load(block) ^ des_load(chain));
  des_store(chain, y);
  des_store(block, y);
}

void des_decipher_cbc(uint8_t* chain, uint8_t* block) {
  uint64_t y = des_load(block);
  des_store(block, des_decrypt_block(y) ^ des_load(chain));
  des_store(chain, y);
}

void des3_encipher_cbc(uint8_t* chain, uint8_t* block) {
  uint64_t y = des3_encrypt_block(des_load(block) ^ des_load(chain));
  des_store(chain, y);
  des_store(block, y);
}

void des3_decipher_cbc(uint8_t* chain, uint8_t* block) {
  uint64_t y = des_load(block);
  des_store(block, des3_decrypt_block(y) ^ des_load(chain));
  des_store(chain, y);
}

template <uint64_t (*Encrypt)(uint64_t)>
static void encipher_run(uint8_t* chain, uint8_t* buf, size_t blocks) {
  uint64_t c = des_load(chain);
  for (size_t i = 0; i < blocks; ++i, buf += 8) {
    c = Encrypt(des_load(buf) ^ c);
    des_store(buf, c);
  }
  des_store(chain, c);
}

// Deciphering has no chain dependency between the block transforms, so
// blocks are taken two at a time through the interleaved rounds.
template <uint64_t (*Decrypt)(uint64_t), void (*DecryptTwo)(uint64_t*)>
static void decipher_run(uint8_t* chain, uint8_t* buf, size_t blocks) {
  uint64_t c = des_load(chain);
  for (; blocks >= 2; blocks -= 2, buf += 16) {
    uint64_t y[2] = {des_load(buf), des_load(buf + 8)};
    uint64_t x[2] = {y[0], y[1]};
    DecryptTwo(x);
    des_store(buf, x[0] ^ c);
    des_store(buf + 8, x[1] ^ y[0]);
    c = y[1];
  }
  if (blocks == 1) {
    uint64_t y = des_load(buf);
    des_store(buf, Decrypt(y) ^ c);
    c = y;
  }
  des_store(chain, c);
}

void des_cbc_encipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple) {
  if (triple) encipher_run<des3_encrypt_block>(chain, buf, blocks);
  else encipher_run<des_encrypt_block>(chain, buf, blocks);
}

void des_cbc_decipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple) {
  if (triple) decipher_run<des3_decrypt_block, des3_decrypt_block_x2>(chain, buf, blocks);
  else decipher_run<des_decrypt_block, des_decrypt_block_x2>(chain, buf, blocks);
}
