/*
 * Starts the process guard before morvet_run, whose result becomes the exit status.
 */
#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"

int main(int argc, char** argv) {
  process_guard_start();
  return morvet_run(argc, argv);
}
