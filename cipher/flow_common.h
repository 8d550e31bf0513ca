// What the sign/cipher, decipher/verify and conversion flows share: the
// public-key operation, opening the flow's files onto the message streams,
// and the guard that keeps a flow from overwriting its own input.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cipher/zarn.h"
#include "cryptolib/bignum/bignum.h"

// out := the public operation of the run's algorithm: the LUC function
// V_e(in) mod n when options.algorithm begins with "L", else in^e mod n (word
// form for moduli over 118 bytes). out differs from the inputs; in < n.
void public_key_op(bnum* out, const bnum* in, const bnum* e, const bnum* n);

// Opens `name` for reading along PATH (fatal `code` on failure) as
// input_file, binds message_in to it and returns its size in bytes, or
// input_size_unknown when it is not a regular file (a pipe, a device).
inline constexpr uint64_t input_size_unknown = ~uint64_t{0};
uint64_t open_flow_input(NameBuffer& name, int code);

// The identity of a file that a flow reads, to keep it from being written.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};
FileIdentity identity_of(int fd);

// Creates `name` as output_file and binds message_out to it; a write
// failure later is fatal with `code`. When `name` is the very file that the
// flow reads (same device and inode, a link included), it prints
// "\n\r  %s is the input file, not overwritten " and ends with `code` before
// anything is created or truncated.
void open_flow_output(const char* name, int code, const FileIdentity& input);

// Flushes message_out (fatal with its code on failure) and wipes the
// buffers of both message streams.
void finish_flow_output();
