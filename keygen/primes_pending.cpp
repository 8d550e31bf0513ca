// Placeholder definitions so that Morvet links before the prime search and
// the key pair generation are in; each ends the program.
#include "cryptolib/machine/machine.h"
#include "keygen/key_pair.h"
#include "keygen/prime_search.h"

// The first byte of a bnum is its length, so this is zero held in one value byte, not the number
// one; a length of 0 would leave no value byte at all.
bnum seed_pool = {{1}};
uint16_t small_primes[501];
bnum prime_products[3];
// Starts true because the two tables above are still all zeros and must be built before anything
// looks a prime up.
bool tables_pending = true;
bool progress_hidden = false;

// Every stub passes the same 99, so the code alone does not tell which one was reached.
void build_prime_tables() { lib_fatal(99); }
void runtime_random_seed(uint16_t) { lib_fatal(99); }
void runtime_random_use_os() { lib_fatal(99); }
// A function with a result can do without a return statement here only because lib_fatal does not
// come back; running off the end would be undefined behaviour.
uint16_t runtime_random() { lib_fatal(99); }
void show_progress(uint8_t) { lib_fatal(99); }
void pause_for_key() { lib_fatal(99); }
void generate_primes(bnum*, bnum*, bnum*, int) { lib_fatal(99); }
void find_prime_pair(bnum*, bnum*, bnum*, int) { lib_fatal(99); }
void strong_prime_start(bnum*, bnum*, int) { lib_fatal(99); }
void prime_one_mod(bnum*, const bnum*, int) { lib_fatal(99); }
void random_number(bnum*, int) { lib_fatal(99); }
void set_second_bit(bnum*) { lib_fatal(99); }
void next_prime(bnum*) { lib_fatal(99); }
int is_prime(bnum*) { lib_fatal(99); }
int probable_prime_test(const bnum*) { lib_fatal(99); }
int lucas_test(const wnum*) { lib_fatal(99); }
int16_t selfridge_q(const wnum*) { lib_fatal(99); }
int gcd_check(const bnum*, const bnum*) { lib_fatal(99); }
int reduced_size(int) { lib_fatal(99); }

void generate_key_pair(KeyPair*, int, bool) { lib_fatal(99); }
// The output registers are left unwritten, which no caller can observe since control never returns
// to it.
void derive_private_exponents(bnum*, bnum*, bnum*, bnum*, bnum*, const bnum*, const bnum*) {
  lib_fatal(99);
}
void bn_lcm(bnum*, const bnum*, const bnum*) { lib_fatal(99); }
void bn_mod_inverse(bnum*, const bnum*, const bnum*) { lib_fatal(99); }
void bn_ext_gcd(bnum*, bnum*, bnum*, const bnum*, const bnum*) { lib_fatal(99); }
void ext_gcd_quotient(bnum*, bnum*, const bnum*, const bnum*, bool&) { lib_fatal(99); }
