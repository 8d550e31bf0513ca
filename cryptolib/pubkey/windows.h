// Internal to the public-key engine: the 5-bit exponent windows shared by the
// byte-form and word-form exponentiations.
#pragma once

#include <cstdint>

inline constexpr int window_bits = 5;
inline constexpr int odd_power_count = 16;  // x^1, x^3, ..., x^31

// A window value v = 2^z * u with u odd selects odd_power_table entry
// (u + 1) / 2 (1-based) followed by z squarings; v = 0 gives 0 and 0.
struct WindowTables {
  uint8_t index[32];
  uint8_t zeros[32];
};

constexpr WindowTables make_window_tables() {
  WindowTables t{};
  for (int v = 1; v < 32; ++v) {
    int u = v, z = 0;
    while ((u & 1) == 0) {
      u >>= 1;
      ++z;
    }
    t.index[v] = static_cast<uint8_t>((u + 1) / 2);
    t.zeros[v] = static_cast<uint8_t>(z);
  }
  return t;
}

inline constexpr WindowTables window_tables = make_window_tables();
