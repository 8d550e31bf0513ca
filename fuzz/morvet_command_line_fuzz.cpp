// Morvet's command-line parser on fuzzed argument vectors (the input split
// at zero bytes). A parse that succeeds must leave options the run can use:
// command G or D, an upper-case key name, a key size of at least 18, a
// comment within its 119 characters, at most one seed source.
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/morvet_harness.h"
#include "keygen/morvet.h"

namespace {

std::vector<std::string> arguments;
bool parsed_ok = false;

void parse() {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  parsed_ok = parse_keygen_arguments(static_cast<int>(argv.size()) - 1, argv.data());
  if (!parsed_ok) show_usage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvet_fuzz_setup();
  morvet_fuzz_reset();
  std::string input(reinterpret_cast<const char*>(data), size);
  arguments.assign(1, "Morvet");
  size_t start = 0;
  while (size > 0) {
    size_t end = input.find('\0', start);
    arguments.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  morvet_fuzz_run(parse);
  const KeygenOptions& o = keygen_options;
  if (parsed_ok) {
    if (o.command != 'G' && o.command != 'D') fuzz_fail("command accepted:", o.command);
    for (char c : o.key_name)
      if (c >= 'a' && c <= 'z') fuzz_fail("lower-case key name letter", c);
    if (o.key_bits < keygen_min_bits) fuzz_fail("key size below 18:", o.key_bits);
  }
  if (o.comment.size() > keygen_comment_max) fuzz_fail("comment too long:", static_cast<int>(o.comment.size()));
  if (o.typed_seed && o.timed_seed) fuzz_fail("two seed sources", 0);
  morvet_fuzz_reset();
  return 0;
}
