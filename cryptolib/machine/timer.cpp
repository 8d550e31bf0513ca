#include <ctime>

#include "cryptolib/machine/machine.h"

uint32_t timer_overhead = 0x7FFF;
static bool timer_calibrated = false;

void timer_start() {}
void timer_restore() {}

// PIT input-clock frequency in thousandths of a hertz.
static constexpr uint64_t pit_millihertz = 1193181667;

uint32_t timer_read() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Cycles since the clock's epoch: ns * f / 1e9 with f = 1193181.667 Hz.
  // The 128-bit product keeps this exact for any uptime; only the low 32
  // bits are kept, which is the stamp's wrap.
  unsigned __int128 ns = static_cast<unsigned __int128>(ts.tv_sec) * 1000000000u + ts.tv_nsec;
  unsigned __int128 cycles = ns * pit_millihertz / 1000000000000u;
  return static_cast<uint32_t>(cycles);
}

// The minimum over 1000 pairs; a pair within one tick gives 0, which no
// later pair can lower, so the search stops there. This clock ticks about
// every 838 ns and a read takes a few tens, so that is nearly always the
// first pair, and the figure is the one all 1000 pairs would give.
void timer_calibrate() {
  timer_calibrated = true;
  timer_overhead = 0x00007FFF;
  for (int i = 0; i < 1000 && timer_overhead != 0; ++i) {
    uint32_t a = timer_read();
    uint32_t b = timer_read();
    uint32_t d = b - a;
    if (d < timer_overhead) timer_overhead = d;
  }
}

void timer_to_ms(uint32_t& x) {
  x = static_cast<uint32_t>(static_cast<uint64_t>(x) * 1000009u / pit_millihertz);
}

uint32_t timer_elapsed_ms(uint32_t start, uint32_t end) {
  if (!timer_calibrated) timer_calibrate();
  uint32_t x = end - start + timer_overhead;
  timer_to_ms(x);
  return x;
}
