#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

bool progress_hidden = false;

// The box characters of code page 437 that the display uses, as UTF-8.
static const char* progress_text(uint8_t ch) {
  switch (ch) {
    case progress_candidate: return "\u2550";  // ═
    case progress_strong: return "\u256A";     // ╪
    case progress_lucas: return "\u2563";      // ╣
    default: return nullptr;
  }
}

void show_progress(uint8_t ch) {
  if (con_kbhit()) {
    if (con_getch() == key_escape) morvet_exit(morvet_search_escaped);
  }
  if (progress_hidden) {
    con_puts("*\b");
  } else if (const char* text = progress_text(ch)) {
    con_puts(text);
  } else {
    con_putc(static_cast<char>(ch));
  }
  con_flush();
}

void pause_for_key() {
  con_puts("?\b");
  con_flush();
  if (con_getch() == key_escape) morvet_exit(morvet_ok);
}
