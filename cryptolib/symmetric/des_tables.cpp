#include "cryptolib/symmetric/des_tables.h"

// The derived tables are computed from the published ones at compile time,
// so they cannot drift from them.

// FIPS bit number (1..64) of bit `pos` of a block loaded little-endian, and
// the reverse.
static constexpr int fips_bit_of_le(int pos) { return 8 * (pos / 8) + 8 - pos % 8; }
static constexpr int le_pos_of_fips(int bit) { return 8 * ((bit - 1) / 8) + 7 - (bit - 1) % 8; }

static constexpr des_ip_tables make_ip_expand() {
  des_ip_tables t{};
  for (int q = 0; q < 16; ++q)
    for (int v = 0; v < 16; ++v) {
      uint32_t l = 0, r = 0;
      for (int b = 0; b < 4; ++b) {
        if (!((v >> b) & 1)) continue;
        int in_bit = fips_bit_of_le(4 * q + b);
        for (int k = 0; k < 64; ++k)  // output bit k+1 of IP is input bit IP[k]
          if (des_ip_table[k] == in_bit) {
            if (k < 32) l |= uint32_t{1} << (31 - k);
            else r |= uint32_t{1} << (63 - k);
          }
      }
      t.nib[q][v] = {des_expand(l), des_expand(r)};
    }
  return t;
}

static constexpr des_fp_tables make_fp_expand() {
  des_fp_tables t{};
  for (int m = 0; m < 16; ++m)
    for (int v = 0; v < 16; ++v) {
      uint64_t out = 0;
      for (int b = 0; b < 4; ++b) {
        if (!((v >> (3 - b)) & 1)) continue;
        // IP^-1 sends pre-output bit k+1 to output bit IP[k].
        int k = 4 * m + b;
        out |= uint64_t{1} << le_pos_of_fips(des_ip_table[k]);
      }
      t.nib[m][v] = out;
    }
  return t;
}

constinit const des_sp_tables des_sp = des_make_sp();
constinit const des_ip_tables des_ip_expand = make_ip_expand();
constinit const des_fp_tables des_fp_expand = make_fp_expand();
