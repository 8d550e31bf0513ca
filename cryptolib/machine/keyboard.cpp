// Keyboard: bytes from standard input turned into PC key codes (a byte, or 0
// and a scan code for an extended key).
//
// A terminal sends special keys as escape sequences (ECMA-48 CSI, the SS3
// forms of the cursor and first function keys, and the Linux console's
// "ESC [ [ A" function keys); they become 0 followed by the PC scan code.
// A lone Escape is told from the start of a sequence by a short wait.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "cryptolib/machine/terminal.h"

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int sequence_wait_ms = 40;

struct Keyboard {
  unsigned char bytes[256] = {};  // raw bytes read but not yet taken
  size_t head = 0, tail = 0;
  int pending_code = -1;     // scan code to return after the 0
  bool end_of_input = false;
};

Keyboard kb;

bool have_byte() { return kb.head != kb.tail; }

unsigned char take_byte() {
  unsigned char c = kb.bytes[kb.head];
  kb.head = (kb.head + 1) % sizeof kb.bytes;
  return c;
}

void push_byte(unsigned char c) {
  size_t next = (kb.tail + 1) % sizeof kb.bytes;
  if (next == kb.head) return;  // full: a flood of type-ahead loses its end
  kb.bytes[kb.tail] = c;
  kb.tail = next;
}

// Puts a byte back in front of the queue.
void unget_byte(unsigned char c) {
  kb.head = (kb.head + sizeof kb.bytes - 1) % sizeof kb.bytes;
  kb.bytes[kb.head] = c;
}

// Reads more bytes from standard input, waiting at most timeout_ms (-1:
// forever). False on timeout or at the end of input.
bool fill(int timeout_ms) {
  if (kb.end_of_input) return false;
  con_flush();
  if (timeout_ms >= 0) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
  }
  unsigned char buf[64];
  ssize_t n;
  do n = read(STDIN_FILENO, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    kb.end_of_input = true;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) push_byte(buf[i]);
  return true;
}

bool next_byte(int timeout_ms, unsigned char& c) {
  if (!have_byte() && !fill(timeout_ms)) return false;
  c = take_byte();
  return true;
}

// PC scan codes of the keys that terminals send as "ESC [ n ~".
int tilde_code(int n) {
  switch (n) {
    case 1: case 7: return 71;  // home
    case 2: return 82;          // insert
    case 3: return 83;          // delete
    case 4: case 8: return 79;  // end
    case 5: return 73;          // page up
    case 6: return 81;          // page down
    case 11: return 59; case 12: return 60; case 13: return 61;
    case 14: return 62; case 15: return 63;
    case 17: return 64; case 18: return 65; case 19: return 66;
    case 20: return 67; case 21: return 68;
    case 23: return 133; case 24: return 134;
    default: return -1;
  }
}

// Scan codes of the final letters of "ESC [ x" and "ESC O x".
int letter_code(unsigned char c) {
  switch (c) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1..F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // shift-tab
    default: return -1;
  }
}

// After an ESC from a terminal: the scan code of the sequence that follows,
// 27 for a lone Escape or a sequence not known here.
int read_escape_sequence() {
  unsigned char c;
  if (!next_byte(sequence_wait_ms, c)) return key_escape;
  if (c == 'O') {
    if (!next_byte(sequence_wait_ms, c)) return key_escape;
    int code = letter_code(c);
    return code < 0 ? key_escape : code;
  }
  if (c != '[') {
    unget_byte(c);  // Escape, then an ordinary key (Alt chords): both count
    return key_escape;
  }
  if (!next_byte(sequence_wait_ms, c)) return key_escape;
  if (c == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (!next_byte(sequence_wait_ms, c)) return key_escape;
    return c >= 'A' && c <= 'E' ? 59 + (c - 'A') : key_escape;
  }
  // Parameters and intermediates up to the final byte (0x40..0x7E).
  int first = 0;
  bool in_first = true;
  while (c < 0x40 || c > 0x7E) {
    if (c >= '0' && c <= '9' && in_first) first = first * 10 + (c - '0');
    else in_first = false;
    if (first > 1000) first = 1000;
    if (!next_byte(sequence_wait_ms, c)) return key_escape;
  }
  int code = c == '~' ? tilde_code(first) : letter_code(c);
  return code < 0 ? key_escape : code;
}

}  // namespace

void keyboard_push_bytes(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) push_byte(bytes[i]);
}

int con_getch() {
  if (kb.pending_code >= 0) {
    int code = kb.pending_code;
    kb.pending_code = -1;
    return code;
  }
  bool terminal = isatty(STDIN_FILENO);
  if (terminal) terminal_raw_input();
  unsigned char c;
  if (!next_byte(-1, c)) return key_end_of_input;
  if (c == '\n') return key_enter;
  // The backspace key of a terminal sends DEL; the PC's gives 8.
  if (terminal && c == 0x7F) return key_backspace;
  if (terminal && c == 0x1b) {
    int code = read_escape_sequence();
    if (code == key_escape) return key_escape;
    kb.pending_code = code;
    return 0;
  }
  return c;
}

bool con_kbhit() {
  if (kb.pending_code >= 0 || have_byte()) return true;
  if (isatty(STDIN_FILENO)) terminal_raw_input();
  return fill(0);
}
