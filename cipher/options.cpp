// Zarn's command line and usage screen.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

namespace {

// A switch begins with "-", or with "/" when no other "/" follows, so that
// an absolute path is a name.
bool is_switch(const char* arg) {
  return arg[0] == '-' || (arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr);
}

// Copies at most name_max characters of `text`, upper-cased when asked.
void take_name(NameBuffer& to, const char* text, bool upper) {
  int i = 0;
  for (; i < name_max && text[i] != '\0'; ++i) {
    char c = text[i];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    to[i] = c;
  }
  to[i] = '\0';
}

void apply_switches(const char* arg) {
  NameBuffer letters;
  take_name(letters, arg, true);
  if (std::strchr(letters, 'C')) options.cipher = true;
  if (std::strchr(letters, 'S')) options.sign = true;
  if (std::strchr(letters, 'B')) options.armour = false;
  if (std::strchr(letters, 'T')) options.key_timing = false;
  if (std::strchr(letters, 'W')) options.wait_at_end = true;
  if (std::strchr(letters, 'X')) options.convert = Convert::expand;
  if (std::strchr(letters, 'N')) options.convert = Convert::contract;
  if (std::strchr(letters, 'R')) std::strcpy(options.algorithm, "RSA");
}

}  // namespace

bool parse_command_line(int argc, char** argv) {
  if (argc < 2) {
    con_puts("\n\r  Parameter(s) required ");
    return false;
  }
  options = RunOptions{};
  forget_typed_names();
  // SENDER is taken as it stands, only cut to the length of a name.
  if (const char* sender = std::getenv("SENDER")) take_name(options.sender, sender, false);

  int names = 0;
  bool switches_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!switches_end && arg[0] == '-' && arg[1] == '-') {
      // Long words: "--" ends the switches, so that names beginning with "-"
      // or "/" can be given; "--help" and "--version" are requests of their
      // own; any other is a mistyped switch, never a set of letters.
      if (arg[2] == '\0') {
        switches_end = true;
        continue;
      }
      if (std::strcmp(arg, "--help") == 0) {
        options.request = Request::help;
        return true;
      }
      if (std::strcmp(arg, "--version") == 0) {
        options.request = Request::version;
        return true;
      }
      return false;
    }
    if (!switches_end && is_switch(arg)) {
      if ((arg[1] == 'h' || arg[1] == 'H') && arg[2] == '\0' && arg[0] == '-') {
        options.request = Request::help;
        return true;
      }
      apply_switches(arg);
      continue;
    }
    if (names < 3) remember_typed_name(std::string(arg).substr(0, name_max).c_str());
    switch (++names) {
      case 1: take_name(options.input_name, arg, true); break;
      case 2: take_name(options.receiver, arg, true); break;
      case 3: take_name(options.sender, arg, true); break;
      default: return false;
    }
  }

  if (options.cipher && options.sign)
    return options.sender[0] != '\0' && options.receiver[0] != '\0';
  if (options.sign) {
    if (options.sender[0] == '\0') std::strcpy(options.sender, options.receiver);
    return options.sender[0] != '\0';
  }
  return true;
}

void show_usage() {
  struct Line {
    int column;  // 0: printed as it stands; else after a line feed, at this column
    const char* text;
  };
  static const Line lines[] = {
      {0, "\n\r                    Zarn                 File Cipher & Sign"},
      {0, "\n\r\n\r     Usage:"},
      {4, "Sign & Cipher          Zarn -sc Infile Receiver Sender"},
      {4, "Cipher:                Zarn -c  Infile Receiver Sender"},
      {4, "Sign                   Zarn -s  Infile Sender"},
      {4, "Decipher & Verify      Zarn     Infile"},
      {0, "\n\r\n\r   Expand   a Public Key  Zarn -x  Sender"},
      {4, "Contract a Public Key  Zarn -n  Sender"},
      {0, "\n\r\n\r   InFile:                     Input Filename"},
      {4, "Output File                 is named InFile.ZAR"},
      {4, "Option        -t            use clock for secret seed"},
      {4, "Option        -b            binary output not 3to4 expanded"},
      {4, "Environment   PIN=...       can replace PIN"},
      {0, "\n\r\n\r  example: "},
      {13, "Zarn -sc  Plain.Txt  Alice Bob"},
      {0, "\n\r\n\r             Cipher and Sign      Plain.Txt  to give  Plain.Zar"},
      {13, "uses   Alice.LUC     Public key"},
      {13, "and    Bob.LUV       Private key"},
  };
  for (const Line& line : lines) {
    if (line.column != 0) {
      con_puts("\n");
      con_goto(line.column, con_where_y());
    }
    con_puts(line.text);
  }
}
