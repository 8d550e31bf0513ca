// The ring of working blocks that the threaded body passes cycle through,
// internal to them: each block as large as the working buffer (with its
// spare), wiped when the pass ends, since it held plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

// Four blocks: one being read, two in flight (being transformed, waiting to
// be written) and one taking the bytes carried over from the block before.
inline constexpr int body_ring_blocks = 4;
inline constexpr size_t body_blocks_in_flight = 2;

struct BodyRing {
  std::vector<uint8_t> bytes;
  BodyRing() : bytes(block_size() * body_ring_blocks) {}
  ~BodyRing() { secure_wipe(bytes.data(), bytes.size()); }
  BodyRing(const BodyRing&) = delete;
  BodyRing& operator=(const BodyRing&) = delete;
  static size_t block_size() { return size_t{io_buffer_size} + io_buffer_spare; }
  uint8_t* block(int i) { return bytes.data() + block_size() * static_cast<size_t>(i); }
};
