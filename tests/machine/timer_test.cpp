#include <gtest/gtest.h>

#include <ctime>

#include "cryptolib/machine/machine.h"

TEST(Timer, ToMilliseconds) {
  // 1193182 units are one second; 0x48000 and 0x52000 are the keystroke
  // thresholds of the seed and session key entries; the largest stamp must
  // not overflow the 32-bit quotient.
  struct {
    uint32_t units, ms;
  } cases[] = {{0, 0},           {1, 0},           {1193, 0},        {1194, 1},
               {1193182, 1000},  {0x48000, 247},   {0x52000, 281},   {0xFFFFFFFFu, 3599624}};
  for (auto c : cases) {
    uint32_t x = c.units;
    timer_to_ms(x);
    EXPECT_EQ(x, c.ms) << c.units;
  }
}

TEST(Timer, ConsecutiveReadingsDifferBySmallCost) {
  timer_calibrate();
  EXPECT_LT(timer_overhead, 0x7FFFu);
  // Monotonic, and back to back well within a tick (65536 units): the
  // smallest gap is the reading's own cost, whatever preemption a loaded
  // machine puts between some pairs.
  uint32_t smallest = UINT32_MAX;
  for (int i = 0; i < 1000; ++i) {
    uint32_t a = timer_read();
    uint32_t b = timer_read();
    EXPECT_LT(b - a, 0x80000000u) << "pair " << i << " went backwards";
    if (b - a < smallest) smallest = b - a;
  }
  EXPECT_LT(smallest, 65536u);
}

TEST(Timer, ReadingsFollowTheClock) {
  uint32_t start = timer_read();
  timespec pause = {0, 50 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  uint32_t ms = timer_elapsed_ms(start, timer_read());
  EXPECT_GE(ms, 50u);
  EXPECT_LT(ms, 2000u);
}

TEST(Timer, ElapsedAcrossTheWrap) {
  timer_calibrate();
  uint32_t overhead = timer_overhead;
  // 1193182 units (one second) that straddle 2^32.
  uint32_t start = 0xFFFFFFFFu - 1000;
  uint32_t end = start + 1193182u;
  uint32_t expected = 1193182u + overhead;
  timer_to_ms(expected);
  EXPECT_EQ(timer_elapsed_ms(start, end), expected);
}
