// The FIPS 46 key schedule.
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/des_tables.h"

// Run once per key set, so it stays a plain walk over the FIPS tables.
void des_key_schedule(des_schedule* schedule, const uint8_t* key) {
  auto key_bit = [key](int n) -> uint32_t {  // FIPS bit n, 1..64
    return (key[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1;
  };
  // C and D as 28-bit words, their bit 1 the most significant.
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | key_bit(des_pc1_table[i]);
    d = (d << 1) | key_bit(des_pc1_table[28 + i]);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < des_shift_table[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    uint8_t* k = schedule->k[round];
    for (int j = 0; j < 8; ++j) {
      uint8_t group = 0;
      for (int i = 0; i < 6; ++i) {
        int n = des_pc2_table[6 * j + i];  // bit n of C D, 1..56
        uint32_t bit = n <= 28 ? (c >> (28 - n)) & 1 : (d >> (56 - n)) & 1;
        group = static_cast<uint8_t>((group << 1) | bit);
      }
      k[j] = static_cast<uint8_t>(group << 2);
    }
  }
}
