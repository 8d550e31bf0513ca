// The enciphering body pass with the DES chain beside the rest (see
// threads.h). CBC enciphering is one serial chain, so it runs on one worker
// lane, block after block, while the main thread reads block k+1 and
// encodes and writes block k-1, and the digest lane runs MD5 over a copy of
// what was read: the pass costs about the larger of the two sides.
#include <cstring>
#include <deque>
#include <memory>

#include "cipher/body_ring.h"
#include "cipher/threads.h"
#include "cryptolib/symmetric/des.h"

namespace {

struct Slot {
  uint8_t* buf = nullptr;
  size_t n = 0;          // the closed count
  PlainBlock block;
  uint64_t ticket = 0;   // the DES lane's, 0 when not enciphered
};

}  // namespace

void encipher_body_pipelined(const ReadPlain& read, const CloseBlock& close, const WriteBlock& write,
                             md5_context* digest, bool cipher) {
  // The lanes come last, so that an error unwinding from here joins them
  // before the blocks and the chain they work on go.
  BodyRing ring;
  Slot slots[body_ring_blocks];
  for (int i = 0; i < body_ring_blocks; ++i) slots[i].buf = ring.block(i);
  // The chain lives on the lane while the pass runs; only the lane touches it.
  uint8_t chain[8];
  std::memcpy(chain, des_chain, sizeof chain);
  std::unique_ptr<DigestLane> digest_lane;
  if (digest != nullptr) digest_lane = std::make_unique<DigestLane>(digest);
  std::unique_ptr<WorkerLane> des_lane;
  if (cipher) des_lane = std::make_unique<WorkerLane>();
  std::deque<int> pending;
  auto write_oldest = [&] {
    Slot& s = slots[pending.front()];
    pending.pop_front();
    if (s.ticket != 0) des_lane->wait(s.ticket);
    s.ticket = 0;
    write(s.buf, s.n, s.block);
  };

  int k = 0;
  for (;;) {
    Slot& s = slots[k];
    s.block = read(s.buf);
    if (s.block.count == 0) break;
    if (digest_lane) digest_lane->add(s.buf, s.block.count);
    s.n = close(s.buf, s.block);
    if (cipher) {
      uint8_t* buf = s.buf;
      size_t groups = (s.n + 7) / 8;
      uint8_t* c = chain;
      s.ticket = des_lane->post([c, buf, groups] { des_encipher_blocks(c, buf, groups); });
    }
    pending.push_back(k);
    while (pending.size() > body_blocks_in_flight) write_oldest();
    if (s.block.last) break;
    k = (k + 1) % body_ring_blocks;
  }
  while (!pending.empty()) write_oldest();
  if (des_lane) des_lane->wait(des_lane->last_ticket());
  if (digest_lane) digest_lane->finish();
  std::memcpy(des_chain, chain, sizeof chain);
}
