#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "cryptolib/machine/lib_codes.h"
#include "cryptolib/machine/machine.h"

void secure_wipe(void* p, size_t size) {
  std::memset(p, 0, size);
  // The empty asm takes the pointer and clobbers memory, so the compiler must
  // assume the zeros are read and cannot drop the memset as a dead store
  // (which it may do with a plain memset before free or end of scope). The
  // memset itself runs at full width instead of a byte at a time.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

void os_random_bytes(void* p, size_t size, int code) {
  unsigned char* out = static_cast<unsigned char*>(p);
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      lib_fatal(code);
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
}

void os_random15_values(uint16_t* values, size_t count) {
  os_random_bytes(values, sizeof values[0] * count, lib_random_source_failed);
  for (size_t i = 0; i < count; ++i) values[i] &= 0x7FFF;
}

uint16_t os_random15() {
  uint16_t v;
  os_random15_values(&v, 1);
  return v;
}
