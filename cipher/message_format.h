// The message file format (.ZAR) and its primitives, shared with the
// expanded public key file (.LUX).
//
// Lines are text ending in one line feed; a writer writes at most 65
// characters, a reader takes at most 66 characters of a line including its
// line feed. A carriage return just before a line feed (mail systems add one)
// is dropped and not counted, so such files read exactly like the files as written.
//
// The 3-to-4 encoding: bytes b0 b1 b2 form v = b0 + 256 b1 + 65536 b2, which
// becomes the alphabet entries of bits 0-5, 6-11, 12-17 and 18-23 of v, in
// that order ("abc" is "6jRy"). An armoured line carries at most 48 bytes
// (64 characters); a line of a number record begins with one space.
//
// Number records: armoured, the value bytes least significant first, filled
// with zero bytes to a multiple of 3, as lines beginning with a space, ending
// at the first line that does not begin with one; binary, a length byte L
// (1..255) and L value bytes.
//
// The reader's line state lives here: `line_buffer` holds the line last read
// and `line_length` its length, or `line_at_end` when the file had ended.
// Characters outside the alphabet make an armoured line invalid (fatal 93 in
// a number record, 96 in the body, through the callers' codes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/message_stream.h"
#include "cryptolib/bignum/bignum.h"

inline constexpr char armour_alphabet[] =
    "abcdefghijklmnopqrstuvwxyz&0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ%";

inline constexpr int line_max_read = 66;        // characters, line feed included
inline constexpr int armour_line_bytes = 48;    // bytes per armoured line
inline constexpr int armour_line_limit = 67;    // characters, once extended to 4k
inline constexpr int number_record_limit = 135; // armoured collection stops past it
inline constexpr int line_at_end = -1;          // line_length at the end of the file

// The streams of the running flow: the file read (message or .LUX) and the
// file written (message, .ZAD, .LUX or .LUC).
extern InputStream message_in;
extern OutputStream message_out;

// Whether write_encoded and read_number_lines use the armoured form.
extern bool format_armoured;

extern char line_buffer[line_max_read + 2];
extern int line_length;
// Set by read_number_lines: true when the record ended at its byte limit,
// so that line_buffer holds the record's own last line rather than the next
// line to interpret.
extern bool number_record_full;

// ---------------------------------------------------------------------------
// Encoding.

// Four characters for the three bytes at `in`.
void encode_group(const uint8_t* in, char* out);

// Three bytes for the four characters at `in`; false (and `out` unspecified)
// when a character is outside the alphabet.
bool decode_group(const char* in, uint8_t* out);

// Decodes `count` characters, extended with alphabet entry 0 ("a") to a
// multiple of 4, into 3 bytes per group; returns the byte count, or -1 when
// a character is outside the alphabet. `out` has room for count/4*3 + 3.
int decode_chars(const char* in, int count, uint8_t* out);

// ---------------------------------------------------------------------------
// Lines and records.

// Writes text and a line feed to message_out.
void write_line(const char* text);

// Reads the next line of message_in into line_buffer (terminated) and sets
// and returns line_length: the characters up to the line feed, at most 66
// read with the line feed, the last one read dropped. At the end of the file
// with nothing read it returns line_at_end (and keeps returning it); a last
// line without a line feed is returned whole.
int read_line();

// Armoured: fills bytes[count..] with zeros to a multiple of 3 (the buffer
// has room for 2 more) and writes lines of up to 48 bytes, each led by a
// space when lead is 1; count 0 writes one line (" " or empty).
// Binary: with lead 1 a length byte (count <= 255) and the bytes, with lead
// 0 the bytes only.
void write_encoded(uint8_t* bytes, size_t count, int lead);

// Reads one number record of message_in into x (the flows report a record
// cut off by the end of the file):
//   armoured: lines whose lead (space or not) matches `lead`, each decoded
//   and appended; the first line that does not match stays in line_buffer
//   as the next line to interpret. A line whose characters after the lead,
//   extended to a multiple of 4, exceed 67, or that holds a character outside
//   the alphabet, is fatal 93. At
//   most 135 bytes are collected (the line that passes 135 ends the record,
//   and number_record_full tells the caller to read the next line itself).
//   The result is normalised. Returns the count of lines taken.
//   binary: read_number(x, &message_in, name); returns 1.
int read_number_lines(bnum* x, int lead, const char* name);

// Reads a binary number record from `in` (take_key_record,
// cryptolib/keys/keys.h): no length byte is error_in_file with
// err_key_length_unread, a length of 0 err_key_length_zero, fewer value bytes
// than it says err_key_value_short.
void read_number(bnum* x, InputStream* in, const char* name);

// Encodes `count` bytes (a multiple of 3) as body lines of 48 bytes into
// message_out; the fast path of write_encoded for the body.
void write_armoured_body(const uint8_t* bytes, size_t count);
