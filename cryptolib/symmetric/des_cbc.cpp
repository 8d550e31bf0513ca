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

// CBC enciphering is a chain: each block waits for the one before it, and
// only the rounds need lie on it. The chain is kept in the rounds' own form:
// IP is linear, and IP of a ciphertext block IP^-1(R16 L16) is R16 L16
// itself, so a block's halves after IP are IP(p) ^ (R16, L16) of the block
// before. IP of the next plaintext block and IP^-1 of the block before are
// then free of the chain, and they are placed among this block's first
// rounds: where they come first, the processor, which runs the oldest ready
// work first, lets them delay the rounds; placed after a few rounds they
// fill the rounds' idle slots (a tenth off the time of single DES
// enciphering).
template <bool Triple>
static void encipher_run(uint8_t* chain, uint8_t* buf, size_t blocks) {
  if (blocks == 0) return;
  const char* sp = des_table_base(des_sp);
  const des_schedule* s1 = &des_schedule_1;
  uint64_t cl, cr, pl, pr;
  des_ip(des_load(chain), cl, cr);
  des_ip(des_load(buf), pl, pr);
  for (size_t i = 0; i < blocks; ++i, buf += 8) {
    uint64_t l = pl ^ cl, r = pr ^ cr;
    uint64_t t = r ^ des_round_key<true>(s1, 0);
    des_round_range<true, 0, 4>(sp, s1, l, r, t);
    if (i > 0) des_store(buf - 8, des_fp(cl, cr));
    des_round_range<true, 4, 8>(sp, s1, l, r, t);
    if (i + 1 < blocks) des_ip(des_load(buf + 8), pl, pr);
    des_round_range<true, 8, 16>(sp, s1, l, r, t);
    if constexpr (Triple) {
      des_rounds16<false>(&des_schedule_2, l, r);
      des_rounds16<true>(&des_schedule_3, l, r);
    }
    cl = r;
    cr = l;
  }
  const uint64_t c = des_fp(cl, cr);
  des_store(buf - 8, c);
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
  if (triple) encipher_run<true>(chain, buf, blocks);
  else encipher_run<false>(chain, buf, blocks);
}

void des_cbc_decipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple) {
  if (triple) decipher_run<des3_decrypt_block, des3_decrypt_block_x2>(chain, buf, blocks);
  else decipher_run<des_decrypt_block, des_decrypt_block_x2>(chain, buf, blocks);
}
