// secure_wipe zeroes exactly the bytes asked for, at any length and
// alignment, and leaves its neighbours alone.
#include <gtest/gtest.h>

#include <vector>

#include "cryptolib/machine/machine.h"

TEST(SecureWipe, ZeroesExactlyTheRangeAtAnyLengthAndAlignment) {
  for (size_t size : {0u, 1u, 7u, 8u, 31u, 255u, 256u, 288u, 62016u}) {
    for (size_t offset : {0u, 1u, 3u}) {
      std::vector<unsigned char> buf(size + offset + 16, 0xA5);
      secure_wipe(buf.data() + offset, size);
      for (size_t i = 0; i < buf.size(); ++i) {
        const bool inside = i >= offset && i < offset + size;
        ASSERT_EQ(buf[i], inside ? 0 : 0xA5) << "size " << size << " offset " << offset << " byte " << i;
      }
    }
  }
}
