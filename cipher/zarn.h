// Zarn's frame: the parsed command line, the global state that every flow
// shares for the whole run, the failure routines and the file helpers.
//
// Everything declared here lives for the whole process in fixed global
// storage. The start-up sets it up once (working buffer, registers, options);
// the one flow that runs uses it directly and returns; the end of the run
// wipes and releases it. Nothing here is reentrant.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/keys/keys.h"

// ---------------------------------------------------------------------------
// Names.
//
// A name taken from the command line (or from SENDER) is cut to its first
// `name_max` characters. The buffers that hold names are larger than that:
// a name grows when an extension is added, and a key found along PATH is
// replaced by its full path, which on this system may be long. Every helper
// below keeps what it writes within `name_capacity` bytes, terminator
// included.
inline constexpr int name_max = 66;
inline constexpr int name_capacity = 4096;
using NameBuffer = char[name_capacity];

// ---------------------------------------------------------------------------
// The parsed command line.

enum class Convert { none, contract, expand };

// What the command line asks for besides a flow: "--help" (or "-h") shows the
// usage screen, "--version" only the title line; both end with status 0.
enum class Request { run, help, version };

struct RunOptions {
  bool cipher = false;       // switch C
  bool sign = false;         // switch S
  bool armour = true;        // switch B turns it off: binary body, key, signature
  bool key_timing = true;    // switch T turns it off: session key from the random source
  bool wait_at_end = false;  // switch W
  Convert convert = Convert::none;  // X = expand, N = contract (N wins)
  char algorithm[4] = "LUC";        // "LUC", or "RSA" with switch R
  NameBuffer input_name = {};       // first name
  NameBuffer receiver = {};         // second name
  NameBuffer sender = {};           // third name, else SENDER, else empty
  Request request = Request::run;   // --help, -h, --version
};

// The run's options; the flows may modify the names in place.
extern RunOptions options;

// Parses argv[1..argc-1] into `options` (reset first, SENDER read). Prints
// "\n\r  Parameter(s) required " when there is no argument at all. Returns
// whether the command line is valid; the caller shows the usage screen when
// it is not. A switch argument begins with "-", or with "/" when it holds no
// other "/"; any other argument is a name. A lone "--" ends the switches
// (every later argument is a name); "--help" and "-h" set request to help,
// "--version" to version (the parse stops there, valid); any other argument
// beginning with "--" makes the command line invalid.
bool parse_command_line(int argc, char** argv);

// Prints the usage screen.
void show_usage();

// ---------------------------------------------------------------------------
// Global run state.

// The process exit status at a normal end: 0, or 2 when a signature fails to
// verify (set by the decipher flow).
extern int exit_status;

// The working buffer: io_buffer_size usable bytes (a multiple of 24, from 240
// to 62016), followed by io_buffer_spare bytes of room for the end marker and
// the zero fill that the sign/cipher flow appends to the last block.
inline constexpr int io_buffer_spare = 16;
inline constexpr int io_buffer_largest = 62016;
extern uint8_t* io_buffer;
extern uint16_t io_buffer_size;

// The eleven registers, allocated once for the run (codes 121 for p, 111-117
// for q, d1..d4, pi, qi of private_key, 118 modulus, 119 exponent, 120
// transfer). private_key holds the values of a loaded private key.
extern PrivateKey private_key;
extern bnum* modulus;   // n of the loaded private key, or of a public key
extern bnum* exponent;  // a public key's e; the digest number; a session key
extern bnum* transfer;  // the enciphered session key, later the signature

// The files the flow has open: a flow keeps what open_input and open_output
// return here. The end of the run closes whichever are not null; a flow that
// closes one itself sets it back to null.
extern FILE* input_file;
extern FILE* output_file;

// ---------------------------------------------------------------------------
// Start-up and end of run.

// The usable size of the working buffer for a free-memory figure: the smaller
// of 62028 and free_memory - 12240, rounded down to a multiple of 24. May be
// below 240 (or negative), which the start-up turns into fatal error 124.
long io_buffer_size_for(uint32_t free_memory);

// Sizes and allocates the working buffer from lib_free_memory(): fatal 124
// when it would be below 240 bytes, allocation with code 122.
void allocate_io_buffer();

// Allocates the eleven registers with their codes.
void allocate_registers();

// The title line, in colour 0x34, then colour 0x70.
void show_title();

// Refuses a processor class below 0x386: the processor message, then fatal
// error 103.
void check_processor(uint16_t type);

// Runs the flow that the options select.
void dispatch();

// The end of a run that returned normally: wipes the DES state and the private
// values, frees the registers and the working buffer, closes the flow's
// files, restores the timer, prints the last line, waits for a key when
// `wait_at_end` (Escape ends at once with status 0) and exits with
// exit_status. Never returns.
[[noreturn]] void end_of_run();

// ---------------------------------------------------------------------------
// Failure.

// Prints the message of the code's group (exit_codes.h), if any, then
// lib_fatal(code). Never returns.
[[noreturn]] void fatal_error(int code);

// Prints "\n\r error in file %s " with the name, then fatal_error(code).
[[noreturn]] void error_in_file(int code, const char* name);

// Prints "\n\r  Cannot open %s  errno  %d " with the name and the current
// errno (that of the failed open), then "  Not Found  " when that number is
// 2, then fatal_error(code).
[[noreturn]] void report_open_failure(const char* name, int code);

// ---------------------------------------------------------------------------
// File helpers.
//
// A name splits into directory (up to and including the last "/"), base name
// and extension (from the last "." of the part after the directory, dot
// included). There are no drive letters.

// Rebuilds `name` in place from its directory and base name with `ext`
// (given with its dot, such as ".LUC") as the extension; a name without an
// extension gets one. A result that would not fit the buffer is cut.
void replace_extension(NameBuffer& name, const char* ext);

// Replaces `name` in place by its base name alone (no directory, no extension).
void base_name(NameBuffer& name);

// Gives `name` the extension `ext` when its last component has none: a dot in
// a directory name ("./msg", "../keys/alice") does not count.
void add_extension(NameBuffer& name, const char* ext);

// Records a name as typed on the command line (before upper-casing), so
// that among files whose names differ only in case the one spelt as typed
// is opened.
void remember_typed_name(const char* typed);
void forget_typed_names();

// Whether the file can be found: a file of that name (matched case-
// insensitively, see resolve_existing_path; when several files of its
// directory match, the one spelt as typed, else as the name stands, else in
// upper case, else fatal 213 after "\n\r  %s matches more than one file "
// and the candidates) is found and `name` is left as it is; otherwise a name without a directory part is looked for along PATH
// (elements separated by ":", each candidate element + "/" + base name and
// extension, an empty element meaning the root directory), and `name` is
// replaced by the first candidate that exists. An element whose candidate
// would not fit the buffer ends the run with fatal error 107. The environment
// is left unchanged.
bool find_on_path(NameBuffer& name);

// Finds the file with find_on_path and opens it for reading in binary mode;
// `size` receives its size in bytes (the low 32 bits). Failure (a directory
// fails with EISDIR): report_open_failure(name, code).
FILE* open_input(NameBuffer& name, int code, uint32_t& size);

// Opens the output `name` for writing in binary mode: a new temporary in
// the directory of the name (resolved case-insensitively), which replaces
// the name only at close_output_file (safe_output_open, machine.h); until
// then an existing file of that name stays as it was, and every failed or
// interrupted run removes the temporary. It refuses (as a failure with
// EEXIST) to replace the file that input_file has open. Failure (after a
// line saying so when the directory takes no new file beside a writable
// former output): report_open_failure(name, code).
FILE* open_output(const char* name, int code);

// Closes output_file (if open), puts it in place under its name and sets it
// to null: the step at which a run's output appears. When what it held
// cannot be written out (a full disk) or renamed, the run ends as a failure
// of the last open_output: report_open_failure with its name and code and
// the errno; the former file is left as it was. With `run_ends` nothing but
// the end of the run follows, and the rename is its commit
// (safe_output_commit): a signal that comes from the rename on no longer
// ends the run, which exits with its status.
void close_output_file(bool run_ends);
