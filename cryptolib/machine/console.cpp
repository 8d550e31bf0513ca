// Console output: the original text console on a terminal, or a plain log.
//
// The cursor is tracked in screen coordinates. On a terminal every change is
// written as the escape sequence that does it (ECMA-48: SGR colours, EL
// clear, CUU/CUD/CUF/CUB relative moves, DECSTBM scroll regions, IND for the
// line feed that keeps its column); relative moves keep the output right even
// when the starting row could not be asked of the terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cryptolib/machine/machine.h"
#include "cryptolib/machine/terminal.h"

namespace {

struct Console {
  bool detected = false;
  bool ansi = false;   // standard output is a terminal
  int columns = 80;    // screen size
  int rows = 25;
  int left = 1, top = 1, right = 80, bottom = 25;  // window, screen coordinates
  int x = 1, y = 1;    // cursor, screen coordinates
  bool window_set = false;  // a scroll region other than the whole screen
  bool colours_set = false;
};

Console con;

// Code page 437, 0x80..0xFF, as Unicode.
const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void emit(const char* s, size_t n) { std::fwrite(s, 1, n, stdout); }
void emit(const char* s) { emit(s, std::strlen(s)); }
void emitf(const char* format, int a) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, format, a);
  emit(buf, static_cast<size_t>(n));
}
void emitf(const char* format, int a, int b) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, format, a, b);
  emit(buf, static_cast<size_t>(n));
}

void update_output_reset() {
  if (!con.ansi) return;
  std::string reset;
  if (con.colours_set) reset += "\x1b[0m";
  // Resetting the scroll region homes the cursor: save and restore it.
  if (con.window_set) reset += "\x1b" "7\x1b[r\x1b" "8";
  terminal_set_output_reset(reset.c_str());
}

void ensure_detected() {
  if (!con.detected) con_detect();
}

// Moves the terminal's cursor to (col, row) from the tracked position.
void move_to(int col, int row) {
  if (con.ansi) {
    if (row < con.y) emitf("\x1b[%dA", con.y - row);
    if (row > con.y) emitf("\x1b[%dB", row - con.y);
    if (col < con.x) emitf("\x1b[%dD", con.x - col);
    if (col > con.x) emitf("\x1b[%dC", col - con.x);
  }
  con.x = col;
  con.y = row;
}

// One line down keeping the column; at the window's bottom the window scrolls.
void line_feed() {
  if (con.ansi) emit("\x1b" "D");
  if (con.y < con.bottom) ++con.y;
}

// A character was written at the cursor: advance it. Past the window's right
// edge the terminal wraps to the next line; a log's line simply goes on.
void advance() {
  if (++con.x <= con.right || !con.ansi) return;
  // Writing in the last column leaves a terminal with a pending wrap; a
  // carriage return cancels it, so the wrap is made explicit here.
  emit("\r");
  con.x = 1;
  line_feed();
  move_to(con.left, con.y);
}

void put_utf8(uint32_t u) {
  char buf[4];
  size_t n;
  if (u < 0x80) {
    buf[0] = static_cast<char>(u);
    n = 1;
  } else if (u < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (u >> 6));
    buf[1] = static_cast<char>(0x80 | (u & 0x3F));
    n = 2;
  } else {
    buf[0] = static_cast<char>(0xE0 | (u >> 12));
    buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (u & 0x3F));
    n = 3;
  }
  emit(buf, n);
}

// Writes one byte of a text. Bytes of a UTF-8 sequence after its first take
// no column.
void put_byte(unsigned char c) {
  switch (c) {
    case '\n':
      if (con.ansi) {
        line_feed();
      } else {
        emit("\n");
        if (con.y < con.bottom) ++con.y;
        con.x = con.left;  // how the log reads from here
      }
      return;
    case '\r':
      emit("\r");
      if (con.ansi) {
        con.x = 1;
        move_to(con.left, con.y);
      } else {
        con.x = con.left;
      }
      return;
    case '\b':
      if (con.x > con.left) {
        emit("\b");
        --con.x;
      }
      return;
    case '\a':
      emit("\a");
      return;
    case '\t':
      do {
        emit(" ");
        advance();
      } while ((con.x - con.left) % 8 != 0);
      return;
    default:
      break;
  }
  // No program text holds other control characters; names read from files
  // may, and they must not reach the terminal as its commands.
  if (c < 0x20 || c == 0x7F) c = '?';
  char ch = static_cast<char>(c);
  emit(&ch, 1);
  if ((c & 0xC0) == 0x80) return;  // continuation byte
  advance();
}

void write_text(const char* s, size_t n) {
  ensure_detected();
  for (size_t i = 0; i < n; ++i) put_byte(static_cast<unsigned char>(s[i]));
  std::fflush(stdout);
}

// At the end of a program on a terminal: the shell's prompt goes to a line
// of its own.
void finish_line() {
  if (con.ansi && con.x > 1) {
    emit("\r\n");
    std::fflush(stdout);
    con.x = 1;
  }
}

}  // namespace

void con_detect() {
  con = Console{};
  con.detected = true;
  const char* term = std::getenv("TERM");
  con.ansi = isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  if (!con.ansi) return;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    con.columns = std::min<int>(80, ws.ws_col);
    con.rows = ws.ws_row;
  }
  con.right = con.columns;
  con.bottom = con.rows;
  int row = 0, column = 0;
  if (terminal_query_cursor(row, column)) {
    con.x = std::clamp(column, 1, con.columns);
    con.y = std::clamp(row, 1, con.rows);
  } else {
    // Most often a shell leaves the cursor at the start of the last row.
    con.x = 1;
    con.y = con.rows;
  }
  terminal_install_exit_handlers();
  static bool finish_registered = false;
  if (!finish_registered) {
    finish_registered = true;
    std::atexit(finish_line);  // runs before the terminal's reset
  }
}

bool con_is_terminal() {
  ensure_detected();
  return con.ansi;
}

void con_set_attr(uint8_t attribute) {
  ensure_detected();
  if (!con.ansi) return;
  // PC palette bits are blue=1, green=2, red=4; ANSI's are red=1, green=2,
  // blue=4. Bright (8) selects the high-intensity ANSI colours.
  auto ansi = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  int fg = attribute & 0x0F, bg = attribute >> 4;
  emitf("\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + ansi(fg & 7), (bg & 8 ? 100 : 40) + ansi(bg & 7));
  std::fflush(stdout);
  if (!con.colours_set) {
    con.colours_set = true;
    update_output_reset();
  }
}

void con_normal_video() {
  ensure_detected();
  if (!con.ansi) return;
  emit("\x1b[0m");
  std::fflush(stdout);
}

void con_printf(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    write_text(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  write_text(big.data(), static_cast<size_t>(n));
}

void con_puts(const char* text) { write_text(text, std::strlen(text)); }

void con_putc(char c) {
  ensure_detected();
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) {
    put_byte(u);
  } else {
    put_utf8(cp437_high[u - 0x80]);
    advance();
  }
  std::fflush(stdout);
}

void con_clear_eol() {
  ensure_detected();
  if (!con.ansi) return;
  if (con.right == con.columns) {
    emit("\x1b[K");
  } else {
    // Only up to the window's edge: write spaces and come back.
    int n = con.right - con.x + 1;
    for (int i = 0; i < n; ++i) emit(" ");
    emitf("\x1b[%dD", n);
  }
  std::fflush(stdout);
}

void con_clear_screen() {
  ensure_detected();
  if (con.ansi) {
    for (int row = con.top; row <= con.bottom; ++row) {
      move_to(con.left, row);
      con_clear_eol();
    }
    move_to(con.left, con.top);
    std::fflush(stdout);
  } else {
    // A log keeps its column; only the row is the window's first.
    con.x = std::clamp(con.x, con.left, con.right);
    con.y = con.top;
  }
}

int con_where_x() {
  ensure_detected();
  return con.x - con.left + 1;
}

int con_where_y() {
  ensure_detected();
  return con.y - con.top + 1;
}

void con_goto(int x, int y) {
  ensure_detected();
  int col = std::clamp(con.left + x - 1, con.left, con.right);
  int row = std::clamp(con.top + y - 1, con.top, con.bottom);
  if (con.ansi) {
    move_to(col, row);
    std::fflush(stdout);
    return;
  }
  // A log: a move to the right on the same line shows as spaces. A move back
  // on the same line (a counter rewritten in place) cannot overwrite, so it
  // shows as one space that keeps the texts apart. The column stays the
  // log's own, so that later moves pad from where it is.
  if (row == con.y && col > con.x) {
    for (int i = con.x; i < col; ++i) emit(" ");
    std::fflush(stdout);
    con.x = col;
  } else if (row == con.y && con.left + x - 1 < con.x) {
    emit(" ");
    con.x += 1;
  }
  con.y = row;
}

void con_window(int left, int top, int right, int bottom) {
  ensure_detected();
  left = std::clamp(left, 1, con.columns);
  right = std::clamp(right, left, con.columns);
  top = std::clamp(top, 1, con.rows);
  bottom = std::clamp(bottom, top, con.rows);
  con.left = left;
  con.top = top;
  con.right = right;
  con.bottom = bottom;
  if (con.ansi) {
    // DECSTBM homes the cursor; the tracked position is then exact.
    emitf("\x1b[%d;%dr", top, bottom);
    emitf("\x1b[%d;%dH", top, left);
    bool whole = top == 1 && bottom == con.rows;
    if (!whole && !con.window_set) {
      con.window_set = true;
      update_output_reset();
    }
    std::fflush(stdout);
    con.x = left;
  } else {
    con.x = std::clamp(con.x, left, right);  // a log keeps its column
  }
  con.y = top;
}

void con_flush() { std::fflush(stdout); }

void con_restore() {
  std::fflush(stdout);
  terminal_restore();
  if (con.detected) {
    con.colours_set = false;
    con.window_set = false;
  }
}
