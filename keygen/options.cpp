// Morvet's command line and usage screen.
#include <cctype>
#include <cstring>
#include <vector>

#include "cryptolib/machine/machine.h"
#include "keygen/morvet.h"

KeygenOptions keygen_options;

static std::string upper_cased(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The decimal reading of a 16-bit C runtime: optional blanks and sign, digits
// up to the first other character, no digits give 0, the value wraps at 2^16.
static int16_t decimal_16(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// One or more decimal digits and nothing else.
static bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The key name without a ".LUC" or ".LUV" ending of its last component (the
// extensions are appended to it); `name` is upper-cased already.
static std::string without_key_extension(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.size() - start > 4) {
    std::string ending = name.substr(name.size() - 4);
    if (ending == ".LUC" || ending == ".LUV") return name.substr(0, name.size() - 4);
  }
  return name;
}

bool parse_keygen_arguments(int argc, const char* const* argv) {
  keygen_options = KeygenOptions{};
  KeygenOptions& o = keygen_options;

  // Long words first: "--help" and "--version" are requests of their own,
  // any other word beginning with "--" a bad command line; a lone "--" ends
  // them, and everything after it is taken as a name, never as a parameter.
  std::vector<const char*> args;
  size_t names_from = static_cast<size_t>(argc);
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (i > 0 && names_from == static_cast<size_t>(argc) && arg[0] == '-' && arg[1] == '-') {
      if (arg[2] == '\0') {
        names_from = args.size();
        continue;
      }
      if (std::strcmp(arg, "--version") == 0) o.request = KeygenRequest::version;
      return false;  // --help and any other: the usage screen
    }
    args.push_back(arg);
  }
  if (args.size() < 3 || args.size() > 8) return false;

  o.command = upper_cased(args[1])[0];
  if (o.command != 'G' && o.command != 'D') return false;
  o.key_name = without_key_extension(upper_cased(args[2]));

  for (size_t i = 3; i < args.size(); ++i) {
    const char* arg = args[i];
    if (i >= names_from || (arg[0] != '/' && arg[0] != '-')) return false;
    const std::string up = upper_cased(arg);
    if (up[1] == 'C') {
      o.comment.assign(arg + 2);
      if (o.comment.size() > keygen_comment_max) o.comment.resize(keygen_comment_max);
    } else if (up[1] == 'K') {
      o.key_size_not_a_number = !all_digits(arg + 2);
      o.key_size_text = arg + 2;
      o.key_bits = decimal_16(up.c_str() + 2);
      if (o.key_bits < keygen_min_bits) o.key_bits = keygen_min_bits;
    } else {
      if (up.find('H') != std::string::npos) o.hide = true;
      if (up.find('R') != std::string::npos) {
        o.timed_seed = true;
        o.typed_seed = false;
      }
      if (up.find('S') != std::string::npos) {
        o.typed_seed = true;
        o.timed_seed = false;
      }
      if (up.find('P') != std::string::npos) o.use_pin = true;
    }
  }
  return true;
}

void show_usage() {
  static const char* const lines[] = {
      "\n\r        Generate Keys for Luc Digital Signature",
      "\n\r\n\r     Usage:",
      "\n\r     Morvet  Command  Filename  [Params]",
      "\n\r\n\r     Command:   g           Generate Key files Filename.LUV & Filename.LUC",
      "\n\r     Or:        d           Display existing keys on screen",
      "\n\r\n\r     FileName:              File name for key files",
      "\n\r                            do NOT include extention",
      "\n\r\n\r    Params:    /h          Hide - No display while generating",
      "\n\r               /s          Input Secret Seed  for Prime selection",
      "\n\r               /r          Use keyboard latency as secret Seed",
      "\n\r               /cT..T      Append text T...T to keyfiles as comment",
      "\n\r               /knnn       keysize (bits) default = 512",
      "\n\r               /p          Ask for a PIN to guard the Private Key",
      "\n\r\n\r     eg:    MORVET G MYKEY    - generate MYKEY.LUC and MYKEY.LUV",
  };
  for (const char* line : lines) con_puts(line);
}

const char* small_key_limits(int bits) {
  const int bytes = (bits + 7) / 8;
  if (bytes <= 8) return "sign, nor carry a session key";
  if (bytes <= 16) return "sign, nor carry a triple-DES session key";
  if (bytes <= 32) return "carry a triple-DES session key";
  return nullptr;
}

void set_colours(uint8_t attribute) { con_set_attr(attribute); }

void set_border_colour(uint8_t) {}
