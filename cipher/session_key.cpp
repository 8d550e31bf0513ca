#include "cipher/session_key.h"

#include <cstring>

#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

int session_key_target(int c) {
  if (c <= 8) return 8;
  if (c == 9) return 0;
  if (c <= 24) return 24;
  if (c == 25) return 0;
  if (c <= 32) return 32;
  return 0;
}

// Reads a key; an extended key reads as the code that follows its 0.
static int read_key() {
  int key = con_getch();
  if (key == 0) key = con_getch();
  return key;
}

// Strokes from the keyboard into value bytes 1.. of key; returns c.
static int enter_strokes(bnum* key) {
  int c = 1;
  int previous = '|';
  uint32_t last = timer_read();
  con_puts("\n\r  press any keys to load DES key");
  con_puts("  via Timer,  cr to finish \n\r");
  con_clear_eol();
  con_puts("  1-8 = DES       9-24 = triple-DES \n\r");
  con_clear_eol();
  con_puts("  Bytes entered = ");
  int x = con_where_x();
  int y = con_where_y();
  con_goto(x + 6, y);
  con_puts("  Strike any Key");
  con_clear_eol();
  for (;;) {
    con_goto(x, y);
    int code = read_key();
    if (code == key_end_of_input) break;
    if (code == previous) {
      con_goto(x + 6, y);
      con_puts("  use a different key!");
      continue;
    }
    uint32_t now = timer_read();
    previous = code;
    uint32_t delta = now - last;
    con_goto(x, y);
    if (delta <= session_key_min_interval) {
      con_goto(x + 6, y);
      con_puts("  Not so Fast!");
    } else {
      last = now;
      if (code != key_enter) {
        key->b[c] = static_cast<uint8_t>(delta & 0xFF);
        con_printf("%3u", static_cast<unsigned>(c));
        con_clear_eol();
        ++c;
      }
    }
    if (code == key_enter || c > session_key_max) break;
  }
  con_set_attr(0x70);
  int r = con_where_y();
  for (int row = r; row >= r - 2 && row >= 1; --row) {
    con_goto(1, row);
    con_clear_eol();
  }
  if (r - 3 >= 1) {
    con_goto(40, r - 3);
    con_clear_eol();
  }
  return c;
}

void enter_session_key(bnum* key) {
  secure_wipe(key, sizeof *key);
  key->b[0] = 1;
  int c = 1;
  if (options.key_timing) {
    // The prompt and the counter go to the terminal the keys come from.
    con_prompt_begin();
    c = enter_strokes(key);
    con_prompt_end();
  }
  int length = c;
  int target = session_key_target(c);
  if (target > 0 && length <= target) {
    // Each byte is the top eight bits of a 15-bit random value, all of them
    // drawn in one request.
    uint16_t values[session_key_max];
    const int count = target - length + 1;
    os_random15_values(values, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) key->b[length++] = static_cast<uint8_t>(values[i] >> 7);
    secure_wipe(values, sizeof values);
  }
  key->b[0] = static_cast<uint8_t>(length);
  bn_normalize(key);
}
