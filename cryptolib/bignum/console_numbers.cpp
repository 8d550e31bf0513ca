// Hexadecimal printing and keyboard entry of byte-form numbers.
#include <cstdlib>
#include <cstring>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/machine/machine.h"

void print_number_hex(const bnum* x) {
  bool printing = false;
  for (int i = x->b[0]; i >= 1; --i) {
    const int digits[2] = {x->b[i] >> 4, x->b[i] & 0xF};
    for (int k = 0; k < 2; ++k) {
      printing = printing || digits[k] != 0 || (i == 1 && k == 1);
      if (printing) con_printf("%1X", digits[k]);
    }
  }
}

void dump_register(const bnum* x) {
  for (int i = 255; i >= 1; --i) con_printf("%1X%1X", x->b[i] >> 4, x->b[i] & 0xF);
}

static int hex_digit(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'a' && key <= 'f') return key - 'a' + 10;
  if (key >= 'A' && key <= 'F') return key - 'A' + 10;
  return -1;
}

// work := work * 16 + digit over value bytes 1..255 (b[0] is the length).
// The caller has checked that the result still fits in 255 bytes.
static void shift_in_digit(bnum* work, int digit) {
  int len = work->b[0];
  if (len < 255 && (work->b[len] >> 4) != 0) {
    ++len;
  }
  for (int i = len; i > 1; --i) work->b[i] = static_cast<uint8_t>((work->b[i] << 4) | (work->b[i - 1] >> 4));
  work->b[1] = static_cast<uint8_t>((work->b[1] << 4) | digit);
  work->b[0] = static_cast<uint8_t>(len);
}

int read_hex_number(bnum* x) {
  std::memset(x, 0, sizeof *x);
  x->b[0] = 1;
  bnum work;
  std::memset(&work, 0, sizeof work);
  work.b[0] = 1;
  for (;;) {
    const int key = con_getch();
    if (key == key_enter || key == key_end_of_input) break;
    if (key == key_escape) {
      secure_wipe(&work, sizeof work);
      con_flush();
      std::exit(0);
    }
    if (key == 0) {
      // An extended key: its scan code follows and is no digit.
      if (con_getch() == key_end_of_input) break;
      continue;
    }
    const int digit = hex_digit(key);
    if (digit < 0) continue;
    // A digit that would push the value past 255 bytes is not taken.
    if (work.b[0] == 255 && (work.b[255] >> 4) != 0) continue;
    shift_in_digit(&work, digit);
    con_printf("%1X", digit);
  }
  std::memcpy(x, &work, sizeof *x);
  secure_wipe(&work, sizeof work);
  return 1;
}
