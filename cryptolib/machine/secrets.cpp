#include <sys/random.h>

#include <cerrno>

#include "cryptolib/machine/machine.h"

void secure_wipe(void* p, size_t size) {
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  while (size--) *q++ = 0;
  // The empty asm with a memory clobber keeps the stores from being elided.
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

uint16_t os_random15() {
  uint16_t v;
  os_random_bytes(&v, sizeof v, 1);
  return v & 0x7FFF;
}
