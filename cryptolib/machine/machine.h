// Machine services of cryptolib: processor class, interval timer, checked
// allocation, the one fatal exit, secret wiping, the operating system's random
// source, and the text console and keyboard through which every program text
// passes.
//
// This layer maps a PC console program's view of the machine onto Linux.
// Everything above it sees that view: time stamps in PIT input-clock units, a 16-bit free-memory figure, text
// attributes of the 16-colour PC palette, and keys as single bytes with
// extended keys as 0 followed by a scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Processor class.
//
// Class codes print in hexadecimal as the chip's name.
inline constexpr uint16_t cpu_8086 = 0x86;
inline constexpr uint16_t cpu_80286 = 0x286;
inline constexpr uint16_t cpu_80386 = 0x386;
inline constexpr uint16_t cpu_80486 = 0x486;

// Every Linux machine this builds for has 32-bit arithmetic: always cpu_80486.
// Callers keep their check for a class below cpu_80386.
uint16_t cpu_type();

// Extensions the fast paths are chosen by, each true only where the
// processor has it and the operating system enables it (the AVX-512
// registers saved across a switch); false on other processors. Read from
// what the C library found at start-up, without running the processor's
// identification instruction again (in a virtual machine each run of it
// leaves the guest, about 6 us here). Fixed for the run.
bool cpu_has_mulx_adx();          // BMI2's mulx and ADX's adcx and adox
bool cpu_has_avx512_vbmi_gfni();  // AVX-512 F, BW and VBMI, and GFNI

// ---------------------------------------------------------------------------
// Interval timer.
//
// A time stamp is a 32-bit count of PIT input-clock cycles (1,193,181.667 Hz,
// about 0.838 us each), wrapping at 2^32; differences are taken modulo 2^32.
// Here it is derived from the monotonic clock.

// No hardware to program: these do nothing but are kept so that the programs'
// start-up and end-of-run sequences read as designed.
void timer_start();
void timer_restore();

// The current time stamp.
uint32_t timer_read();

// Sets timer_overhead to the smallest difference of 1000 back-to-back pairs
// of readings (starting from 0x7FFF).
void timer_calibrate();

// The read cost measured by timer_calibrate; 0x7FFF before it runs.
extern uint32_t timer_overhead;

// Milliseconds between two stamps: (end - start + timer_overhead) mod 2^32,
// converted with timer_to_ms. Runs timer_calibrate first if it has not run,
// so that a program needs the calibration's clock reads only when it times.
uint32_t timer_elapsed_ms(uint32_t start, uint32_t end);

// x := floor(x * 1000009 / 1193181667), in place; the quotient always fits.
void timer_to_ms(uint32_t& x);

// ---------------------------------------------------------------------------
// Checked allocation.
//
// bn_alloc(size, code): a zero-filled block of `size` bytes. When the
// free-memory figure is below `size` it prints "\n\r Memory lack    error 185 "
// (even if the allocation itself would succeed); when the allocation fails,
// the same with 186. Either way it then ends the program with lib_fatal(code).
void* bn_alloc(size_t size, int code);

// wn_alloc(size, code): the same for word-form work registers, with
// "\n\r  Memory lack  161 " (figure below size, nothing allocated) and
// "\n\r  Memory lack  162 " (allocation failed), then lib_fatal(code).
void* wn_alloc(size_t size, int code);

// Releases a block from bn_alloc or wn_alloc (the heap's ordinary release).
void lib_free(void* block);

// bn_alloc_pages(size, code): bn_alloc's block, its messages and its exit,
// for a large block that a run may use only the start of. Its pages come
// zero-filled from the system when first touched, so pages never used cost
// nothing. lib_wipe_free_pages(block, size) wipes the block as
// lib_wipe_touched_pages does and releases it; null is ignored. The first
// block that fits in 64 KiB lies in static storage and may be served again
// once released; the others are mappings of their own.
//
// lib_wipe_touched_pages(block, size): secure_wipe of the bytes of any
// block that lie in pages in memory; a page never touched (of a mapping or
// of zero-initialised static storage) holds zeros and is left untouched.
void* bn_alloc_pages(size_t size, int code);
void lib_wipe_touched_pages(void* block, size_t size);
void lib_wipe_free_pages(void* block, size_t size);

// The heap's free-memory figure. On this system memory is not limited this
// way, so it reports `lib_memory_unlimited`, which no size exceeds, unless a
// test lowered it.
inline constexpr uint32_t lib_memory_unlimited = 0xFFFFFFFFu;
uint32_t lib_free_memory();
// Test hook: the figure that lib_free_memory reports from now on.
void lib_set_free_memory(uint32_t figure);

// Verifies the heap; on this system it is always intact. A failure would print
// "\n\r  heap check" and end with lib_fatal(code).
void heap_check(int code);

// ---------------------------------------------------------------------------
// The fatal exit.
//
// lib_fatal(code): clears to the end of the console line, prints
// "\n\r error %d \n\r", clears to the end of the line, flushes output,
// removes the pending output temporaries, restores the terminal and ends the
// process with status `code`.
[[noreturn]] void lib_fatal(int code);

// A hook run by lib_fatal after its output and before the process ends.
// The fuzz targets install one that throws `LibFatalExit`, so that a run can
// continue after an error exit; the programs never install one.
struct LibFatalExit {
  int code;
};
using lib_fatal_hook = void (*)(int code);
void lib_set_fatal_hook(lib_fatal_hook hook);

// ---------------------------------------------------------------------------
// Secrets.

// Overwrites `size` bytes at `p` with zeros in a way the compiler cannot
// remove as a dead store. Every buffer that held a secret is wiped with it.
void secure_wipe(void* p, size_t size);

// Fills `size` bytes from the operating system's cryptographic random source;
// ends the program with lib_fatal(code) if the source fails.
void os_random_bytes(void* p, size_t size, int code);

// A value 0..32767 from the operating system's cryptographic random source:
// used wherever a value would otherwise come from a generator seeded from the
// clock.
uint16_t os_random15();
// `count` such values at once, in one request to the source (whose failure
// ends the program as os_random15's does).
void os_random15_values(uint16_t* values, size_t count);

// ---------------------------------------------------------------------------
// Process guards and outputs written through a temporary.
//
// process_guard_start(), the first call of each program: a closed standard
// descriptor (0, 1 or 2) is opened on /dev/null, so that no file opened later
// can become standard input or output; core dumps are turned off (a core file
// would hold the private values); and SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGXFSZ (a file-size limit reached) remove the pending temporaries below before the terminal is restored and
// the signal takes its default course. A signal the parent ignores stays
// ignored.
void process_guard_start();

// Every output file is written this way: safe_output_open creates a new file
// exclusively (mode 0600) in the output's own directory, under the name
// ".BASE.PID-SERIAL.tmp" (BASE the final name, PID this process); the caller
// writes it; safe_output_finish flushes it to the disk and gives it its
// final mode; safe_output_rename puts it in place of the final name as one
// step. A symbolic link under the final name is replaced, never followed;
// an existing file is untouched until the rename. A temporary not yet
// renamed is removed by safe_output_discard, at every exit of the process
// (std::exit, lib_fatal) and by the guarded signals; after a SIGKILL it is
// left, and the next safe_output_open in that directory removes the
// temporaries of this user whose process no longer exists.
inline constexpr int safe_output_slots = 4;  // temporaries pending at once

struct SafeOutput {
  int fd = -1;       // the temporary, open for writing; the caller closes it
  int slot = -1;     // its entry in the table of pending temporaries
  unsigned mode = 0; // the final mode
  std::string path;  // the final name
};

// Creates the temporary for `path`; 0 or an errno. The final mode is 0600
// for a `private_file`, else that of the file replaced, else 0666 less the
// umask. Refused as a direct open would be: a directory (EISDIR), or an
// existing file that may not be written (its errno); and a device, pipe or
// socket under the name (EEXIST), which a rename would replace by a file.
int safe_output_open(SafeOutput* out, const char* path, bool private_file);
// Whether a failure `error` of safe_output_open means that the directory
// takes no new file while the former output is there and writable: the
// caller then says so (the former file is left as it was).
bool safe_output_blocked(const char* path, int error);
// fsync and final mode; 0 or an errno. The descriptor stays open.
int safe_output_finish(SafeOutput* out);
// Renames the temporary over the final name (and syncs the directory);
// 0 or an errno. Call after the descriptor is closed.
int safe_output_rename(SafeOutput* out);
// Renames `count` finished temporaries in order, with the guarded signals
// held back meanwhile: a signal is delivered before the first rename (every
// temporary is then removed) or after the last, never between two. 0, or
// the errno of the first rename that failed, whose index goes to `failed`;
// the temporaries after it stay pending.
int safe_output_rename_all(SafeOutput* const* outs, int count, int* failed);
// The rename that is a run's last step, its commit: the guarded signals are
// held back from the call on and stay held to the end of the process, which
// drops any that came meanwhile. Once its output is whole under its final
// name the run has done what it was asked, and a signal that ended it then
// would report an interrupted run while the former file is already gone. A
// failed rename gives the signals back (a signal that came is delivered, and
// the temporary removed). 0 or an errno, as safe_output_rename.
int safe_output_commit(SafeOutput* out);
// Drops the guarded signals that came since a safe_output_commit and gives
// them back, for a prompt after the commit that must stay interruptible;
// nothing when none is held.
void safe_output_commit_release();
// A caller that has just read a directory's listing may spare the next
// safe_output_open there its own reading for stale temporaries: it reports
// with safe_output_listed whether any entry was a temporary of another
// process (safe_output_foreign_temporary). A temporary left between that
// listing and the open is removed by a later run.
bool safe_output_foreign_temporary(const char* name);
void safe_output_listed(const char* directory, bool foreign_temporary_seen);
// Removes the temporary of `out`, if it is still pending.
void safe_output_discard(SafeOutput* out);
// Removes every pending temporary; async-signal-safe.
void safe_output_discard_all();

// ---------------------------------------------------------------------------
// Paths.
//
// The original file system ignored the case of names; names are upper-cased
// by the programs as they always were. These map such a name onto this
// system's files.

// The path under which an existing file of that name is found: the name
// itself when a file of exactly that name exists; otherwise each component
// (directory names and the final name) matches a directory entry that differs
// only in ASCII case, the exact spelling winning and, among several that
// differ only in case, the first in byte order. When some component matches
// nothing, the name is returned unchanged (so opening it fails with ENOENT).
std::string resolve_existing_path(const char* path);

// The path under which a new file of that name is created: the directory
// part resolved as by resolve_existing_path, the final component as given.
std::string resolve_new_path(const char* path);

// ---------------------------------------------------------------------------
// Text console.
//
// Output goes to standard output, and every program text must go through
// these routines (not printf), since they track the cursor. Attributes are PC
// text attributes: low four bits the foreground, high four the background,
// palette bits blue=1, green=2, red=4, bright=8.
//
// When standard output is a terminal (and TERM is not "dumb"), attributes
// become ANSI colours (none at all when NO_COLOR is set and not empty),
// clears and cursor moves are real, a window is a scroll region, and a line
// feed moves down keeping the column, as on a PC text console. Colours,
// the scroll region and the keyboard mode are reset when the program ends by
// any way (normal end, lib_fatal, SIGINT, SIGTERM, SIGHUP), and the cursor is
// left at the start of a line below everything the program wrote. The cursor
// position is tracked; its starting row is asked of the terminal. The first
// clear or window moves what the terminal showed into its scrollback (the
// screen scrolls up by the rows down to the cursor) rather than overwriting
// it. A change of the terminal's size is followed.
//
// Every text is written as UTF-8, one cell per character (for placement,
// counting and wrapping): bytes that already form well-formed UTF-8 pass
// through, any other byte of 0x80 and above is a character of code page 437.
// Control characters other than line feed, carriage return, backspace, bell
// and tab (which moves to the next multiple of 8 columns), and the C1
// controls U+0080..U+009F, are written as "?", so that names taken from files
// cannot command the terminal.
//
// When standard output is not a terminal no escape sequence and no carriage
// return is ever written, and nothing is written over: texts appear as they
// stand; a carriage return or a move to another row after text on the line
// starts a new line for the next text; a move to a column to the right of the
// cursor on the same row is rendered with spaces (after a line feed the
// column counts as 1, since that is how a log reads); a move back on the row
// shows as one space; a backspace is dropped, and the same character written
// again over the one it went back over is not repeated; bells, clears,
// windows and colours are dropped.
//
// Coordinates are 1-based (column x, row y) and relative to the current
// window, as on a PC text console. The screen is 80 columns (fewer when
// the terminal is narrower) by as many rows as the terminal has (25 when it
// does not say); windows are given in its coordinates, and a window bottom of
// 25 or more means the terminal's last row. On a screen narrower than 80
// columns a move to a column beyond the last goes to the start of the next
// line instead, so that an item placed there is not cut.
//
// Prompts go where the keys come from: output between con_prompt_begin and
// con_prompt_end (a prompt, the echo of what is typed, a keystroke counter)
// is written to the controlling terminal (/dev/tty) when standard input is a
// terminal and standard output is not that terminal; otherwise to standard
// output like every other text.

void con_set_attr(uint8_t attribute);
// The console's normal text attribute (the terminal's own colours).
void con_normal_video();
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_puts(const char* text);
// `length` bytes of a text that may hold zero bytes (shown as "?").
void con_write(const char* text, size_t length);
// One character; a byte of 0x80 and above is a character of code page 437
// (the box characters of the progress display), written as UTF-8.
void con_putc(char c);
// Takes back the echo of one key: the character before the cursor is erased
// and the cursor moves onto it. A log keeps what it has.
void con_rub_out();
void con_clear_eol();        // clears from the cursor to the end of the line
void con_clear_screen();     // clears the current window, cursor to (1,1)
int con_where_x();           // cursor column in the current window
int con_where_y();           // cursor row in the current window
void con_goto(int x, int y); // moves within the current window (clamped)
// The window from (left, top) to (right, bottom) in screen coordinates
// (clamped to the screen); the cursor goes to its (1,1). Output scrolls
// within it.
void con_window(int left, int top, int right, int bottom);
void con_flush();
// Resets colours, window and terminal mode. Run automatically at every exit
// (normal end, lib_fatal, SIGINT, SIGTERM, SIGHUP); idempotent.
void con_restore();
// Brackets a prompt and its echo (see above); they nest.
void con_prompt_begin();
void con_prompt_end();
// Whether standard output is a terminal (escape sequences are in use).
bool con_is_terminal();
// Looks again at what standard input and output are (the console does this
// by itself on first use); for tests and children that redirected them.
void con_detect();

// ---------------------------------------------------------------------------
// Keyboard.
//
// When standard input is a terminal it is read unbuffered and without echo.
// Special keys arriving as escape sequences read as 0 followed by the PC scan
// code on the next call (up 72, down 80, left 75, right 77, home 71, end 79,
// page up 73, page down 81, insert 82, delete 83, F1..F10 59..68, F11 133,
// F12 134, shift-tab 15); a lone Escape reads as 27, and so does an unknown
// sequence. Enter reads as 13 and the backspace key as 8, as on the PC; the
// flow-control keys (ctrl-S, ctrl-Q) are keys too. When standard input is not a terminal each byte is a key and a
// line feed reads as carriage return (13).

inline constexpr int key_end_of_input = -1;
inline constexpr int key_escape = 27;
inline constexpr int key_enter = 13;
inline constexpr int key_backspace = 8;
// The DEL byte, as a key from standard input that is not a terminal.
inline constexpr int key_delete = 0x7F;

// Waits for a key and returns it. At the end of input it returns
// key_end_of_input, at once and on every later call: every caller must treat
// that as the end of its prompt (a prompt that ends on carriage return ends;
// a wait for any key returns), so that nothing loops at the end of input.
int con_getch();

// Whether a key is waiting. Never true at the end of input.
bool con_kbhit();
