// MD5 message digest (RFC 1321).
//
// The running byte count is module-wide (md5_byte_count), not part of the
// context: one digest can be in progress at a time, and nothing here is
// reentrant. The digest depends only on the concatenation of the bytes fed,
// never on how they were split into calls.
#pragma once

#include <cstdint>

// One digest in progress, owned by the caller. Fields in this order:
//   state   the chaining words A, B, C, D
//   buffer  the bytes of an incomplete block, md5_byte_count mod 64 of them
//   digest  the 16-byte result, written by md5_final
struct md5_context {
  uint32_t state[4];
  uint8_t buffer[64];
  uint8_t digest[16];
};

// Bytes fed since the last md5_init. 64 bits wide, so that the bit length
// appended by md5_final is right for inputs of 4 GiB and more as well.
extern uint64_t md5_byte_count;

// Sets state to the RFC 1321 initial words and md5_byte_count to 0; buffer and
// digest are left as they are.
void md5_init(md5_context* ctx);

// Feeds `len` bytes at `data` (len = 0 changes nothing). Whole 64-byte blocks
// are compressed straight from the caller's memory; only a partial block at
// the head or tail is copied into ctx->buffer. `data` may be unaligned and
// must not overlap ctx.
void md5_update(md5_context* ctx, const void* data, uint16_t len);

// Pads the message (0x80, zeros, the 64-bit bit length least significant
// byte first) and writes A, B, C, D, each least significant byte first, to
// ctx->digest. The context is spent until the next md5_init.
void md5_final(md5_context* ctx);

// The RFC 1321 compression of one 64-byte block (sixteen little-endian words)
// into the four state words. `block` may be unaligned.
void md5_compress(uint32_t* state, const uint8_t* block);
