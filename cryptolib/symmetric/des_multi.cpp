// Multi-block CBC through a caller's chaining register: the entry points of
// the threaded message passes.
#include "cryptolib/symmetric/des_core.h"

void des_encipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  des_cbc_encipher_run(chain, buf, blocks, des_triple);
}

void des_decipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  des_cbc_decipher_run(chain, buf, blocks, des_triple);
}
