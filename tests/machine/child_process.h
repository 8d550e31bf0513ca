// Test support: code run in a child process with a fresh console, its
// standard input fed from a string and its standard output captured, so that
// exits, exit statuses and console output can be checked.
#pragma once

#include <functional>
#include <string>

#include "cryptolib/machine/machine.h"
#include "support/files.h"
#include "support/run.h"

using support::TempDir;
using ChildResult = support::RunResult;

// Runs `body` in a child with a fresh console; a body that returns ends the
// child with status 0. Standard error stays this process's.
inline ChildResult run_in_child(const std::function<void()>& body, const std::string& input = "") {
  support::RunSpec spec;
  spec.input = {{0, input}};
  spec.merge_stderr = false;
  return support::run_code(spec, [&] {
    con_detect();
    body();
  });
}
