// The sign and cipher flow: sign_and_cipher() of flows.h.
//
// The input passes once through io_buffer, block by block, in place: MD5
// update, end marker and zero fill on the last block, DES or triple DES in
// cipher block chaining (the chain running on from block to block), then
// encoding and writing. With more than one thread (threads.h) the blocks
// cycle through a small ring of buffers of the same size instead, the DES
// chain running beside the rest; the bytes written are the same. The
// signature is the sender's private operation on the digest, chained on its
// own from the same start value as the body.
//
// The binary form carries the body length in 32 bits: an input whose body
// could pass 0xFFFFFFFF bytes (more than 4294967280 bytes) is refused with
// err_write_body_length (the code of the length field that could not be
// written) before the message file is created, and so is an
// input that is not a regular file (its size is not known in advance). The
// armoured form has no limit; it reads such an input to its end.
#pragma once

#include <cstdint>

inline constexpr uint64_t binary_input_max = 0xFFFFFFF0u;

// The body's byte count for an input of `size` bytes whose last byte is
// `last_byte` (ignored for an empty input): the size raised to a multiple of
// 8, and 8 more when the end marker needs a block of its own.
uint64_t message_body_length(uint64_t size, uint8_t last_byte);
