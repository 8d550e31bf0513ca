// What every fuzz target and its regression runner share: a quiet console, a
// private working directory, file helpers, and the fatal exit turned into an
// exception that unwinds to the target.
//
// A fatal exit is an ordinary outcome for a damaged input: lib_fatal prints
// its line and, with the hook installed here, throws LibFatalExit instead of
// ending the process. Only the targets install the hook; the programs never
// do. Every target resets the program state it touches before each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cryptolib/machine/machine.h"

// Once per process: standard output and input go to /dev/null (the console
// then writes no escape sequences and every prompt sees the end of input),
// the process moves into a fresh directory under TMPDIR (removed at exit),
// and lib_fatal throws LibFatalExit. Returns the directory. Since the
// directory changes, a fuzzer must be given absolute corpus paths.
const std::string& fuzz_setup();

// Writes `size` bytes to `path` (relative to the working directory),
// replacing it. Aborts when the file cannot be written: that is a fault of
// the harness, not of the input.
void fuzz_write_file(const char* path, const uint8_t* data, size_t size);
void fuzz_write_file(const char* path, const std::string& text);

// The bytes of a file, or an empty string when it cannot be read.
std::string fuzz_read_file(const char* path);

// Copies a fixture file (tests/data/fixtures) into the working directory.
void fuzz_copy_fixture(const char* name);

// A fatal exit leaves open the files that the process would have closed by
// ending: the targets link with fopen and fclose wrapped, so that every file
// opened and not closed is known, and this closes them all.
void fuzz_close_files();

// With FUZZ_VERBOSE set in the environment, prints the status a run ended
// with on standard error (to see what a corpus reaches).
void fuzz_report_status(int status);

// Ends with a message on standard error and abort(), so that the fuzzer
// reports the input: a property the programs promise did not hold.
[[noreturn]] void fuzz_fail(const char* what, int value);
