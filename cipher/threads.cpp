// The thread count, the worker lane and the digest lane of threads.h.
#include "cipher/threads.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"

// A setting of "0", "-2" or "4x" falls through to the processor count, while "100" is cut to 64.
// With no usable setting, 12 processors and a cap of 8 give 8.
int zarn_threads_from(const char* setting, int processors, int default_max) {
  if (setting != nullptr && *setting != '\0' && std::strspn(setting, "0123456789") == std::strlen(setting)) {
    // Digits only; long runs of them are simply large.
    long value = std::strlen(setting) > 6 ? zarn_threads_max : std::strtol(setting, nullptr, 10);
    if (value >= 1) return value > zarn_threads_max ? zarn_threads_max : static_cast<int>(value);
  }
  // hardware_concurrency() may return 0 when the count is unknown; the result must be at least 1.
  if (processors < 1) processors = 1;
  return processors > default_max ? default_max : processors;
}

// The processors of this process's affinity mask (what taskset and
// container limits leave it), else what the library reports.
static int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

int zarn_thread_count() {
  static const int count = zarn_threads_from(std::getenv("ZARN_THREADS"), processors_available(),
                                             des_decipher_is_wide() ? zarn_threads_default_wide
                                                                    : zarn_threads_default_max);
  return count;
}

// ---------------------------------------------------------------------------

WorkerLane::WorkerLane() {
  try {
    thread_ = std::thread(&WorkerLane::run, this);
  } catch (const std::exception&) {
    inline_ = true;
  }
}

WorkerLane::~WorkerLane() {
  // Without a thread, thread_ is not joinable and join() would throw.
  if (inline_) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Set under the mutex so that the worker cannot miss the notification between testing its
    // condition and going to sleep.
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

uint64_t WorkerLane::post(std::function<void()> task) {
  if (inline_) {
    task();
    // Both counters advance together, so wait() on an inline ticket returns at once.
    finished_ = ++posted_;
    return posted_;
  }
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(task));
    ticket = ++posted_;
  }
  work_.notify_one();
  return ticket;
}

void WorkerLane::wait(uint64_t ticket) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Tickets number the posts from 1 and tasks finish in that order, so a count is enough: with
  // finished_ at 2, ticket 2 returns and ticket 3 blocks. Ticket 0 never blocks.
  done_.wait(hold, [&] { return finished_ >= ticket; });
}

void WorkerLane::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    work_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the task runs, so the owner can go on posting.
    hold.unlock();
    task();
    // Destroys what the task captured before its ticket counts as finished.
    task = nullptr;
    hold.lock();
    ++finished_;
    done_.notify_all();
  }
}

// ---------------------------------------------------------------------------

DigestLane::DigestLane(md5_context* ctx) : ctx_(ctx), ring_(chunk_size * chunk_count) {}

DigestLane::~DigestLane() {
  // The lane may still be reading chunks, and its own destructor joins only after this body has
  // wiped them.
  lane_.wait(lane_.last_ticket());
  secure_wipe(ring_.data(), ring_.size());
}

void DigestLane::hand_over() {
  // Captured by value, because current_ and used_ change before the lane runs the task.
  md5_context* ctx = ctx_;
  const uint8_t* chunk = ring_.data() + chunk_size * static_cast<size_t>(current_);
  uint16_t count = static_cast<uint16_t>(used_);
  ticket_[current_] = lane_.post([ctx, chunk, count] { md5_update(ctx, chunk, count); });
  current_ = (current_ + 1) % chunk_count;
  used_ = 0;
}

void DigestLane::add(const uint8_t* bytes, size_t count) {
  // For example, 100000 bytes into an empty ring post three chunks of 32768 and leave 1696 in the
  // fourth.
  while (count > 0) {
    // A chunk is refilled only once the lane has digested its last use.
    if (used_ == 0) lane_.wait(ticket_[current_]);
    size_t take = chunk_size - used_ < count ? chunk_size - used_ : count;
    std::memcpy(ring_.data() + chunk_size * static_cast<size_t>(current_) + used_, bytes, take);
    used_ += take;
    bytes += take;
    count -= take;
    if (used_ == chunk_size) hand_over();
  }
}

void DigestLane::finish() {
  if (used_ > 0) hand_over();
  lane_.wait(lane_.last_ticket());
}
