// The deciphering body pass on several threads (see threads.h).
//
// CBC deciphering: P_i = D(C_i) ^ C_(i-1). The transforms D(C_i) do not
// depend on each other, so a block of the body is cut into slices, one per
// worker lane, and slice j starts from the ciphertext block just before it,
// copied before any slice deciphers its bytes in place. The main thread
// reads block k+1 and writes block k-1 while the lanes work on block k.
#include <cstring>
#include <deque>
#include <memory>

#include "cipher/body_ring.h"
#include "cipher/threads.h"
#include "cryptolib/symmetric/des.h"

namespace {

// Slices shorter than this many 8-byte groups are not worth a hand-over.
constexpr size_t slice_groups_min = 128;

struct Slot {
  uint8_t* buf = nullptr;
  size_t whole = 0;                  // bytes in whole 8-byte groups
  BodyBlock block;
  std::vector<uint8_t> chains;       // 8 bytes per slice
  std::vector<uint64_t> tickets;     // per lane, 0 when it has no slice
};

}  // namespace

void decipher_body_threaded(const GatherBody& gather, const TakePlain& take, bool cipher, int threads) {
  const size_t lanes_wanted = cipher ? static_cast<size_t>(threads < 1 ? 1 : threads) : 0;
  // The lanes come last, so that an error unwinding from here joins them
  // before the blocks and chains they work on go.
  BodyRing ring;
  Slot slots[body_ring_blocks];
  for (int i = 0; i < body_ring_blocks; ++i) {
    slots[i].buf = ring.block(i);
    slots[i].chains.assign(8 * lanes_wanted, 0);
    slots[i].tickets.assign(lanes_wanted, 0);
  }
  std::vector<std::unique_ptr<WorkerLane>> lanes;
  for (size_t i = 0; i < lanes_wanted; ++i) lanes.push_back(std::make_unique<WorkerLane>());

  uint8_t chain[8];
  std::memcpy(chain, des_chain, sizeof chain);
  std::deque<int> pending;
  auto take_oldest = [&] {
    Slot& s = slots[pending.front()];
    pending.pop_front();
    for (size_t i = 0; i < lanes.size(); ++i) {
      if (s.tickets[i] != 0) lanes[i]->wait(s.tickets[i]);
      s.tickets[i] = 0;
    }
    take(s.buf, s.whole, s.block);
  };

  size_t carry = 0;
  int k = 0;
  for (;;) {
    Slot& s = slots[k];
    s.block = gather(s.buf, carry);
    if (s.block.count == 0) break;
    s.whole = s.block.count / 8 * 8;
    size_t groups = s.whole / 8;
    if (cipher && groups > 0) {
      size_t slices = (groups + slice_groups_min - 1) / slice_groups_min;
      if (slices > lanes.size()) slices = lanes.size();
      size_t per = (groups + slices - 1) / slices;
      // Every slice's chain is taken before any slice is handed over.
      for (size_t j = 0; j < slices; ++j) {
        const uint8_t* before = j == 0 ? chain : s.buf + 8 * (j * per - 1);
        std::memcpy(s.chains.data() + 8 * j, before, 8);
      }
      std::memcpy(chain, s.buf + s.whole - 8, 8);
      for (size_t j = 0; j < slices; ++j) {
        size_t first = j * per;
        if (first >= groups) break;
        size_t count = groups - first < per ? groups - first : per;
        uint8_t* at = s.buf + 8 * first;
        uint8_t* slice_chain = s.chains.data() + 8 * j;
        s.tickets[j] = lanes[j]->post([slice_chain, at, count] { des_decipher_blocks(slice_chain, at, count); });
      }
    }
    pending.push_back(k);
    int next = (k + 1) % body_ring_blocks;
    if (!s.block.last) {
      // The bytes of an unfinished group lie past every slice, untouched.
      carry = s.block.count - s.whole;
      std::memcpy(slots[next].buf, s.buf + s.whole, carry);
    }
    while (pending.size() > body_blocks_in_flight) take_oldest();
    if (s.block.last) break;
    k = next;
  }
  while (!pending.empty()) take_oldest();
  std::memcpy(des_chain, chain, sizeof chain);
}
