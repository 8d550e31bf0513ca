// Morvet's command line and usage screen.
#include <cctype>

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

bool parse_keygen_arguments(int argc, const char* const* argv) {
  keygen_options = KeygenOptions{};
  KeygenOptions& o = keygen_options;
  if (argc < 3 || argc > 8) return false;

  o.command = upper_cased(argv[1])[0];
  if (o.command != 'G' && o.command != 'D') return false;
  o.key_name = upper_cased(argv[2]);

  for (int i = 3; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '/' && arg[0] != '-') return false;
    const std::string up = upper_cased(arg);
    if (up[1] == 'C') {
      o.comment.assign(arg + 2);
      if (o.comment.size() > keygen_comment_max) o.comment.resize(keygen_comment_max);
    } else if (up[1] == 'K') {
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

void set_colours(uint8_t attribute) { con_set_attr(attribute); }

void set_border_colour(uint8_t) {}
