// Zarn's command-line parser on fuzzed argument vectors.
//
// The input is split at zero bytes into arguments; when the first byte is
// "=" the first piece (without it) is the value of SENDER. Besides ending by
// a documented status, the parse must keep every name within its 66
// characters and upper-case what it takes from the command line.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/zarn.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

std::vector<std::string> arguments;
bool parsed_ok = false;

void parse() {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  parsed_ok = parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
  if (!parsed_ok) show_usage();
}

void check_name(const char* name, bool upper) {
  size_t length = strnlen(name, name_capacity);
  if (length > static_cast<size_t>(name_max)) fuzz_fail("name longer than 66:", static_cast<int>(length));
  if (!upper) return;
  for (size_t i = 0; i < length; ++i)
    if (name[i] >= 'a' && name[i] <= 'z') fuzz_fail("lower-case letter in a name at", static_cast<int>(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  zarn_fuzz_reset();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = input.find('\0', start);
    pieces.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  bool sender_set = !pieces.empty() && !pieces[0].empty() && pieces[0][0] == '=';
  if (sender_set) {
    setenv("SENDER", pieces[0].c_str() + 1, 1);
    pieces.erase(pieces.begin());
  }
  arguments.assign(1, "Zarn");
  for (std::string& p : pieces) arguments.push_back(p);
  if (size == 0) arguments.resize(1);  // no arguments at all
  zarn_fuzz_run(parse);
  check_name(options.input_name, true);
  check_name(options.receiver, true);
  // The sender comes from SENDER as it stands, or from a name, upper-cased.
  check_name(options.sender, !sender_set);
  // --help and --version end the parse at once, whatever came before them.
  if (parsed_ok && options.request == Request::run && options.sign && options.sender[0] == '\0')
    fuzz_fail("signing without a sender", 0);
  unsetenv("SENDER");
  zarn_fuzz_reset();
  return 0;
}
