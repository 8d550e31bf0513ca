// Morvet's state for the fuzz targets.
//
// Morvet ends through morvet_exit (status 0, 1, 51) as well as through
// lib_fatal. This harness defines morvet_exit itself, as the program's does
// (flush the console, end with the status) except that it throws
// LibFatalExit; the target links it in place of the program's entry file,
// which it does not use.
#pragma once

#include <cstdint>

// Once: fuzz_setup().
void morvet_fuzz_setup();

// Before and after every input: options back to their defaults, the PIN
// buffer wiped, files left open by an ended run closed.
void morvet_fuzz_reset();

// Runs `step` and returns the status the process would end with: 0 after a
// normal return, else the status of morvet_exit or lib_fatal. Statuses
// other than Morvet's (0, 1, 51, 80) and the library's codes are a finding.
int morvet_fuzz_run(void (*step)());
