/*
 * Turns bytes into armoured text or raw binary and back, over the global streams message_in and
 * message_out. Writers encode groups of three bytes into lines; on the way back read_line leaves
 * one line in line_buffer, and read_number_lines decodes such lines into a number. format_armoured
 * picks the form for both directions, so it must be set before either is used. Because line_buffer
 * is shared, each read_line replaces the line before it.
 */
#include "cipher/message_format.h"

#include <cstring>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"

InputStream message_in;
OutputStream message_out;
bool format_armoured = true;
char line_buffer[line_max_read + 2];
int line_length = 0;

namespace {

// Alphabet index of every byte, 0xFF for bytes outside the alphabet.
struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = 0xFF;
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(armour_alphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable decode_table;

}  // namespace

void encode_group(const uint8_t* in, char* out) {
  // For "abc" v is 0x636261; its six-bit pieces from the low end are 33, 9, 54 and 24, giving
  // "6jRy".
  uint32_t v = in[0] | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16);
  out[0] = armour_alphabet[v & 63];
  out[1] = armour_alphabet[(v >> 6) & 63];
  out[2] = armour_alphabet[(v >> 12) & 63];
  out[3] = armour_alphabet[(v >> 18) & 63];
}

bool decode_group(const char* in, uint8_t* out) {
  uint32_t c0 = decode_table.value[static_cast<uint8_t>(in[0])];
  uint32_t c1 = decode_table.value[static_cast<uint8_t>(in[1])];
  uint32_t c2 = decode_table.value[static_cast<uint8_t>(in[2])];
  uint32_t c3 = decode_table.value[static_cast<uint8_t>(in[3])];
  // Valid indices stay below 64, so bit 7 of the combined value is set only if some character
  // mapped to 0xFF.
  if ((c0 | c1 | c2 | c3) & 0x80) return false;
  uint32_t v = c0 | (c1 << 6) | (c2 << 12) | (c3 << 18);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  return true;
}

int decode_chars(const char* in, int count, uint8_t* out) {
  int whole = count / 4;
  for (int g = 0; g < whole; ++g) {
    if (!decode_group(in + 4 * g, out + 3 * g)) return -1;
  }
  int rest = count % 4;
  if (rest == 0) return whole * 3;
  // Filling with entry 0 adds only zero bits. Five characters make one whole group and one filled
  // group, so 6 bytes are written and returned, though the fifth character carries just six bits.
  char last[4] = {armour_alphabet[0], armour_alphabet[0], armour_alphabet[0], armour_alphabet[0]};
  std::memcpy(last, in + 4 * whole, static_cast<size_t>(rest));
  if (!decode_group(last, out + 3 * whole)) return -1;
  return whole * 3 + 3;
}

void write_line(const char* text) {
  out_write(&message_out, text, std::strlen(text));
  out_putc(&message_out, '\n');
}

int read_line() {
  InputStream* in = &message_in;
  // Fast path: the whole line lies in the buffer.
  size_t avail = in->end - in->pos;
  if (avail > 0) {
    // The line feed must be among the first 66 characters; a longer line, or one that runs past
    // the buffered bytes, goes to the loop below. So does a line of 65 characters ending in CR LF,
    // where the loop skips the carriage return and still fits the line feed as the 66th.
    size_t window = avail < static_cast<size_t>(line_max_read) ? avail : line_max_read;
    const uint8_t* start = in->buf + in->pos;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', window));
    if (lf != nullptr) {
      size_t length = static_cast<size_t>(lf - start);
      in->pos += length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      std::memcpy(line_buffer, start, length);
      line_buffer[length] = '\0';
      return line_length = static_cast<int>(length);
    }
  }
  int taken = 0;  // characters read, the line feed included
  bool ended = false;
  while (taken < line_max_read) {
    int c = in_getc(in);
    if (c < 0) {
      if (taken == 0) {
        line_buffer[0] = '\0';
        return line_length = line_at_end;
      }
      // A last line without a line feed keeps all its characters.
      ended = true;
      break;
    }
    if (c == '\r' && in_peek(in) == '\n') continue;  // CR LF reads as LF
    line_buffer[taken++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // The last character taken is normally the line feed and is dropped. With 70 characters before
  // the line feed, the first call returns 65, the 66th is lost, and the next call returns the
  // remaining 4.
  int length = ended ? taken : taken - 1;
  line_buffer[length] = '\0';
  return line_length = length;
}

// Writes one armoured line of `count` (<= 48, a multiple of 3) bytes.
static void write_armoured_line(const uint8_t* bytes, size_t count, bool lead) {
  char text[1 + 64 + 1];
  size_t at = 0;
  if (lead) text[at++] = ' ';
  for (size_t i = 0; i < count; i += 3, at += 4) encode_group(bytes + i, text + at);
  text[at++] = '\n';
  out_write(&message_out, text, at);
}

void write_armoured_body(const uint8_t* bytes, size_t count) {
  // Whole lines straight into the stream's buffer where they fit.
  OutputStream* out = &message_out;
  while (count >= armour_line_bytes) {
    // A full line needs 65 free bytes, 64 characters and the line feed, because it is encoded in
    // place without a bounds check.
    if (stream_buffer_size - out->used < 65) out_flush(out);
    char* text = reinterpret_cast<char*>(out->buf + out->used);
    // Every 3 bytes become 4 characters, so byte offset 45 lands at character 60.
    for (int i = 0; i < armour_line_bytes; i += 3) encode_group(bytes + i, text + i / 3 * 4);
    text[64] = '\n';
    out->used += 65;
    bytes += armour_line_bytes;
    count -= armour_line_bytes;
  }
  if (count > 0) write_armoured_line(bytes, count, false);
}

void write_encoded(uint8_t* bytes, size_t count, int lead) {
  if (!format_armoured) {
    if (lead) out_putc(&message_out, static_cast<uint8_t>(count));
    out_write(&message_out, bytes, count);
    return;
  }
  while (count % 3 != 0) bytes[count++] = 0;
  if (count == 0) {
    write_line(lead ? " " : "");
    return;
  }
  if (!lead) {
    write_armoured_body(bytes, count);
    return;
  }
  // 50 bytes, filled to 51, give one line of 48 bytes and one of 3, each after its space.
  for (size_t at = 0; at < count; at += armour_line_bytes) {
    size_t take = count - at < armour_line_bytes ? count - at : armour_line_bytes;
    write_armoured_line(bytes + at, take, true);
  }
}

bool number_record_full = false;

int read_number_lines(bnum* x, int lead, const char* name) {
  number_record_full = false;
  if (!format_armoured) {
    read_number(x, &message_in, name);
    return 1;
  }
  std::memset(x->b, 0, sizeof x->b);
  int collected = 0;
  int lines = 0;
  for (;;) {
    read_line();
    bool spaced = line_length > 0 && line_buffer[0] == ' ';
    // The end of the file leaves spaced false, which would match lead 0, so it needs its own test.
    if (line_length == line_at_end || spaced != (lead == 1)) break;
    int chars = line_length - lead;
    // 64 characters pass; 65 round up to 68 and are refused. A line thus adds at most 48 bytes.
    if ((chars + 3) / 4 * 4 > armour_line_limit) fatal_error(err_number_line_too_long);
    int got = decode_chars(line_buffer + lead, chars, x->b + 1 + collected);
    if (got < 0) fatal_error(err_number_line_too_long);
    collected += got;
    ++lines;
    // The test follows the append, so a record may pass the limit by its last line: 96 bytes plus
    // 48 stops at 144. The total cannot exceed 135 + 48 = 183, which fits the length byte.
    if (collected > number_record_limit) {
      number_record_full = true;
      break;
    }
  }
  // Anything decoded beyond the collected count stays zero: decode_chars
  // writes whole groups only inside the count it returns.
  x->b[0] = static_cast<uint8_t>(collected == 0 ? 1 : collected);
  // The value is least significant byte first, so the zero filling lies at its top end, where
  // normalising removes it.
  bn_normalize(x);
  return lines;
}

void read_number(bnum* x, InputStream* in, const char* name) {
  // The error cases need no break, since error_in_file ends the run.
  switch (take_key_record(
      x, [in] { return in_getc(in); },
      [in](uint8_t* dst, size_t count) { return in_read(in, dst, count); })) {
    case RecordRead::ok: return;
    case RecordRead::ended: error_in_file(err_key_length_unread, name);
    case RecordRead::empty: error_in_file(err_key_length_zero, name);
    case RecordRead::cut: error_in_file(err_key_value_short, name);
  }
}
