// Console output: a text console of rows and columns on a terminal, or a
// plain log.
//
// The cursor is tracked in screen coordinates. On a terminal every change is
// written as the escape sequence that does it (ECMA-48: SGR colours, EL
// clear, CUU/CUD/CUF/CUB relative moves, DECSTBM scroll regions, IND for the
// line feed that keeps its column); relative moves keep the output right even
// when the starting row could not be asked of the terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// The state of one output: standard output, or the terminal that prompts go
// to while standard output is something else.
struct Console {
  bool detected = false;
  FILE* stream = stdout;
  int fd = STDOUT_FILENO;
  TerminalOutput slot = terminal_standard_output;
  bool ansi = false;    // the output is a terminal
  bool colour = true;   // colour escapes allowed (NO_COLOR unset or empty)
  int columns = 80;     // screen size
  int rows = 25;
  int left = 1, top = 1, right = 80, bottom = 25;  // window, screen coordinates
  int asked_right = 80, asked_bottom = 25;         // as the program gave them
  int x = 1, y = 1;     // cursor, screen coordinates
  bool window_set = false;  // a scroll region other than the whole screen
  bool colours_set = false;
  bool screen_kept = false; // what was on the screen went to the scrollback
  int lowest = 1;       // lowest row written on
  int resizes_seen = 0;
  int row_shift = 0;    // rows that items moved down on a narrow screen
  // A log: a carriage return or a move to another row left a line with text
  // on it, so the next text starts a new line.
  bool log_break = false;
  // A log: a backspace went back over log_cell; the same cell written again
  // is the same text and is not repeated.
  bool log_backed = false;
  char log_cell[4] = {};
  size_t log_cell_length = 0;
};

Console con;

// Prompts: the terminal of standard input when standard output is not that
// terminal. While a prompt is written, `con` holds the prompt terminal's
// state and `other` standard output's.
Console other;
bool prompt_terminal_open = false;
bool prompt_terminal_failed = false;
int prompt_depth = 0;
bool prompt_swapped = false;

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

void emit(const char* s, size_t n) { std::fwrite(s, 1, n, con.stream); }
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
// Every console call ends here, so that it is written out as one piece and
// a run that a signal ends has shown, even in a log, all it wrote.
void flush() { std::fflush(con.stream); }

// The sequence that puts the output back at the end: save and restore the
// cursor around the region reset, which homes it.
void update_output_reset() {
  if (!con.ansi) return;
  std::string reset;
  if (con.colours_set) reset += "\x1b[0m";
  if (con.window_set) reset += "\x1b" "7\x1b[r\x1b" "8";
  terminal_set_output_reset(con.slot, con.fd, reset.c_str());
}

void con_detect_stdout();

void ensure_detected() {
  if (!con.detected) con_detect_stdout();
}

// A window bottom given as the last row of the 80x25 screen means the
// terminal's last row, whatever its height.
int screen_bottom(int asked) { return asked >= 25 ? con.rows : std::min(asked, con.rows); }

// Reads the terminal's size into the state; false when it does not say.
bool read_size() {
  struct winsize ws;
  if (ioctl(con.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  con.columns = std::min<int>(80, ws.ws_col);
  con.rows = ws.ws_row;
  return true;
}

// After the terminal changed its size: the screen, the window and the
// cursor follow it.
void follow_resize() {
  if (!con.ansi) return;
  int count = terminal_resize_count();
  if (count == con.resizes_seen) return;
  con.resizes_seen = count;
  if (!read_size()) return;
  con.right = std::clamp(con.asked_right, con.left, con.columns);
  con.left = std::min(con.left, con.right);
  con.bottom = std::max(screen_bottom(con.asked_bottom), std::min(con.top, con.rows));
  con.top = std::min(con.top, con.bottom);
  con.x = std::clamp(con.x, 1, con.columns);
  con.y = std::clamp(con.y, 1, con.rows);
  con.lowest = std::min(con.lowest, con.rows);
  if (con.window_set) emitf("\x1b" "7\x1b[%d;%dr\x1b" "8", con.top, con.bottom);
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

// The first time the program takes the screen over (a clear or a window),
// what the terminal shows goes up into its scrollback instead of being
// overwritten: the screen scrolls by as many lines as there are rows down to
// the cursor's.
void keep_screen() {
  if (!con.ansi || con.screen_kept) return;
  con.screen_kept = true;
  if (con.window_set) return;
  int used = con.y;
  move_to(1, con.rows);
  for (int i = 0; i < used; ++i) emit("\x1b" "D");
  con.lowest = 1;
}

// A log: a line that was left (by a carriage return or a move to another
// row) ends here, before the next text.
void log_start_text() {
  if (con.log_break) {
    emit("\n");
    con.log_break = false;
  }
}

// A log: the tracked row changes. Text written from here is on another line.
void log_set_row(int row) {
  if (row != con.y && con.x > con.left) {
    con.log_break = true;
    con.x = con.left;
  }
  con.y = row;
}

// A character was written at the cursor: advance it. Past the window's right
// edge the terminal wraps to the next line; a log's line simply goes on.
void advance() {
  if (con.y > con.lowest) con.lowest = con.y;
  if (++con.x <= con.right || !con.ansi) return;
  // Writing in the last column leaves a terminal with a pending wrap; a
  // carriage return cancels it, so the wrap is made explicit here.
  emit("\r");
  con.x = 1;
  line_feed();
  move_to(con.left, con.y);
  if (con.columns < 80) ++con.row_shift;  // a line more than on 80 columns
}

// Writes one character cell: `n` bytes of UTF-8.
void put_cell(const char* bytes, size_t n) {
  if (!con.ansi) {
    log_start_text();
    bool same = con.log_backed && n == con.log_cell_length && std::memcmp(bytes, con.log_cell, n) == 0;
    con.log_backed = false;
    if (same) {
      ++con.x;
      return;
    }
    std::memcpy(con.log_cell, bytes, n);
    con.log_cell_length = n;
  }
  emit(bytes, n);
  advance();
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
  put_cell(buf, n);
}

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF) that starts at s, or 0.
size_t utf8_length(const unsigned char* s, size_t available) {
  unsigned char c = s[0];
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < n || s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Writes one byte below 0x80: a control or a character.
void put_ascii(unsigned char c) {
  switch (c) {
    case '\n':
      if (con.ansi) {
        line_feed();
      } else {
        emit("\n");
        con.log_break = false;
        con.log_backed = false;
        if (con.y < con.bottom) ++con.y;
        con.x = con.left;  // how the log reads from here
      }
      return;
    case '\r':
      if (con.ansi) {
        emit("\r");
        con.x = 1;
        move_to(con.left, con.y);
      } else if (con.x > con.left) {
        // A log is never written over: what follows goes on a new line.
        con.log_break = true;
        con.x = con.left;
      }
      return;
    case '\b':
      if (con.x > con.left) {
        if (con.ansi) emit("\b");
        else con.log_backed = true;
        --con.x;
      }
      return;
    case '\a':
      if (con.ansi) emit("\a");
      return;
    case '\t':
      do put_cell(" ", 1);
      while ((con.x - con.left) % 8 != 0);
      return;
    default:
      break;
  }
  // No program text holds other control characters; names read from files
  // may, and they must not reach the terminal as its commands.
  if (c < 0x20 || c == 0x7F) c = '?';
  char ch = static_cast<char>(c);
  put_cell(&ch, 1);
}

// The cells of the run of characters at s, up to the next control character.
int run_cells(const unsigned char* s, size_t n) {
  int cells = 0;
  for (size_t i = 0; i < n && s[i] >= 0x20 && s[i] != 0x7F; ++cells) {
    size_t length = s[i] < 0x80 ? 1 : utf8_length(s + i, n - i);
    i += length == 0 ? 1 : length;
  }
  return cells;
}

// On a screen narrower than 80 columns a run of characters (an item) that
// does not fit on the rest of the line, but would on a line of its own,
// starts the next line instead of being cut by the wrap. Windows given from
// then on are placed one row lower for each such line and for each wrap that
// 80 columns would not have needed, so that what was pushed down is not
// cleared or overwritten.
void fit_item(const unsigned char* s, size_t n) {
  if (!con.ansi || con.columns >= 80 || con.x <= con.left) return;
  int cells = run_cells(s, n);
  if (con.x + cells - 1 <= con.right || cells > con.right - con.left + 1) return;
  emit("\r");
  con.x = 1;
  line_feed();
  move_to(con.left, con.y);
  ++con.row_shift;
}

// Every text goes out as UTF-8, one cell per character: bytes that form a
// well-formed UTF-8 sequence are that character; any other byte of 0x80 and
// above is a character of code page 437. The C1 controls (U+0080..U+009F)
// show as "?", as the other control characters do.
void write_text(const char* text, size_t n) {
  ensure_detected();
  follow_resize();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  bool run_start = true;
  for (size_t i = 0; i < n;) {
    bool control = s[i] < 0x20 || s[i] == 0x7F;
    if (run_start && !control) fit_item(s + i, n - i);
    run_start = control;
    if (!con.ansi && !con.log_backed && s[i] >= 0x20 && s[i] < 0x7F) {
      // A log takes a run of plain characters at once: the same as one
      // put_cell each, none of which can wrap or be written over.
      size_t j = i + 1;
      while (j < n && s[j] >= 0x20 && s[j] < 0x7F) ++j;
      log_start_text();
      emit(text + i, j - i);
      con.log_cell[0] = text[j - 1];
      con.log_cell_length = 1;
      con.x += static_cast<int>(j - i);
      if (con.y > con.lowest) con.lowest = con.y;
      i = j;
      continue;
    }
    if (s[i] < 0x80) {
      put_ascii(s[i]);
      ++i;
      continue;
    }
    size_t length = utf8_length(s + i, n - i);
    if (length == 0) {
      put_utf8(cp437_high[s[i] - 0x80]);
      ++i;
    } else if (length == 2 && s[i] == 0xC2 && s[i + 1] < 0xA0) {
      put_cell("?", 1);
      i += length;
    } else {
      put_cell(text + i, length);
      i += length;
    }
  }
  flush();
}

// At the end of a program on a terminal: the scroll region is the whole
// screen again and the cursor goes below the program's last line, so that the
// shell's prompt has a line of its own under everything the program wrote.
void finish_output() {
  if (!con.ansi) {
    // A log ends with a whole line, so that what follows it starts on its own.
    if (con.stream != nullptr && (con.x > con.left || con.log_break)) emit("\n");
    con.x = con.left;
    con.log_break = false;
    flush();
    return;
  }
  if (con.window_set) {
    // The reset at the exit does this again; here it comes first so that the
    // last line feed scrolls the whole screen, not the region.
    emit("\x1b" "7\x1b[r\x1b" "8");
    con.window_set = false;
  }
  if (con.lowest > con.y) {
    int col = con.x;
    move_to(col, con.lowest);
    con.x = 2;  // a line to leave
  }
  if (con.x > 1) {
    emit("\r\n");
    con.x = 1;
  }
  flush();
}

void finish_line() {
  if (prompt_swapped) {
    std::swap(con, other);
    prompt_swapped = false;
  }
  finish_output();
  if (prompt_terminal_open) {
    std::swap(con, other);
    finish_output();
    std::swap(con, other);
  }
}

// The end of the run finishes the last line of every output once.
void register_finish_line() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(finish_line);
}

// Sets up `con` for an output stream: a terminal unless TERM is "dumb".
void detect_output(FILE* stream, int fd, TerminalOutput slot) {
  con = Console{};
  con.detected = true;
  con.stream = stream;
  con.fd = fd;
  con.slot = slot;
  const char* term = std::getenv("TERM");
  const bool terminal = isatty(fd);
  con.ansi = terminal && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  // Standard output's buffer is given before its first use, so that stdio
  // does not ask the system again what the output is: line-buffered on a
  // terminal, fully otherwise, as stdio itself would choose.
  static bool stdout_buffered = false;
  if (stream == stdout && !stdout_buffered) {
    stdout_buffered = true;
    static char stdout_buffer[BUFSIZ];
    std::setvbuf(stdout, stdout_buffer, terminal ? _IOLBF : _IOFBF, sizeof stdout_buffer);
  }
  const char* no_colour = std::getenv("NO_COLOR");
  con.colour = no_colour == nullptr || no_colour[0] == '\0';
  if (!con.ansi) {
    register_finish_line();
    return;
  }
  con.resizes_seen = terminal_resize_count();
  read_size();
  con.right = con.columns;
  con.bottom = con.rows;
  int row = 0, column = 0;
  if (terminal_query_cursor(fd, row, column)) {
    con.x = std::clamp(column, 1, con.columns);
    con.y = std::clamp(row, 1, con.rows);
  } else {
    // Most often a shell leaves the cursor at the start of the last row.
    con.x = 1;
    con.y = con.rows;
  }
  con.lowest = con.y;
  terminal_install_exit_handlers();
  register_finish_line();  // after the handlers, so that it runs before the terminal's reset
}

void con_detect_stdout() { detect_output(stdout, STDOUT_FILENO, terminal_standard_output); }

// Whether prompts must go to a terminal other than standard output: standard
// input is a terminal and standard output is not that same terminal.
bool prompts_elsewhere() {
  if (!isatty(STDIN_FILENO)) return false;
  struct stat in, out;
  if (fstat(STDIN_FILENO, &in) != 0) return false;
  if (isatty(STDOUT_FILENO) && fstat(STDOUT_FILENO, &out) == 0 && out.st_rdev == in.st_rdev) return false;
  return true;
}

// Opens the controlling terminal for the prompts and sets up its state in
// `other`; false when there is none.
bool open_prompt_terminal() {
  if (prompt_terminal_open) return true;
  if (prompt_terminal_failed) return false;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    prompt_terminal_failed = true;
    return false;
  }
  std::swap(con, other);
  detect_output(stream, fd, terminal_prompt_output);
  std::swap(con, other);
  prompt_terminal_open = true;
  return true;
}

}  // namespace

void con_detect() {
  if (prompt_swapped) {
    std::swap(con, other);
    prompt_swapped = false;
  }
  prompt_depth = 0;
  if (prompt_terminal_open) {
    terminal_set_output_reset(terminal_prompt_output, -1, "");
    std::fclose(other.stream);
    other = Console{};
    prompt_terminal_open = false;
  }
  prompt_terminal_failed = false;
  con_detect_stdout();
}

void con_prompt_begin() {
  ensure_detected();
  if (prompt_depth++ > 0) return;
  if (!prompts_elsewhere() || !open_prompt_terminal()) return;
  flush();
  std::swap(con, other);
  prompt_swapped = true;
}

void con_prompt_end() {
  if (prompt_depth == 0 || --prompt_depth > 0) return;
  if (!prompt_swapped) return;
  flush();
  std::swap(con, other);
  prompt_swapped = false;
}

bool con_is_terminal() {
  ensure_detected();
  return con.ansi;
}

void con_set_attr(uint8_t attribute) {
  ensure_detected();
  if (!con.ansi || !con.colour) return;
  // PC palette bits are blue=1, green=2, red=4; ANSI's are red=1, green=2,
  // blue=4. Bright (8) selects the high-intensity ANSI colours.
  auto ansi = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  int fg = attribute & 0x0F, bg = attribute >> 4;
  emitf("\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + ansi(fg & 7), (bg & 8 ? 100 : 40) + ansi(bg & 7));
  flush();
  if (!con.colours_set) {
    con.colours_set = true;
    update_output_reset();
  }
}

void con_normal_video() {
  ensure_detected();
  if (!con.ansi || !con.colour) return;
  emit("\x1b[0m");
  flush();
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

void con_write(const char* text, size_t length) { write_text(text, length); }

void con_putc(char c) {
  ensure_detected();
  follow_resize();
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) put_ascii(u);
  else put_utf8(cp437_high[u - 0x80]);
  flush();
}

void con_rub_out() {
  ensure_detected();
  if (!con.ansi || con.x <= con.left) return;
  emit("\b \b");
  --con.x;
  flush();
}

namespace {
// Clears from the cursor to the end of the line on a terminal, unflushed.
void clear_eol() {
  // A whole row cleared at the lowest written one is no longer written on.
  if (con.x == 1 && con.right == con.columns && con.y == con.lowest && con.lowest > 1) --con.lowest;
  if (con.right == con.columns) {
    emit("\x1b[K");
  } else {
    // Only up to the window's edge: write spaces and come back.
    int n = con.right - con.x + 1;
    for (int i = 0; i < n; ++i) emit(" ");
    emitf("\x1b[%dD", n);
  }
}
}  // namespace

void con_clear_eol() {
  ensure_detected();
  if (!con.ansi) return;
  follow_resize();
  clear_eol();
  flush();
}

void con_clear_screen() {
  ensure_detected();
  if (con.ansi) {
    follow_resize();
    keep_screen();
    for (int row = con.top; row <= con.bottom; ++row) {  // written in one go
      move_to(con.left, row);
      clear_eol();
    }
    if (con.left == 1 && con.right == con.columns && con.lowest >= con.top && con.lowest <= con.bottom)
      con.lowest = std::max(1, con.top - 1);
    move_to(con.left, con.top);
    flush();
  } else {
    // A log cannot be cleared: what follows starts a new line.
    if (con.x > con.left) {
      con.log_break = true;
      con.x = con.left;
    }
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
  follow_resize();
  int col = std::clamp(con.left + x - 1, con.left, con.right);
  int row = std::clamp(con.top + y - 1, con.top, con.bottom);
  if (con.ansi) {
    // On a screen narrower than 80 columns an item placed beyond its last
    // column starts the next line instead of being cut.
    if (con.left + x - 1 > con.right && con.columns < 80) {
      move_to(con.left, row);
      line_feed();
    } else {
      move_to(col, row);
    }
    flush();
    return;
  }
  // A log: a move to the right on the same line shows as spaces. A move back
  // on the same line (a counter rewritten in place) cannot overwrite, so it
  // shows as one space that keeps the texts apart. The column stays the
  // log's own, so that later moves pad from where it is. A move to another
  // row starts a new line for what is written next.
  if (row == con.y && col > con.x) {
    log_start_text();
    for (int i = con.x; i < col; ++i) emit(" ");
    flush();
    con.x = col;
  } else if (row == con.y && con.left + x - 1 < con.x) {
    log_start_text();
    emit(" ");
    con.x += 1;
  }
  con.log_backed = false;
  log_set_row(row);
}

void con_window(int left, int top, int right, int bottom) {
  ensure_detected();
  follow_resize();
  con.asked_right = right;
  con.asked_bottom = bottom;
  if (con.ansi && con.row_shift > 0 && top > 1) {
    top += con.row_shift;
    if (bottom < 25) bottom += con.row_shift;
  }
  left = std::clamp(left, 1, con.columns);
  right = std::clamp(right, left, con.columns);
  top = std::clamp(top, 1, con.rows);
  bottom = std::clamp(screen_bottom(bottom), top, con.rows);
  con.left = left;
  con.top = top;
  con.right = right;
  con.bottom = bottom;
  if (con.ansi) {
    keep_screen();
    // DECSTBM homes the cursor; the tracked position is then exact.
    emitf("\x1b[%d;%dr", top, bottom);
    emitf("\x1b[%d;%dH", top, left);
    bool whole = top == 1 && bottom == con.rows;
    if (!whole && !con.window_set) {
      con.window_set = true;
      update_output_reset();
    }
    flush();
    con.x = left;
    con.y = top;
  } else {
    con.x = std::clamp(con.x, left, right);  // a log keeps its column
    log_set_row(top);
  }
}

void con_flush() {
  std::fflush(stdout);
  if (prompt_terminal_open) std::fflush(con.slot == terminal_prompt_output ? con.stream : other.stream);
}

void con_restore() {
  con_flush();
  terminal_restore();
  if (con.detected) {
    con.colours_set = false;
    con.window_set = false;
  }
}
