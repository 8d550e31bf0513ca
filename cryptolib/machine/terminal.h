// Internal to the machine layer: the terminal's modes, shared by the console
// output, the keyboard and the exit paths. Not part of the library interface.
#pragma once

#include <cstddef>

// Puts a terminal standard input into unbuffered, no-echo mode (once; later
// calls do nothing) and makes sure every exit restores it.
void terminal_raw_input();

// The escape sequence that returns the terminal's output to its normal state
// (colours, scroll region); written at every exit. At most 63 bytes.
void terminal_set_output_reset(const char* sequence);

// Restores the input mode and writes the output reset, once per change;
// safe to call from a signal handler.
void terminal_restore();

// Installs the atexit and signal handlers that call terminal_restore (once).
void terminal_install_exit_handlers();

// Asks the terminal on standard input/output where its cursor is. Bytes that
// arrive before the answer are keys typed ahead and go to the keyboard.
// False when there is no answer within a short time.
bool terminal_query_cursor(int& row, int& column);

// The keyboard's queue of raw bytes not yet turned into keys.
void keyboard_push_bytes(const unsigned char* bytes, size_t count);
