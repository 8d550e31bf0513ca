// Buffered byte streams under Zarn's message, key and conversion files.
//
// The flows read and write their files only through these streams, so that
// every short read is seen where the format expects more, and every failed
// write ends the program with the output file's own exit code and a message
// naming the file: a full disk is never reported as success.
//
// A stream works on a file descriptor that the caller opened (and closes);
// it keeps its own buffer and never reads ahead of what is asked by more than
// one buffer. Positions are 64-bit: files of any size pass through.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t stream_buffer_size = 1 << 16;

struct InputStream {
  int fd = -1;
  const char* name = "";   // for messages; the caller keeps the text alive
  int code = 0;            // exit code of a read failure
  size_t pos = 0;          // next byte in buf
  size_t end = 0;          // bytes valid in buf
  bool at_end = false;     // the descriptor reported the end of the file
  uint64_t left = ~uint64_t{0};  // bytes the stream may still read (in_limit)
  int changed_code = 0;    // exit code when the file ends before its limit
  uint8_t buf[stream_buffer_size];
};

struct OutputStream {
  int fd = -1;
  const char* name = "";
  int code = 0;            // exit code of a write failure
  size_t used = 0;         // bytes waiting in buf
  uint64_t written = 0;    // bytes handed to the descriptor so far
  uint8_t buf[stream_buffer_size];
};

// Binds a stream to an open descriptor and resets it. `name` and `code` are
// used in the failure message: "\n\r  Cannot read %s  errno  %d " (or
// "write"), then fatal_error(code). What an output stream still holds when
// the process ends is dropped: a run that ends without finishing its output
// has failed, and its output file (a temporary) is removed.
void in_attach(InputStream* s, int fd, const char* name, int code);
void out_attach(OutputStream* s, int fd, const char* name, int code);

// From now on the stream reads exactly `size` more bytes: it ends there
// even when the file goes on (it grew), and when the file ends sooner (it
// shrank) the run stops with "\n\r  %s changed while it was read " and
// fatal_error(code). in_attach lifts the limit.
void in_limit(InputStream* s, uint64_t size, int code);

// Up to `count` bytes into `dst`; fewer only at the end of the file. A read
// error is fatal with the stream's code.
size_t in_read(InputStream* s, void* dst, size_t count);

// The next byte, or -1 at the end of the file.
inline int in_getc(InputStream* s);
// The next byte without taking it, or -1 at the end of the file.
inline int in_peek(InputStream* s);

// Appends bytes; a failure (also one found when the buffer is flushed) is
// fatal with the stream's code.
void out_write(OutputStream* s, const void* src, size_t count);
inline void out_putc(OutputStream* s, uint8_t c);

// Hands every buffered byte to the descriptor (fatal on failure).
void out_flush(OutputStream* s);

// The position of the next byte to be written, counted from the start.
inline uint64_t out_tell(const OutputStream* s) { return s->written + s->used; }

// Overwrites `count` bytes at an earlier position `pos` (flushing first) and
// leaves the stream's position unchanged. Fewer bytes written is fatal with
// `code`, with the same message.
void out_rewrite(OutputStream* s, uint64_t pos, const void* src, size_t count, int code);

// ---------------------------------------------------------------------------
// Inline definitions.

bool in_fill(InputStream* s);  // refills buf; false at the end of the file

inline int in_getc(InputStream* s) {
  if (s->pos == s->end && !in_fill(s)) return -1;
  return s->buf[s->pos++];
}

inline int in_peek(InputStream* s) {
  if (s->pos == s->end && !in_fill(s)) return -1;
  return s->buf[s->pos];
}

inline void out_putc(OutputStream* s, uint8_t c) {
  if (s->used == stream_buffer_size) out_flush(s);
  s->buf[s->used++] = c;
}
