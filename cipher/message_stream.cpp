/*
 * Moves bytes between open descriptors and callers through one fixed buffer per stream. Input
 * drains the buffer first, then refills it or, for large requests, reads straight into the
 * caller's memory; both routes go through read_some, which applies the limit and handles errors.
 * Output collects in the buffer until it would overflow, and write_all then pushes it out. A
 * stream must be attached before use, and an output stream flushed at the end.
 */
#include "cipher/message_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

[[noreturn]] static void stream_failure(const char* verb, const char* name, int error, int code) {
  con_printf("\n\r  Cannot %s %s  errno  %d ", verb, name, error);
  fatal_error(code);
}

void in_attach(InputStream* s, int fd, const char* name, int code) {
  s->fd = fd;
  s->name = name;
  s->code = code;
  s->pos = s->end = 0;
  s->at_end = false;
  s->left = ~uint64_t{0};
  s->changed_code = 0;
}

// The limit is charged as bytes leave the descriptor, not as the caller takes them. The code must
// be nonzero, because zero in changed_code means no limit.
void in_limit(InputStream* s, uint64_t size, int code) {
  s->left = size;
  s->changed_code = code;
}

void out_attach(OutputStream* s, int fd, const char* name, int code) {
  s->fd = fd;
  s->name = name;
  s->code = code;
  s->used = 0;
  s->written = 0;
}

// One read(2), retried on interruption; returns the count (0 at the end).
static size_t read_some(InputStream* s, void* dst, size_t count) {
  const bool limited = s->changed_code != 0;
  if (limited && count > s->left) count = static_cast<size_t>(s->left);
  // A used-up limit ends here as a normal end of file, so below a zero from read can only mean the
  // file ran out early.
  if (count == 0) return 0;
  for (;;) {
    ssize_t got = ::read(s->fd, dst, count);
    if (got > 0 && limited) s->left -= static_cast<uint64_t>(got);
    if (got == 0 && limited) {
      con_printf("\n\r  %s changed while it was read ", s->name);
      fatal_error(s->changed_code);
    }
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) stream_failure("read", s->name, errno, s->code);
  }
}

bool in_fill(InputStream* s) {
  if (s->at_end) return false;
  s->pos = 0;
  s->end = read_some(s, s->buf, stream_buffer_size);
  // The end is remembered, so later calls return false without reading the descriptor again.
  if (s->end == 0) s->at_end = true;
  return s->end != 0;
}

size_t in_read(InputStream* s, void* dst, size_t count) {
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < count) {
    if (s->pos < s->end) {
      size_t take = s->end - s->pos;
      if (take > count - done) take = count - done;
      std::memcpy(out + done, s->buf + s->pos, take);
      s->pos += take;
      done += take;
    } else if (count - done >= stream_buffer_size) {
      // Large requests bypass the buffer.
      if (s->at_end) break;
      // A short read is fine here: the loop asks again for the rest until count is met or the file
      // ends.
      size_t got = read_some(s, out + done, count - done);
      if (got == 0) {
        s->at_end = true;
        break;
      }
      done += got;
    } else if (!in_fill(s)) {
      break;
    }
  }
  return done;
}

// Writes all of [src, src + count) at the descriptor's position.
static void write_all(OutputStream* s, const uint8_t* src, size_t count) {
  while (count > 0) {
    ssize_t put = ::write(s->fd, src, count);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk.
    if (put <= 0) stream_failure("write", s->name, put < 0 ? errno : ENOSPC, s->code);
    src += put;
    count -= static_cast<size_t>(put);
    s->written += static_cast<uint64_t>(put);
  }
}

void out_flush(OutputStream* s) {
  size_t n = s->used;
  s->used = 0;
  write_all(s, s->buf, n);
}

void out_write(OutputStream* s, const void* src, size_t count) {
  const auto* in = static_cast<const uint8_t*>(src);
  // With 65000 bytes waiting, 600 more would make 65600, over 65536, so the old bytes go out first
  // and the 600 then start the buffer.
  if (s->used + count <= stream_buffer_size) {
    std::memcpy(s->buf + s->used, in, count);
    s->used += count;
    return;
  }
  out_flush(s);
  if (count >= stream_buffer_size) {
    write_all(s, in, count);
  } else {
    std::memcpy(s->buf, in, count);
    s->used = count;
  }
}

void out_rewrite(OutputStream* s, uint64_t pos, const void* src, size_t count, int code) {
  out_flush(s);
  const auto* in = static_cast<const uint8_t*>(src);
  while (count > 0) {
    // pwrite leaves the descriptor's offset alone, so later writes continue where they were, and
    // written is not increased.
    ssize_t put = ::pwrite(s->fd, in, count, static_cast<off_t>(pos));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) stream_failure("write", s->name, put < 0 ? errno : ENOSPC, code);
    in += put;
    pos += static_cast<uint64_t>(put);
    count -= static_cast<size_t>(put);
  }
}
