// The one-time session key of an enciphered message, drawn from the rhythm
// of the user's keystrokes.
//
// Each accepted stroke contributes the low eight bits of the interval since
// the last accepted one, in timer units (about 0.838 us); strokes closer than
// session_key_min_interval (about 281.5 ms) and repeats of the previous key
// are refused with a warning. The count entered chooses the key length:
// up to 8 bytes single DES, 9 to 24 triple DES, 25 to 32 triple DES with its
// own chaining start value (bytes 24-31). Short entries are topped up to 8,
// 24 or 32 bytes with values 0..32767 from the operating system's
// cryptographic random source (their top 8 bits each); with key_timing off
// (switch T) no keys are asked for and all 8 bytes come from that source.
#pragma once

#include <cstdint>

#include "cryptolib/bignum/bignum.h"

inline constexpr uint32_t session_key_min_interval = 0x52000;
inline constexpr int session_key_max = 32;

// Fills `key` (normalised: 8, 24 or 32 value bytes unless high bytes happen to
// be zero, or exactly the strokes entered for 8, 24 or 32 strokes).
// Uses options.key_timing. The end of input ends the entry like carriage
// return.
void enter_session_key(bnum* key);

// The target length for c = (strokes accepted + 1): 8, 24, 32, or 0 when the
// strokes fill the key exactly (c = 9, 25, 33).
int session_key_target(int c);
