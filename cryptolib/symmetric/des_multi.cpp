// Multi-block CBC through a caller's chaining register, with several blocks
// in flight when deciphering: the body passes of both programs' flows.
#include "cryptolib/symmetric/des_core.h"

namespace {

// Blocks deciphered together. Measured on x86-64 (best of 40 alternating
// runs): four single-DES or three triple blocks gain 15-20% over two; four
// triple blocks lose, their 48 interleaved rounds no longer fitting the
// registers and the decoded-instruction cache.
constexpr int single_in_flight = 4;
constexpr int triple_in_flight = 3;

// CBC deciphering of the whole groups of N blocks at the start of the run;
// advances buf and blocks past them.
template <int N, void (*DecryptN)(uint64_t*)>
void decipher_groups(uint8_t* chain, uint8_t*& buf, size_t& blocks) {
  uint64_t c = des_load(chain);
  for (; blocks >= N; blocks -= N, buf += 8 * N) {
    uint64_t y[N], x[N];
    for (int b = 0; b < N; ++b) x[b] = y[b] = des_load(buf + 8 * b);
    DecryptN(x);
    des_store(buf, x[0] ^ c);
    for (int b = 1; b < N; ++b) des_store(buf + 8 * b, x[b] ^ y[b - 1]);
    c = y[N - 1];
  }
  des_store(chain, c);
}

}  // namespace

void des_encipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  des_cbc_encipher_run(chain, buf, blocks, des_triple);
}

void des_decipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  if (des_triple) {
    decipher_groups<triple_in_flight, des3_decrypt_block_xn<triple_in_flight>>(chain, buf, blocks);
  } else {
    decipher_groups<single_in_flight, des_decrypt_block_xn<single_in_flight>>(chain, buf, blocks);
  }
  des_cbc_decipher_run(chain, buf, blocks, des_triple);  // the last few blocks
}
