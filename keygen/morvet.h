// Morvet, the key generator: its parsed command line, the one table of its
// exit statuses and messages, and the routines of its run (command line,
// key files, PIN protection, seed entry, display). The prime search and the
// key pair arithmetic have their own headers (prime_search.h, key_pair.h).
//
// Single-threaded and single-instance: the options, the PIN buffer and the
// pending key files are module-wide state, one of each per process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/keys/keys.h"

struct KeyPair;

// ---------------------------------------------------------------------------
// Exit statuses and messages. Every text the program prints on a failure, and
// every status it ends with, is named here once.

inline constexpr int morvet_ok = 0;         // generation, display, usage, Esc at a prompt
inline constexpr int morvet_failed = 1;     // old processor, file errors, key size refused
inline constexpr int morvet_search_escaped = 51;  // Esc during the prime search
inline constexpr int morvet_weak_pin = 80;  // the PIN gives a weak DES key (des_set_key)
// The prime search's internal checks and work registers; each site its own
// code, and a block of registers the codes from its first one on.
inline constexpr int morvet_sieve_memory = 1;            // the small-prime sieve's block
inline constexpr int morvet_probable_registers = 51;     // 51-58: the probable-prime test
inline constexpr int morvet_lucas_registers = 61;        // 61-69: the Lucas test
inline constexpr int morvet_strong_prime_check = 61;     // a strong prime's construction failed its check
inline constexpr int morvet_random_register_dirty = 62;  // a drawn register not clean above its length
inline constexpr int morvet_product_table_size = 151;    // a small-prime product of an impossible size
inline constexpr int morvet_selfridge_none = 152;        // no Selfridge parameter found
inline constexpr int morvet_lucas_of_one = 153;          // the Lucas test asked about 1
inline constexpr int morvet_lucas_of_even = 154;         // the Lucas test asked about an even number
inline constexpr int morvet_selfridge_zero = 156;        // Selfridge's Q came out 0

inline constexpr char msg_old_processor[] = "   \n\r Morvet contains 80386 code %x \n\r";
// %u the refused size, %u the limit
inline constexpr char msg_key_too_large[] =
    "\n\r Key size %u bits is too large: the largest key is %u bits \n\r";
// %s the /k value as typed
inline constexpr char msg_key_size_not_a_number[] = "\n\r Key size %s is not a number \n\r";
// %u the key size, %s what it cannot do (small_key_limits)
inline constexpr char msg_small_key[] = "\n\r                  A key of %u bits cannot %s ";
inline constexpr char msg_create_private[] = "\n\r Error aab %d creating %s ";
inline constexpr char msg_create_public[] = "\n\r Error %d creating %s \n";
inline constexpr char msg_write[] = " error %d writing %s \n";
inline constexpr char msg_open[] = "   error %d opening %s\n\r";
inline constexpr char msg_not_found[] = "    Not Found \n\r";
inline constexpr char msg_read[] = "   error %d reading %s \n\r";
inline constexpr char msg_malformed[] = "  \n\r malformed keyfile %s";
// %s the file a new one cannot be made beside (the folder refuses it)
inline constexpr char msg_folder_refuses[] =
    "\n\r No new file can be made beside %s : it is left as it was ";
// %s the copies of the former pair (or of its one file) that a new pair replaced
inline constexpr char msg_kept_pair[] = "\n\r Former keys kept as %s and %s ";
inline constexpr char msg_kept_file[] = "\n\r Former key kept as %s ";
inline constexpr char msg_pin_prompt[] = "\n\r Enter PIN : ";
inline constexpr char msg_pin_again[] = "\n\r Enter PIN again : ";
inline constexpr char msg_pin_mismatch[] = "\n\r PINs differ ";

// Flushes the console, removes the temporary files of an unfinished key pair
// (the former pair stays as it was) and ends the process with `status`.
[[noreturn]] void morvet_exit(int status);

// ---------------------------------------------------------------------------
// Command line.

// The largest key the public-key engine carries (140-byte moduli), and the
// smallest the command line gives.
inline constexpr int keygen_max_bits = 1120;
inline constexpr int keygen_min_bits = 18;
// The comment fits one key record with room to spare; longer text is cut.
inline constexpr size_t keygen_comment_max = 119;

// What the command line asks for besides generating or showing keys.
enum class KeygenRequest { run, version };

struct KeygenOptions {
  char command = 0;      // 'G' or 'D' after a parse that reached it, else 0 or the bad letter
  std::string key_name;  // second argument upper-cased, a ".LUC"/".LUV" ending
                         // dropped; may hold a directory
  bool hide = false;
  bool typed_seed = false;  // at most one of typed_seed, timed_seed is on
  bool timed_seed = false;
  bool use_pin = false;
  int16_t key_bits = 512;  // at least keygen_min_bits after a parse
  std::string comment;     // as typed, at most keygen_comment_max characters
  // The last /k value, and whether it is anything but decimal digits alone
  // (the run refuses it with msg_key_size_not_a_number before any prompt).
  std::string key_size_text;
  bool key_size_not_a_number = false;
  KeygenRequest request = KeygenRequest::run;  // --version
};

// The options of this run.
extern KeygenOptions keygen_options;

// Resets keygen_options to the defaults, then fills them from argv[0..argc).
// False when the command line is unusable; the fields reached before the
// fault are set all the same (the display runs on them). "--help" and any
// other word beginning with "--" are unusable ("--version" sets request
// first); a lone "--" is dropped, and what follows it is never a parameter.
// A key name whose last component ends in ".LUC" or ".LUV" loses that ending.
bool parse_keygen_arguments(int argc, const char* const* argv);

// The usage screen, in the current window.
void show_usage();

// What a key of `bits` bits cannot do, as the end of "cannot ..." (a digest of
// 16 bytes must lie below n to be signed, a session key of 8 or of 24 to 32
// bytes below n to be carried), or nullptr when it can do everything.
const char* small_key_limits(int bits);

// foreground := attribute & 0x0F, background := attribute >> 4.
void set_colours(uint8_t attribute);

// The PC's border colour has no equivalent on a terminal: nothing is shown.
void set_border_colour(uint8_t colour);

// The whole program: start-up, dispatch, generation or display. Returns the
// exit status of a normal end; the failures end the process on the spot.
int morvet_run(int argc, const char* const* argv);

// ---------------------------------------------------------------------------
// Key files (their records: cryptolib/keys/keys.h).

// `name` + `extension` as a path of this system: for an existing file every
// component matched case-insensitively (resolve_existing_path), for a new one
// the directory part only (resolve_new_path).
std::string key_file_path(const std::string& name, const char* extension, bool existing);

// The first step of writing a pair: makes sure the private key file `path` can be
// created (it is not a folder nor a read-only file, and a file can be made
// in its folder) and remembers it; the former file stays as it is. Failure:
// msg_create_private, morvet_failed.
void open_private_key_file(const std::string& path);

// Then: the ten private records and the three public records
// (put_private_key_file, put_public_key_file) go to temporary files; only when both are complete do they
// replace the path of open_private_key_file (mode 0600) and `public_path`
// (the mode of the file replaced, else 0666 less the umask), the private
// one first. A former file of either name is first kept as NAME~ (mode
// 0600; msg_kept_pair or msg_kept_file says so). No SIGINT, SIGTERM, SIGHUP
// or SIGQUIT comes between these renames. Failures:
// msg_write, msg_read, msg_create_public, morvet_failed.
void write_key_files(const KeyPair* key, const std::string& public_path);

// ---------------------------------------------------------------------------
// PIN protection.

// The PIN text (at most pin_max_length characters) and its terminating zero;
// bytes 0-23 are the DES key material. Wiped as soon as the DES key is set
// from it.
extern uint8_t pin_buffer[pin_max_length + 1];

// Fills pin_buffer from the environment variable PIN when it exists (cut to
// 33 characters, byte for byte), else from the keyboard without echo, typed
// twice (msg_pin_prompt, msg_pin_again; on a difference msg_pin_mismatch and
// both again; a difference after the end of input: morvet_failed), Backspace
// or DEL taking back the last character; sets des_triple to (length > 8) and
// returns the length. A PIN that gives a weak DES key, an empty one included,
// ends the run here with the library's fatal exit and morvet_weak_pin.
int enter_keygen_pin();

// Enciphers p, q, d1-d4, pi, qi of `key` in place under the PIN
// (protect_private_key; weak key: the library's fatal exit with
// morvet_weak_pin), wipes the PIN and the DES state, and prints the
// protected p and q.
void protect_private_values(KeyPair* key);

// ---------------------------------------------------------------------------
// Seed entry.

// Fills `pool` from the typed seed, the keystroke timing or neither, as the
// options say, for the options' key size.
void enter_secret_seed(bnum* pool);

// ---------------------------------------------------------------------------
// Key display.

inline constexpr int show_hex = 0;
inline constexpr int show_hex_bits = 1;
inline constexpr int show_text = 2;

// Shows both files of keygen_options.key_name; ends with morvet_failed when
// the private key file cannot be opened or one of its numbers is damaged.
void show_keys();

// Reads and shows one record. Text mode: returns L, or 0/1 for a missing or
// empty comment. Number modes: a cut or empty record ends the program.
int show_record(const char* label, FILE* file, const char* name, int mode);
