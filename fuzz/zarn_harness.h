// Zarn's state for the fuzz targets: the run's global storage set up once as
// the start-up does it, and put back to what a fresh process holds before
// every input, so that one input never sees what another left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Once: fuzz_setup(), the working buffer and the eleven registers, the test
// keys ALICE, BOB and CAROL (tests/data/fixtures) in the working directory,
// PATH naming only that directory, SENDER, PIN and NO_PIN_MARKER unset.
void zarn_fuzz_setup();

// Before every input: closes the flow's files, detaches the message streams,
// and resets the options, exit status, line reader, DES state, PIN buffer,
// registers and working buffer.
void zarn_fuzz_reset();

// Runs `flow` and returns the status the process would end with: exit_status
// after a normal return, the code of a fatal exit. A code that Zarn does not
// document (cipher/exit_codes.h and the library's own codes) is a finding.
int zarn_fuzz_run(void (*flow)());

// Sets PIN (or unsets it, for nullptr).
void zarn_fuzz_set_pin(const char* pin);
