#include <gtest/gtest.h>

#include "cryptolib/machine/machine.h"

TEST(Timer, ToMilliseconds) {
  struct { uint32_t units, ms; } cases[] = {{0, 0}, {1193182, 1000}, {0x48000, 247}, {0x52000, 281}};
  for (auto c : cases) {
    uint32_t x = c.units;
    timer_to_ms(x);
    EXPECT_EQ(x, c.ms) << c.units;
  }
}
