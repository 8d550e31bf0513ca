// LUC key files, their PIN protection, and the number theory of LUC keys.
//
// Record format. A key file is a sequence of key records; a record is a
// length byte L (1..255) and L value bytes, least significant first, which is
// exactly the first L + 1 bytes of a bnum. A public key file (.LUC) holds
// e, n and a comment record (readers accept a file without it); a private
// key file (.LUV) holds p, q, d1, d2, d3, d4, pi, qi (enciphered under a PIN
// when the key has one), ns (the five low bytes of n, which detect a wrong
// PIN) and a comment record. A comment record is its text's length (0 for
// none) and its bytes as typed.
//
// PIN protection. A PIN of 1-8 characters keys DES, one of 9-33 the triple
// DES of cryptolib/symmetric (bytes 0..23 of the PIN buffer are the key
// material); each private value is enciphered in CBC from a zero chain over
// its length rounded up to whole blocks.
//
// Number theory. bn_lcm, bn_mod_inverse and bn_ext_gcd work on bnum
// registers; results go to caller-owned registers that differ from the
// operands, and work registers are wiped before they are freed (they reveal
// the primes of a key). The Jacobi symbol has one implementation, on word
// form, reached from both register forms.
//
// None of these routines runs in constant time: the Jacobi symbol, the
// extended Euclid and the PIN check take time that depends on the secret
// values they are given.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cryptolib/bignum/bignum.h"

// ---------------------------------------------------------------------------
// Exit codes of this module (through lib_fatal or the allocator).

inline constexpr int keys_alloc_key_exponents = 200;  // derive_private_exponents (keygen)
inline constexpr int keys_alloc_inverse = 201;        // bn_mod_inverse
inline constexpr int keys_alloc_lcm = 202;            // bn_lcm
inline constexpr int keys_alloc_jacobi_first = 190;   // wn_jacobi's first work register
inline constexpr int keys_alloc_jacobi = 191;         // ... and its other two

// ---------------------------------------------------------------------------
// Records.

// The eight secret values of a private key file, in file order. The
// registers belong to the program (Zarn allocates each one, Morvet's
// KeyPair holds them); the record only names them.
struct PrivateKey {
  bnum* p;
  bnum* q;
  bnum* d1;  // e^-1 mod lcm(p-1, q-1)
  bnum* d2;  // e^-1 mod lcm(p-1, q+1)
  bnum* d3;  // e^-1 mod lcm(p+1, q-1)
  bnum* d4;  // e^-1 mod lcm(p+1, q+1)
  bnum* pi;  // (-q^-1) mod p
  bnum* qi;  // (-p^-1) mod q
};

inline constexpr int private_value_count = 8;

// The values of `key` in file order, for the loops that treat all alike.
inline std::array<bnum*, private_value_count> private_values(const PrivateKey& key) {
  return {key.p, key.q, key.d1, key.d2, key.d3, key.d4, key.pi, key.qi};
}

// Wipes the eight registers of `key` whole.
void wipe_private_key(const PrivateKey& key);

// The labels of the private values as a display shows them, in file order.
inline constexpr const char* private_value_labels[private_value_count] = {" p", " q", "d1", "d2",
                                                                          "d3", "d4", "pi", "qi"};

// Length of ns, the check value of a private key file.
inline constexpr int ns_length = 5;

// ns := n's five least significant bytes, always L = 5 (zero bytes above a
// shorter n). The whole register is rewritten.
void form_ns(bnum* ns, const bnum* n);

// A comment record: L = the text's length (cut to 255), the bytes as they are.
void form_comment_record(uint8_t record[256], const std::string& comment);

// Writes record[0] + 1 bytes of `record` to `file`; false on a short write
// (errno says why).
bool put_key_record(const uint8_t* record, FILE* file);

// The records of a whole file: for a private key file the eight values of
// `key` as they stand, ns formed from n and the comment record; for a public
// key file e, n and the comment record. False at the first short write
// (errno says why).
bool put_private_key_file(FILE* file, const PrivateKey& key, const bnum* n, const std::string& comment);
bool put_public_key_file(FILE* file, const bnum* e, const bnum* n, const std::string& comment);

// Reads one record into `value` (rewritten whole, its tail zero; the value
// kept as stored, high zero bytes too): ended when no length byte comes,
// empty for a length of 0, cut when fewer value bytes follow. The source is
// `next()`, the next byte or -1 at its end, and `take(dst, count)`, the
// count of bytes it could give; get_key_record reads a stdio file.
enum class RecordRead { ok, ended, empty, cut };
template <class Next, class Take>
RecordRead take_key_record(bnum* value, Next next, Take take) {
  std::memset(value->b, 0, sizeof value->b);
  const int length = next();
  if (length < 0) return RecordRead::ended;
  if (length == 0) return RecordRead::empty;
  if (take(value->b + 1, static_cast<size_t>(length)) != static_cast<size_t>(length)) return RecordRead::cut;
  value->b[0] = static_cast<uint8_t>(length);
  return RecordRead::ok;
}
RecordRead get_key_record(bnum* value, FILE* file);

// Checks the private key just unlocked against the limits of the engine and
// its check value, forming n := p * q on the way: sound for a key that
// passes; failed when p * q would exceed `modulus_max` bytes, n's low bytes
// differ from ns (a wrong PIN or a damaged file), a d is longer than n or a
// pi (qi) longer than p (q); even_prime for an even p or q (tested after the
// check value). Nothing beyond the limits reaches a multiplication.
enum class PrivateKeyCheck { sound, failed, even_prime };
PrivateKeyCheck check_private_key(const PrivateKey& key, const bnum* ns, bnum* n, int modulus_max);

// ---------------------------------------------------------------------------
// PIN protection.

// The longest PIN, in characters.
inline constexpr int pin_max_length = 33;

// Reads a PIN from the keyboard into `buffer` (pin_max_length + 1 bytes,
// wiped first), one "#" per character, until carriage return, the end of
// input or the 33rd character; Backspace or DEL takes back the last
// character and its "#"; an extended key (0 then a code) counts as its code.
// The prompt is the caller's. Returns the length; `input_ended` tells
// whether the end of input ended it.
int type_pin(uint8_t* buffer, bool& input_ended);

// The PIN of the environment variable PIN, when it exists, into `buffer`
// (pin_max_length + 1 bytes, wiped first), cut to pin_max_length bytes and
// zero-ended, byte for byte; returns its length, or -1 when PIN is unset.
int pin_from_environment(void* buffer);

// Enciphers (decipher_private_value: deciphers) the register's value in
// place in CBC from a zero chain under the DES key already set
// (des_set_key), single or triple as des_triple says. Enciphering rounds
// the length up to a multiple of 8 first (the zero tail supplies the bytes;
// length <= 248). Deciphering works on a copy rounded up to whole blocks, so
// that a value whose length is no multiple of 8 (a PIN given for a key
// without one) never reaches past its register, then normalises it.
void encipher_private_value(bnum* reg);
void decipher_private_value(bnum* reg);

// Enciphers (unlock_private_key: deciphers) the eight values of `key` in
// place under the PIN in `pin` (pin_max_length + 1 bytes): the DES state is
// wiped, the key set from the PIN's bytes 0..23 (triple DES when `triple`;
// a weak key ends the run with lib_fatal(weak_key_code) before any value is
// changed), the PIN wiped, every value treated as above, and the DES state
// wiped again. des_iv is not used.
void protect_private_key(const PrivateKey& key, void* pin, bool triple, int weak_key_code);
void unlock_private_key(const PrivateKey& key, void* pin, bool triple, int weak_key_code);

// ---------------------------------------------------------------------------
// Number theory.

// r := lcm(a, b) = a*b / gcd(a, b) (no division when gcd = 1). a, b >= 1,
// w(a) + w(b) <= 63. Work registers: keys_alloc_lcm.
// Whether x is above one (neither 0 nor 1).
inline bool bn_above_one(const bnum* x) { return !(x->b[0] == 1 && x->b[1] <= 1); }
void bn_lcm(bnum* r, const bnum* a, const bnum* b);

// d := e^-1 mod m, for gcd(e, m) = 1 and e, m >= 2. Work registers:
// keys_alloc_inverse.
void bn_mod_inverse(bnum* d, const bnum* e, const bnum* m);

// Extended Euclid on signed registers (sign in byte 255, bn_ssub):
// u := x^-1 mod y, v := (-y^-1) mod x, g := gcd(x, y), all non-negative, for
// gcd(x, y) = 1 and x, y >= 2. Most quotients come from ext_gcd_quotient.
void bn_ext_gcd(bnum* u, bnum* v, bnum* g, const bnum* x, const bnum* y);

// The quotient step of bn_ext_gcd: k := floor(d / l), or an estimate below it
// from the 32-bit words at byte s = L(d) - 3 of d and l (s = 1 for short
// numbers) when L(d) <= L(l) + 4 and slow is off; kl := k*l, kl <= d always.
// A true quotient of 0 found after a failed estimate turns slow on. l != 0.
void ext_gcd_quotient(bnum* k, bnum* kl, const bnum* d, const bnum* l, bool& slow);

// The Jacobi symbol (a/b) for odd b > 0 and any a >= 0 by the binary method,
// as +1 or -1 only: when a and b share a factor the loop still ends with the
// sign accumulated so far, never 0 (so (6/9) gives 1); the case selection of
// the LUC private operation depends on that. a need not be below b. Both
// forms give the same symbol for the same values.
//   bn_jacobi: a, b at most 250 bytes; its work registers are on the stack.
//   wn_jacobi: a, b in normal form, at most 70 limbs; allocates its three work
//   registers with wn_alloc (keys_alloc_jacobi_first, keys_alloc_jacobi) and
//   releases them before it returns.
int bn_jacobi(const bnum* a, const bnum* b);
int16_t wn_jacobi(const wnum* a, const wnum* b);
