// The entry point of a fuzz target. Under libFuzzer it is
// LLVMFuzzerTestOneInput; the regression runner of the ordinary build calls
// the same function through its own main (replay_main.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
