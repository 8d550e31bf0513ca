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

// The left-to-right walk over an exponent of `bits` bits (bits > 0) in 5-bit
// windows, common to every form of the exponentiation: the result starts as
// the table entry of the top window; each further window squares it five
// times and multiplies it by the window's odd power, with the squarings for
// the window's trailing zero bits moved after the product. `window(pos)`
// gives the five exponent bits at pos, `start(k)` sets the result to table
// entry k (1-based), `square()` and `multiply(k)` act on the result.
template <class Window, class Start, class Square, class Multiply>
inline void walk_windows(int bits, Window window, Start start, Square square, Multiply multiply) {
  const auto& wt = window_tables;
  const int windows = (bits + window_bits - 1) / window_bits;
  unsigned v = window(window_bits * (windows - 1));
  start(wt.index[v]);
  for (int i = 0; i < wt.zeros[v]; ++i) square();
  for (int w = windows - 2; w >= 0; --w) {
    v = window(window_bits * w);
    const int z = wt.zeros[v];
    for (int i = 0; i < window_bits - z; ++i) square();
    if (v != 0) {
      multiply(wt.index[v]);
      for (int i = 0; i < z; ++i) square();
    }
  }
}
