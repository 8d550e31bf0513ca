// Internal to the machine layer: the terminal's modes, shared by the console
// output, the keyboard and the exit paths. Not part of the library interface.
#pragma once

#include <cstddef>

// Puts a terminal standard input into unbuffered, no-echo mode (once; later
// calls do nothing) and makes sure every exit restores it.
void terminal_raw_input();

// The escape sequence that returns a terminal's output to its normal state
// (colours, scroll region); written to `fd` at every exit. There are two
// slots: standard output, and the terminal that prompts go to when standard
// output is not it. At most 63 bytes each.
enum TerminalOutput { terminal_standard_output = 0, terminal_prompt_output = 1 };
void terminal_set_output_reset(TerminalOutput slot, int fd, const char* sequence);

// Restores the input mode and writes the output reset, once per change;
// safe to call from a signal handler.
void terminal_restore();

// Installs the atexit and signal handlers that call terminal_restore (once).
// After terminal_signals_guarded only the atexit handler: the process guard's
// handler of the same signals calls terminal_restore itself.
void terminal_install_exit_handlers();
void terminal_signals_guarded();

// Asks the terminal on standard input, through `out_fd` (its output side),
// where its cursor is. Bytes that arrive before the answer are keys typed
// ahead and go to the keyboard. False when there is no answer within a short
// time.
bool terminal_query_cursor(int out_fd, int& row, int& column);

// Counts the terminal's size changes (SIGWINCH) from the first call on; the
// console compares it with the count it last saw.
int terminal_resize_count();

// The keyboard's queue of raw bytes not yet turned into keys.
void keyboard_push_bytes(const unsigned char* bytes, size_t count);
