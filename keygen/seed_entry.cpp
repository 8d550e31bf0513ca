// The secret seed of the prime search: typed in hexadecimal, gathered from
// keystroke intervals, or neither; then completed to the fill target.
//
// The typed seed alone decides the key (the runtime generator is never seeded
// on that path, so it runs its fixed sequence when the pool runs short). The
// other two paths complete the pool, and leave the prime search drawing, from
// the operating system's random source: a key is never a function of the
// time of day.
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

namespace {

// A stroke counts only when more than this many timer units (about 247 ms)
// have passed since the last counted one.
constexpr uint32_t min_stroke_interval = 0x48000;
// The timed entry stops by itself at this pool length.
constexpr int max_timed_length = 252;

void enter_typed_seed(bnum* pool, int key_bits, bool& expanded) {
  con_puts("  Enter secret seed for Prime generation : ");
  read_hex_number(pool);
  if (bn_bits(pool) < key_bits) {
    const int len = (key_bits + 7) / 8;
    pool->b[0] = static_cast<uint8_t>(len);
    pool->b[len] = 0x80;
    expanded = true;
  }
}

void enter_timed_seed(bnum* pool) {
  uint32_t last = timer_read();
  con_puts("  press any keys to load secret seed");
  con_puts("  via Timer,  cr to finish \n\r");
  con_puts(" bytes entered = ");
  const int x = con_where_x();
  const int y = con_where_y();
  int previous = '|';
  int i = 1;
  for (;;) {
    con_goto(x, y);
    int code = con_getch();
    if (code == 0) code = con_getch();
    if (code == key_end_of_input) break;
    if (code == previous) {
      con_goto(x + 6, y);
      con_puts("  use a different key!");
      continue;
    }
    const uint32_t now = timer_read();
    previous = code;
    const uint32_t delta = now - last;
    con_goto(x, y);
    if (delta > min_stroke_interval) {
      last = now;
      ++pool->b[0];
      pool->b[i] = static_cast<uint8_t>(delta & 0xFF);
      con_printf("%3u", static_cast<unsigned>(i));
      con_clear_eol();
      ++i;
    } else {
      con_goto(x + 6, y);
      con_puts("  Not so Fast!");
    }
    if (code == key_enter || pool->b[0] >= max_timed_length) break;
  }
}

}  // namespace

void enter_secret_seed(bnum* pool) {
  const KeygenOptions& o = keygen_options;
  secure_wipe(pool, sizeof *pool);
  pool->b[0] = 1;
  bool expanded = false;

  // The prompts, the echo and the counter go to the terminal the keys come
  // from.
  con_prompt_begin();
  if (o.typed_seed) enter_typed_seed(pool, o.key_bits, expanded);
  if (o.timed_seed) enter_timed_seed(pool);
  con_prompt_end();

  if (!o.typed_seed) {
    int target = (o.key_bits + 7) / 8 + 8;
    if (target > 240) target = 240;
    runtime_random_use_os();
    while (pool->b[0] < target) {
      ++pool->b[0];
      pool->b[pool->b[0]] = static_cast<uint8_t>(runtime_random() >> 7);
    }
  }

  set_colours(0x70);
  con_clear_screen();
  if (expanded) con_puts("  Seed is expanded to key size \n\r");
}
