// DES (FIPS 46) with cipher block chaining (FIPS 81), the system's own
// 48-round triple DES, and the DES helpers both programs share.
//
// Bit numbering: a key or block is 8 bytes in memory order; byte i holds
// FIPS 46 bits 8i+1 .. 8i+8, bit 8i+1 in the most significant position.
// The low bit of every key byte (the FIPS 46 parity bit) is ignored and never
// tested. Every block routine equals FIPS 46 on the 8 bytes as they lie.
//
// Triple composition T (enciphering), one pass of 48 rounds:
//   IP once; 16 rounds with schedule 1 in order K1..K16; 16 rounds with
//   schedule 2 in order K16..K1; 16 rounds with schedule 3 in order K1..K16;
//   then the exchange of the halves and IP^-1 once.
// The halves run on from stage to stage with no exchange and no permutation
// in between, so T is not E_K3(D_K2(E_K1(x))) of three standard DES
// operations, and with three equal keys it does not reduce to single DES.
// With S(x) = IP^-1(swap(IP(x))) it equals E_K3(S(D_K2(S(E_K1(x))))).
// T^-1 runs schedule 3 in order K16..K1, schedule 2 in K1..K16, schedule 1
// in K16..K1 between the same IP and IP^-1. Stored message and key files
// depend on exactly this composition.
//
// Nothing here is reentrant: the three key schedules and the program-side
// DES state are module-wide, single-instance.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Library module.

// 16 round keys, round 1 first, 8 bytes each. Byte j of a round key holds
// the j-th six-bit group of the FIPS 46 round key (the one that meets S-box
// j+1) in its upper six bits; the low two bits are zero.
struct alignas(8) des_schedule {
  uint8_t k[16][8];
};
static_assert(sizeof(des_schedule) == 128);

// The module's three schedules: schedule 1 serves single DES and the first
// triple stage, schedules 2 and 3 the other two. They live until the next
// des_key_schedule into them or des_wipe.
extern des_schedule des_schedule_1;
extern des_schedule des_schedule_2;
extern des_schedule des_schedule_3;

// Computes the 16 round keys of the 8-byte `key` into `schedule` (FIPS 46:
// PC-1, the rotations 1,1,2,2,2,2,2,2,1,2,2,2,2,2,2,1, PC-2). Keys that
// differ only in their parity bits give identical schedules.
void des_key_schedule(des_schedule* schedule, const uint8_t* key);

// CBC on one 8-byte block in place; `chain` is the caller's 8-byte chaining
// register and always holds the ciphertext block afterwards. `chain` and
// `block` must not overlap.
//   des_encipher_cbc:  block := chain := DES_1(block ^ chain)
//   des_decipher_cbc:  block := DES_1^-1(block) ^ chain; chain := old block
//   des3_encipher_cbc: block := chain := T(block ^ chain)
//   des3_decipher_cbc: block := T^-1(block) ^ chain;     chain := old block
// DES_1 is single DES under schedule 1; T uses all three schedules.
void des_encipher_cbc(uint8_t* chain, uint8_t* block);
void des_decipher_cbc(uint8_t* chain, uint8_t* block);
void des3_encipher_cbc(uint8_t* chain, uint8_t* block);
void des3_decipher_cbc(uint8_t* chain, uint8_t* block);

// ---------------------------------------------------------------------------
// Program-side DES state and helpers.
//
// Calling order: des_set_key; then for every independently chained run copy
// des_iv into des_chain and call des_encipher_buffer or des_decipher_buffer
// once or many times (the chain carries over between calls, so a run may be
// processed chunk by chunk at block boundaries); des_wipe when done.

// True when the key material was longer than 8 bytes (follows the last
// des_set_key).
extern bool des_triple;
// Start value of the chaining register for each independent run.
extern uint8_t des_iv[8];
// The chaining register used by des_encipher_buffer / des_decipher_buffer.
extern uint8_t des_chain[8];

// True when each of the bytes 0..7 of `key`, with its low bit cleared, is one
// of 0x00, 0x1E, 0xE0, 0x0E, 0xFE, 0xF0: this covers the four weak and twelve
// semi-weak keys of FIPS 74 and every other key made only of those bytes.
// Bytes beyond the eighth are not looked at.
bool is_weak_des_key(const void* key);

// Sets the key from `key`: 24 bytes of key material when `triple` is true,
// 8 otherwise (the caller supplies zero bytes beyond its material; callers
// pass triple = material length > 8). A key whose bytes 0..7 fail
// is_weak_des_key ends the program with lib_fatal(weak_key_code) before any
// schedule changes (101 in the cipher program, 80 in the key generator).
// Otherwise schedule 1 := bytes 0..7, and when `triple` also schedule 2 :=
// bytes 8..15 and schedule 3 := bytes 16..23; des_triple := triple.
void des_set_key(const void* key, bool triple, int weak_key_code);

// Enciphers (deciphers) in place the n = ceil(len / 8) consecutive 8-byte
// blocks at `buf`, in order, through des_chain, with the triple routine when
// des_triple is set and the single one otherwise. len = 0 processes nothing.
// Bytes between len and 8n are processed as they lie: the caller zero-pads to
// a whole block and provides room for 8n bytes.
void des_encipher_buffer(void* buf, uint16_t len);
void des_decipher_buffer(void* buf, uint16_t len);

// CBC over `blocks` consecutive 8-byte blocks at `buf`, in place, through the
// caller's own 8-byte chaining register `chain` (left holding the last
// ciphertext block), with T when des_triple is set and single DES otherwise:
// the same bytes as des_encipher_buffer / des_decipher_buffer on des_chain.
// They only read the key schedules and des_triple, so several threads may run
// them at once on disjoint buffers and chains while no key is being set.
// Deciphering keeps several blocks in flight at once; CBC deciphering has no
// dependency between the block transforms, which is what lets a buffer be
// cut into slices deciphered side by side, each slice's chain being the
// ciphertext block just before it.
void des_encipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks);
void des_decipher_blocks(uint8_t* chain, uint8_t* buf, size_t blocks);

// Whether des_decipher_blocks takes the wide vector path on this processor
// (64 blocks at a time, several times one core's scalar rate); fixed for the
// run.
bool des_decipher_is_wide();

// Raises `len` to the next multiple of `m` (m > 0); a multiple stays as it is.
// The result must fit 16 bits.
void round_up_length(uint16_t& len, uint16_t m);

// Sets des_chain and the three key schedules to zero bytes with secure_wipe.
// des_iv and des_triple are left as they are.
void des_wipe();
