#include <ctime>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

bool progress_hidden = false;

namespace {

// The box characters of code page 437 that the display uses, as UTF-8.
const char* progress_text(uint8_t ch) {
  switch (ch) {
    case progress_candidate:
      return "\u2550";  // ═
    case progress_strong:
      return "\u256A";  // ╪
    case progress_lucas:
      return "\u2563";  // ╣
    default:
      return nullptr;
  }
}

// A search shows thousands of characters a second; the keyboard is polled and
// the output flushed at most every 20 ms, which no eye or hand can tell from
// doing it for every character, instead of two system calls per character.
constexpr long poll_interval_ns = 20'000'000;
timespec last_poll = {0, 0};

bool poll_due() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long elapsed = (now.tv_sec - last_poll.tv_sec) * 1'000'000'000L + (now.tv_nsec - last_poll.tv_nsec);
  if (elapsed < poll_interval_ns) return false;
  last_poll = now;
  return true;
}

}  // namespace

void show_progress(uint8_t ch) {
  const bool due = poll_due();
  if (due && con_kbhit()) {
    if (con_getch() == key_escape) morvet_exit(morvet_search_escaped);
  }
  if (progress_hidden) {
    con_puts("*\b");
  } else if (const char* text = progress_text(ch)) {
    con_puts(text);
  } else {
    con_putc(static_cast<char>(ch));
  }
  if (due) con_flush();
}

void pause_for_key() {
  con_prompt_begin();  // the mark goes where the key is typed
  con_puts("?\b");
  con_flush();
  const int key = con_getch();
  con_prompt_end();
  if (key == key_escape) morvet_exit(morvet_ok);
}
