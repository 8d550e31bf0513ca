// Zarn's threaded message passes: the thread count, the worker lanes, the
// digest beside the flow, and the two threaded body passes.
//
// With ZARN_THREADS=1 (and on a one-core machine) the flows run their
// single-threaded loops and nothing here starts a thread. Otherwise:
//   - deciphering cuts each block of the body into slices, one per worker,
//     each slice chained from the ciphertext block just before it (CBC
//     deciphering has no dependency between block transforms), while the
//     main thread reads the next block and writes the previous one;
//   - enciphering runs the serial DES chain on a worker while the main
//     thread reads the next block and encodes and writes the previous one;
//   - MD5 runs on a thread of its own over a copy of the bytes, in order.
// Only the main thread reads, writes, prints and ends the program; the
// workers touch nothing but their buffers, the key schedules (read only) and
// the digest context. Output bytes are identical to the single-threaded
// loops'. Memory stays bounded: a few working-buffer-sized blocks and a
// digest ring, whatever the file's size and the thread count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cryptolib/symmetric/md5.h"

// Threads a threaded pass may use: ZARN_THREADS when it is a whole number
// from 1 up (capped at zarn_threads_max), else the processors this process
// may run on, at most zarn_threads_default_max, or zarn_threads_default_wide
// where DES deciphers on the wide path (des_decipher_is_wide): a slice
// there takes a few microseconds, about what waking a lane costs, the pass
// is bound by the digest, and more than two lanes only add hand-overs (a
// 64 MiB message deciphered in 1.46 times the time of two lanes with eight).
// Read once per run.
inline constexpr int zarn_threads_max = 64;
inline constexpr int zarn_threads_default_max = 8;
inline constexpr int zarn_threads_default_wide = 2;
int zarn_thread_count();
// The rule above on one value of the variable (nullptr when unset), a
// processor count and the default's cap; for tests.
int zarn_threads_from(const char* setting, int processors, int default_max = zarn_threads_default_max);

// One worker thread running posted tasks in order. post() returns a ticket;
// wait(t) returns once the task of ticket t and all before it have run. The
// destructor runs what is still queued, then joins: a lane left by an
// unwinding error still ends cleanly. When the system refuses the thread (a
// memory or process limit), the lane runs each task inside post() instead:
// the same tasks in the same order, so the same bytes, only serial.
class WorkerLane {
 public:
  WorkerLane();
  ~WorkerLane();
  WorkerLane(const WorkerLane&) = delete;
  WorkerLane& operator=(const WorkerLane&) = delete;

  uint64_t post(std::function<void()> task);
  void wait(uint64_t ticket);
  uint64_t last_ticket() const { return posted_; }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  uint64_t posted_ = 0;     // written by the posting thread only
  uint64_t finished_ = 0;   // under mutex_
  bool stopping_ = false;   // under mutex_
  bool inline_ = false;     // no thread: tasks run in post()
  std::thread thread_;      // last: starts once the rest is built
};

// MD5 of a byte stream on its own lane: add() copies the bytes into a ring
// of chunks and hands every full chunk to the lane, so the caller's buffer
// is free at once. finish() hands over the rest and waits; then ctx holds
// the same state as md5_update over all the bytes would give, and the
// caller goes on with md5_final. The chunks are wiped at the end.
class DigestLane {
 public:
  explicit DigestLane(md5_context* ctx);
  ~DigestLane();
  void add(const uint8_t* bytes, size_t count);
  void finish();

 private:
  static constexpr size_t chunk_size = 32768;  // md5_update takes 16-bit counts
  static constexpr int chunk_count = 8;
  void hand_over();
  md5_context* ctx_;
  std::vector<uint8_t> ring_;
  uint64_t ticket_[chunk_count] = {};
  int current_ = 0;
  size_t used_ = 0;
  WorkerLane lane_;  // last: joined before the ring goes
};

// A block of the deciphering body as its reader hands it over.
struct BodyBlock {
  size_t count = 0;     // bytes in the block, the carried-over ones included
  bool last = false;    // the body's end was reached
  char end_flag = 0;    // the second character of the body end line
};

// Gathers the next block of the body into `buf` (room for io_buffer_size
// bytes plus the spare), behind `carry` bytes already at its start.
using GatherBody = std::function<BodyBlock(uint8_t* buf, size_t carry)>;
// Hands deciphered body bytes on, in order (fill removal, digest, output).
using TakePlain = std::function<void(const uint8_t* bytes, size_t count, const BodyBlock& block)>;

// The deciphering body pass on `threads` threads: blocks from `gather`,
// deciphered when `cipher` (through des_chain, which is left as the single
// loop leaves it), handed in order to `take` as whole 8-byte groups, the
// bytes of an unfinished group carried into the next block. Stops at the
// last block or at an empty one (which `take` does not see).
void decipher_body_threaded(const GatherBody& gather, const TakePlain& take, bool cipher, int threads);

// One block of the enciphering body, as the sign/cipher flow steps it.
struct PlainBlock {
  size_t count = 0;     // bytes read
  bool last = false;    // the input's end was reached
};
// Reads the next block into `buf` (io_buffer_size bytes plus the spare).
using ReadPlain = std::function<PlainBlock(uint8_t* buf)>;
// Completes a block read: end marker and zero fill to whole 8-byte groups;
// returns the new count.
using CloseBlock = std::function<size_t(uint8_t* buf, const PlainBlock& block)>;
// Encodes and writes a block after the cipher; `n` is its closed count.
using WriteBlock = std::function<void(uint8_t* buf, size_t n, const PlainBlock& block)>;

// The enciphering body pass with the DES chain on a worker (through
// des_chain, left as the single loop leaves it) beside reading, digesting
// (into `digest` when not null) and writing on the main thread and the
// digest lane. Stops after the last block or at an empty read.
void encipher_body_pipelined(const ReadPlain& read, const CloseBlock& close, const WriteBlock& write,
                             md5_context* digest, bool cipher);
