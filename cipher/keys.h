// Zarn's key loading and private-key unlocking, over the key module
// (cryptolib/keys/keys.h, which describes the files); records are read with
// read_number.
//
// Nothing outside the engine's limits reaches the arithmetic: a public n of
// more than 140 bytes is refused with 110, a private key whose p * q would
// exceed 140 bytes, whose d1..d4 are longer than n, or whose pi (qi) is
// longer than p (q) with 99, before any multiplication or exponentiation.
#pragma once

#include "cipher/zarn.h"
#include "cryptolib/bignum/bignum.h"

// The PIN text (at most pin_max_length characters) and its terminator;
// empty at start and wiped after every use.
extern char pin_buffer[pin_max_length + 1];

// An environment PIN that begins with this text counts as no PIN. The
// setting comes from the environment variable NO_PIN_MARKER (default
// "7316"); an empty NO_PIN_MARKER turns the marker off.
const char* no_pin_marker();

// Loads e and n of the public key `name` (".LUC" added when the last
// component of the name has no extension; opened along PATH, code 130) and
// prints "\r %s Public key %d bits". A name ending in ".LUV" (any case), or a
// file of more than three records, is a private key file: refused with
// "\n\r  %s is a private key file " and 212 before anything is printed.
// Fatal 109 for an even n, 110 for an e longer than n, an n longer than 140
// bytes, or an e that is no exponent (usable_public_exponent). e and n are
// left normalised.
void load_public_key(NameBuffer& name, bnum* e, bnum* n);

// Whether the normalised e can be a LUC or RSA public exponent: odd and at
// least 3. (e = 0 makes every session key 2, e = 1 sends it in clear; an even
// e has no inverse modulo the even group orders.)
bool usable_public_exponent(const bnum* e);

// A digest of 16 bytes must lie below n to be signed: moduli of 16 bytes
// (128 bits) or fewer cannot sign.
inline constexpr int signing_modulus_min_bytes = 16;

// Refuses to sign with the private key just loaded (its n in modulus) when n
// has signing_modulus_min_bytes or fewer: "\n\r  %s is too short to sign
// with " with the name, then fatal 211.
void refuse_short_signing_key(const char* name);

// Loads the private key `name` (".LUV" added as for a public key; code
// 127) into private_key (normalised) and modulus := p * q, unlocking
// it with the PIN of enter_pin; `name` is left as its base name. Fatal 99 for
// a failed check (wrong PIN, damaged file, values beyond the limits above),
// 100 for an even p or q, 101 for a weak PIN key. The DES state is wiped
// before it returns.
void load_private_key(NameBuffer& name);

// Fills pin_buffer: from the environment variable PIN when it exists (cut
// to 33 characters; emptied when it begins with no_pin_marker()), else typed
// after "\n\r Enter PIN for %s: ", one "#" per character, ended by carriage
// return, the end of input or the 33rd character; Backspace or DEL takes the
// last character (and its "#") back. The environment's PIN is taken byte for
// byte.
void enter_pin(const char* name);

// The identity (device, inode) of the key file last opened, so that a
// conversion never writes over the key it reads.
struct FileIdentity;
const FileIdentity& last_key_file();
