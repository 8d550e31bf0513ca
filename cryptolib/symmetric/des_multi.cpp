// Multi-block CBC through a caller's chaining register, with several blocks
// in flight when deciphering: the body passes of both programs' flows.
// Deciphering takes runs of 64 blocks (and a tail padded to 64 when that is
// faster) through the wide path of des_vector.cpp where the processor has
// it, then groups of four through the scalar rounds below, then the last
// few one or two at a time.
#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des_core.h"

namespace {

// Blocks deciphered together. The rounds run as a loop over the round keys
// laid out in the order used, four rounds a turn, rather than unrolled: fully
// unrolled, the 48 rounds of several interleaved blocks outgrow the
// processor's decoded-instruction cache, which then bounds the whole pass.
// In the loop four blocks keep their halves in registers and hide most of
// the latency of a round's lookups; measured on x86-64 (interleaved against
// libgcrypt's triple DES), three blocks and five or six (which spill) were
// slower for the 48 rounds; single DES keeps four as well.
constexpr int single_in_flight = 4;
constexpr int triple_in_flight = 4;

// `rounds` (a multiple of four) rounds on N independent blocks with the round keys
// keys[0..rounds-1] in that order; on entry and on exit l and r hold L and R
// of the same round index.
template <int N>
[[gnu::always_inline]] inline void rounds_loop(const uint64_t* keys, int rounds, uint64_t* l, uint64_t* r) {
  for (int i = 0; i < rounds; i += 4) {
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) des_sbox_xor_into(l[b], r[b], &keys[i]);
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) des_sbox_xor_into(r[b], l[b], &keys[i + 1]);
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) des_sbox_xor_into(l[b], r[b], &keys[i + 2]);
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) des_sbox_xor_into(r[b], l[b], &keys[i + 3]);
  }
}

// Appends the 16 round keys of `s` to `out`, K1..K16 (forward) or K16..K1.
uint64_t* lay_out_keys(uint64_t* out, const des_schedule* s, bool forward) {
  for (int i = 0; i < 16; ++i) *out++ = des_load(s->k[forward ? i : 15 - i]);
  return out;
}

// CBC deciphering of the whole groups of N blocks at the start of the run,
// through `rounds` rounds with `keys`; advances buf and blocks past them.
template <int N>
[[gnu::noinline]] void decipher_groups(const uint64_t* keys, int rounds, uint8_t* chain, uint8_t*& buf,
                                       size_t& blocks) {
  uint64_t c = des_load(chain);
  for (; blocks >= N; blocks -= N, buf += 8 * N) {
    uint64_t y[N], l[N], r[N];
    for (int b = 0; b < N; ++b) {
      y[b] = des_load(buf + 8 * b);
      des_ip(y[b], l[b], r[b]);
    }
    rounds_loop<N>(keys, rounds, l, r);
    des_store(buf, des_fp(r[0], l[0]) ^ c);
    for (int b = 1; b < N; ++b) des_store(buf + 8 * b, des_fp(r[b], l[b]) ^ y[b - 1]);
    c = y[N - 1];
  }
  des_store(chain, c);
}

}  // namespace

void des_encipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  des_cbc_encipher_run(chain, buf, blocks, des_triple);
}

void des_decipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks) {
  // The inverse's round keys in the order used: T^-1 runs schedule 3
  // backwards, schedule 2 forwards and schedule 1 backwards; DES_1^-1
  // schedule 1 backwards. They are secret, so wiped before returning.
  uint64_t keys[48];
  if (des_triple) {
    if (blocks >= triple_in_flight) {
      uint64_t* k = lay_out_keys(keys, &des_schedule_3, false);
      k = lay_out_keys(k, &des_schedule_2, true);
      lay_out_keys(k, &des_schedule_1, false);
      if (des_vector_enabled && blocks >= des_vector_tail_triple) des_vector_decipher(keys, 48, chain, buf, blocks);
      decipher_groups<triple_in_flight>(keys, 48, chain, buf, blocks);
      secure_wipe(keys, sizeof keys);
    }
  } else if (blocks >= single_in_flight) {
    lay_out_keys(keys, &des_schedule_1, false);
    if (des_vector_enabled && blocks >= des_vector_tail_single) des_vector_decipher(keys, 16, chain, buf, blocks);
    decipher_groups<single_in_flight>(keys, 16, chain, buf, blocks);
    secure_wipe(keys, 16 * sizeof keys[0]);
  }
  des_cbc_decipher_run(chain, buf, blocks, des_triple);  // the last few blocks
}
