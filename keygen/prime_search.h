// Morvet's prime search: the primes p, q and the modulus n of a LUC key.
//
// For key sizes 210..799 bits both primes are strong primes (Gordon's
// construction): p - 1 is a multiple of a large prime X and p + 1 of a large
// prime Z (or the other way round), X - 1 a multiple of a prime W, W - 1 of a
// prime V, and Z - 1 of a prime Y. Other sizes take the next prime above a
// random number. Every candidate above 3581 passes a small-factor test
// against the 500 smallest odd primes, two strong probable-prime
// (Miller-Rabin) tests with small prime bases and one Lucas probable-prime
// test with Selfridge's parameters.
//
// All numbers are bnum registers (cryptolib/bignum/bignum.h) unless a wnum is
// named; every result goes to a caller-owned register. Sizes are bit counts.
// Nothing here is reentrant: the tables, the pool and the runtime generator
// are module-wide.
#pragma once

#include <cstdint>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/keys/keys.h"  // wn_jacobi

// ---------------------------------------------------------------------------
// Module-wide state.

// The random bytes of the search, filled by the seed entry before the search.
// random_number takes whole requests from its least significant end and
// removes them (the pool is divided by 256 per byte taken). Holds a secret:
// the key generator wipes it with secure_wipe once the primes exist.
extern bnum seed_pool;

// The 500 odd primes 3 .. 3581, entries 1..500 (entry 0 is unused, 0).
extern uint16_t small_primes[501];

// Products of consecutive entries of small_primes, each grown while its
// length is at most 246 bytes: entries 1..225 (247 bytes), 226..404 (247
// bytes), 405..500 (140 bytes).
extern bnum prime_products[3];

// Set at program start (and initially); the first is_prime that finds it set
// clears it and builds small_primes and prime_products.
extern bool tables_pending;

// The hide option: every progress character becomes a star that stays in
// place ("*" and a backspace).
extern bool progress_hidden;

// Builds small_primes (a sieve of Eratosthenes over the odd numbers below
// 3582) and prime_products, showing "p" and a backspace as each product
// register is started; clears tables_pending. Called by is_prime when
// tables_pending is set.
void build_prime_tables();

// ---------------------------------------------------------------------------
// The runtime's pseudo-random generator: 15-bit results, 16-bit seed.
//
// By default it is a fixed linear congruential generator (the same sequence on
// every machine, starting from seed 1 when never seeded): the typed-seed path
// never seeds it, so the same typed seed and size give the same key wherever
// the pool runs short. The timed-seed and no-seed paths, which a clock seed
// would make guessable, call runtime_random_use_os() instead: from then on
// every value comes from the operating system's cryptographic source.

// Seeds the generator and returns it to its reproducible mode.
void runtime_random_seed(uint16_t seed);
// Switches to the operating system's random source (os_random15) for the
// rest of the run.
void runtime_random_use_os();
// The next value, 0..32767.
uint16_t runtime_random();

// ---------------------------------------------------------------------------
// Progress.

// The code-page-437 box characters of the progress display; show_progress
// writes them as their UTF-8 equivalents.
inline constexpr uint8_t progress_candidate = 0xCD;  // ═ candidate to the probable-prime test
inline constexpr uint8_t progress_strong = 0xD8;     // ╪ a strong probable-prime test starts
inline constexpr uint8_t progress_lucas = 0xB9;      // ╣ the Lucas test starts

// If a key is waiting and it is Esc, ends the program with
// morvet_search_escaped (51) through morvet_exit, printing nothing; any other
// waiting key is consumed. Then writes ch (ASCII, or one of the three
// box characters above), or "*" and a backspace when progress_hidden is set.
void show_progress(uint8_t ch);

// Prints "?\b" and waits for a key; Esc ends the program with morvet_ok (0)
// through morvet_exit, any other key (or the end of input) returns.
void pause_for_key();

// ---------------------------------------------------------------------------
// The search.

// The whole search: p, q prime, n = p*q with bitlen(n) = bits, bits >= 18.
// 210 <= bits < 800: strong primes (find_prime_pair); otherwise p drawn with
// bits/2 - 4 bits and q with the rest, each the next prime above a random
// number with its two top bits set. A pair is sought again, with fresh
// random numbers, while n has not exactly `bits` bits (the last prime steps
// can carry it past 2^bits, above all for the smallest keys) or, on the
// strong path, gcd_check rejects it. n, p, q distinct registers.
void generate_primes(bnum* n, bnum* p, bnum* q, int bits);

// One attempt of the strong-prime search (210 <= bits < 800): p from a
// progression of bits/2 - 4 bits (its steps may carry it a bit or two
// further), then q stepped until bitlen(p*q) >= bits and q is prime.
void find_prime_pair(bnum* n, bnum* p, bnum* q, int bits);

// The bit sizes of one strong prime's construction for a prime of `bits`
// bits: a (the size of X*Z), xb (X), wb (W), vb (V) and, once X exists with
// x_bits bits, zb = a - x_bits (Z) and yb (Y). Each level is reduced_size of
// the one above.
struct StrongPrimeSizes {
  int a, xb, wb, vb, zb, yb;
};
StrongPrimeSizes strong_prime_sizes(int bits, int x_bits);

// The auxiliary primes of one strong prime: W = 1 (mod V), X = 1 (mod W),
// Z = 1 (mod Y). Secrets; filled only for a caller that asks (tests).
struct StrongPrimeParts {
  bnum v, w, x, y, z;
};

// start, step of an arithmetic progression start + k*step of odd numbers of
// at least `bits` bits (bitlen(start) = bits, step = 2*X*Z), in each of which
// one of X, Z divides p - 1 and the other p + 1. Shows "v", "t", "r", "u",
// "s" as V, W, X, Y, Z are found. bits >= 40 (the strong path passes 101 to
// 404); start and step distinct.
// When parts is given it receives V, W, X, Y, Z; otherwise they are wiped.
void strong_prime_start(bnum* start, bnum* step, int bits, StrongPrimeParts* parts = nullptr);

// out := the first prime of the progression 2s*2^k + 1 + j*s (j >= 0) from
// its first term of `bits` bits on, where 2s*2^k + 1 has bits - 1 bits; so
// out = 1 (mod s) and has `bits` bits unless no prime of the progression has
// (then the first one beyond). s odd, bitlen(s) <= bits - 4; out distinct
// from s. Prints " bu1 %i " / " bu2 %i " for a negative shift (s too long).
void prime_one_mod(bnum* out, const bnum* s, int bits);

// x := a random number of exactly `bits` bits (1 <= bits <= 2000): the
// low ceil(bits/8) bytes of seed_pool when it holds that many (they are then
// removed from it), otherwise bytes of runtime_random (its top 8 bits each).
void random_number(bnum* x, int bits);

// Sets the bit just below x's top bit (bit 7 of the byte below when the top
// byte is 1; nothing for the one-byte value 1). x non-zero.
void set_second_bit(bnum* x);

// x := the first of x, x + step, x + 2*step, ... that is_prime accepts,
// showing for each candidate what is_prime shows. Residues modulo the small
// primes are stepped along the progression rather than recomputed. x, step
// distinct, step > 0.
void advance_to_prime(bnum* x, const bnum* step);

// x := the next prime above x (x + 1 or x + 2, then steps of 2).
void next_prime(bnum* x);

// 1 if x is prime, 0 if not, for any x; shows "s" for x < 65536 and the
// candidate character before probable_prime_test for x > 3581. May
// normalise x's length byte.
int is_prime(bnum* x);

// The test for odd x > 3581: 0 when x shares a factor with a product
// register or fails a strong probable-prime test or the Lucas test, else 1.
// A candidate that only the Lucas test rejects is reported ("\n pseudoprime ",
// its hexadecimal value, pause_for_key). Work registers: codes 51..58.
int probable_prime_test(const bnum* x);

// Lucas probable-prime test of odd n > 1 (P = 1, Q = selfridge_q(n)):
// 1 when U_{n+1} = 0 (mod n). Fatal 153 for n = 1, 154 for even n, 156 for
// Q = 0. When n + 1 has more than 400 bits, prints the count of bits still
// to process ("%4d\b\b\b\b") before each bit where that count is a multiple
// of 128. Work registers: codes 61..69.
int lucas_test(const wnum* n);

// Q = (1 - D)/4 for the first D of 5, -7, 9, -11, ... (perfect squares
// skipped) with the Jacobi symbol (D/n) = -1 (wn_jacobi); fatal 152 when
// |D| passes 249. n odd, above 249.
int16_t selfridge_q(const wnum* n);

// 1 unless gcd(p - 1, q - 1) has more than bitlen(p-1) + bitlen(q-1) - 34
// bits, in which case "GCD Large" is printed and 0 returned. p, q >= 2.
int gcd_check(const bnum* p, const bnum* q);

// b - bitlen(b) - 1, or 3 when that is below 4.
int reduced_size(int b);
