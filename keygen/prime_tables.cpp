#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

uint16_t small_primes[501];
bnum prime_products[3];
bool tables_pending = true;

// The sieve covers the odd numbers 2i - 1, i = 1..1791, that is 1..3581;
// exactly 500 of them above 1 are prime.
static constexpr int sieve_size = 1792;
static constexpr int products_limit = 246;  // a register grows while its length is at most this

static void build_small_primes() {
  uint8_t* composite = static_cast<uint8_t*>(std::calloc(sieve_size, 1));
  if (composite == nullptr) {
    con_puts(" Memory calloc error 1 \n");
    lib_fatal(morvet_sieve_memory);
  }
  // composite[i] marks 2i - 1.
  for (int i = 2; i < sieve_size; ++i) {
    if (composite[i]) continue;
    const int p = 2 * i - 1;
    for (int m = p * p; m <= 2 * sieve_size - 3; m += 2 * p) composite[(m + 1) / 2] = 1;
  }
  int count = 0;
  for (int i = 2; i < sieve_size && count < 500; ++i) {
    if (!composite[i]) small_primes[++count] = static_cast<uint16_t>(2 * i - 1);
  }
  std::free(composite);
}

// x := x * m for a small factor m, byte by byte; the register has room.
static void multiply_small(bnum* x, uint16_t m) {
  uint32_t carry = 0;
  int len = x->b[0];
  for (int i = 1; i <= len; ++i) {
    const uint32_t t = x->b[i] * uint32_t{m} + carry;
    x->b[i] = static_cast<uint8_t>(t);
    carry = t >> 8;
  }
  while (carry != 0) {
    x->b[++len] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  x->b[0] = static_cast<uint8_t>(len);
}

static void start_product(bnum* x) {
  std::memset(x, 0, sizeof *x);
  x->b[0] = 1;
  x->b[1] = 1;
  show_progress('p');
  if (!progress_hidden) con_putc('\b');
}

void build_prime_tables() {
  tables_pending = false;
  build_small_primes();
  int reg = 0;
  start_product(&prime_products[0]);
  for (int i = 1; i <= 500; ++i) {
    if (prime_products[reg].b[0] > products_limit) start_product(&prime_products[++reg]);
    multiply_small(&prime_products[reg], small_primes[i]);
  }
}
