// The decipher and verify flow: decipher_and_verify() of flows.h.
//
// What the message holds (signed, armoured, enciphered) and its algorithms
// come from its own lines, never from the command line. The body is written
// as it is deciphered; the fill at its end (zero bytes, the end marker "z")
// is removed from the end of the whole body, however the body falls into
// blocks, so bytes that might belong to the fill are held back until the
// next block shows whether the body goes on. With more than one thread
// (threads.h) each block is deciphered in slices side by side and digested
// on a thread of its own; the bytes written are the same.
//
// A message that ends early ends with the error of what was expected:
// no begin line 89, no "Proc-Type" line 90, no key or "MIC-Info" line 92,
// no originator or recipient line 98, no empty line 94, a body without its
// end line (armoured) or with fewer bytes than its length field (binary) 96,
// no signature record 93; a short binary number record 104-106, a short
// length field 139.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cryptolib/bignum/bignum.h"

// Removes the fill from the end of a body as it streams past: bytes handed
// to `feed` reach `emit` (in order, in pieces) except those that may still
// turn out to be fill; `finish` applies the rule to the end of the whole body:
// trailing zero bytes dropped while more than one byte remains, then a last
// "z" after a zero byte dropped unless end_flag is "z".
struct FillRemover {
  using Emit = void (*)(const uint8_t* bytes, size_t count);
  Emit emit;
  uint8_t before[2] = {};   // the last bytes ahead of the zero run, held back
  int before_count = 0;     // 0..2
  uint64_t zero_run = 0;    // held-back zero bytes at the end
  uint64_t emitted = 0;

  explicit FillRemover(Emit e) : emit(e) {}
  void feed(const uint8_t* bytes, size_t count);
  void finish(char end_flag);

 private:
  void emit_zeros(uint64_t count);
  void put(const uint8_t* bytes, size_t count);
};

// Deciphers an enciphered signature record in place: the DES chain from
// des_iv over the record's bytes rounded up to whole blocks (the record is
// normalised when read, so its top cipher bytes may be zero), then normalised.
void decipher_signature(bnum* x);
