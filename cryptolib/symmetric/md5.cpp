// MD5 (RFC 1321): initialisation, feeding and padding around md5_compress.
#include <cstring>

#include "cryptolib/symmetric/md5.h"

uint64_t md5_byte_count;

// 0x80 and 63 zero bytes: the padding source of RFC 1321, section 3.1.
static const uint8_t md5_padding[64] = {0x80};

void md5_init(md5_context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  md5_byte_count = 0;
}

void md5_update(md5_context* ctx, const void* data, uint16_t len) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  size_t left = len;
  size_t pending = md5_byte_count % 64;
  md5_byte_count += len;

  if (pending > 0) {
    size_t take = 64 - pending < left ? 64 - pending : left;
    std::memcpy(ctx->buffer + pending, in, take);
    in += take;
    left -= take;
    if (pending + take < 64) return;
    md5_compress(ctx->state, ctx->buffer);
  }
  for (; left >= 64; in += 64, left -= 64) md5_compress(ctx->state, in);
  if (left > 0) std::memcpy(ctx->buffer, in, left);
}

void md5_final(md5_context* ctx) {
  // The length in bits modulo 2^64, appended least significant byte first.
  uint64_t bits = md5_byte_count << 3;
  uint32_t pending = static_cast<uint32_t>(md5_byte_count % 64);
  md5_update(ctx, md5_padding, static_cast<uint16_t>(pending < 56 ? 56 - pending : 120 - pending));

  // The buffer now holds 56 bytes; the bit length completes the last block.
  for (int i = 0; i < 8; ++i) ctx->buffer[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  md5_compress(ctx->state, ctx->buffer);

  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      ctx->digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
}
