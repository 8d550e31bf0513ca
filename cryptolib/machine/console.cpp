// Provisional console: plain standard output and input.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "cryptolib/machine/machine.h"

void con_set_attr(uint8_t) {}
void con_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}
void con_puts(const char* text) { std::fputs(text, stdout); }
void con_putc(char c) { std::putchar(c); }
void con_clear_eol() {}
void con_clear_screen() {}
int con_where_x() { return 1; }
int con_where_y() { return 1; }
void con_goto(int, int) {}
void con_window(int, int, int, int) {}
void con_flush() { std::fflush(stdout); }
void con_restore() { std::fflush(stdout); }
bool con_is_terminal() { return false; }
int con_getch() {
  int c = std::getchar();
  if (c == EOF) return key_end_of_input;
  return c == '\n' ? key_enter : c;
}
bool con_kbhit() { return false; }
