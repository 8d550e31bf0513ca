// The 3-to-4 decoder and read_number_lines on fuzzed text.
//
// Byte 0 of the input chooses the form (bit 0: armoured) and the lead of the
// records (bit 1: lines led by a space); the rest is the file read. Besides
// ending by a documented status, the decoder must be the exact inverse of
// the encoder on the alphabet and refuse everything else, and every record
// read must leave its register in the form the arithmetic relies on.
#include <cstdio>
#include <cstring>

#include "cipher/exit_codes.h"
#include "cipher/message_format.h"
#include "cipher/zarn.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

bool in_alphabet(char c) { return c != '\0' && std::strchr(armour_alphabet, c) != nullptr; }

void check_decoder(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at + 4 <= size; at += 4) {
    bool valid = true;
    for (int i = 0; i < 4; ++i) valid = valid && in_alphabet(text[at + i]);
    uint8_t bytes[3];
    if (decode_group(text + at, bytes) != valid) fuzz_fail("decode_group validity differs at", static_cast<int>(at));
    if (!valid) continue;
    char again[4];
    encode_group(bytes, again);
    if (std::memcmp(again, text + at, 4) != 0) fuzz_fail("encode_group(decode_group(x)) != x at", static_cast<int>(at));
  }
  // Whole lines as the readers hand them over: up to 67 characters.
  for (size_t at = 0; at < size; at += 67) {
    int count = static_cast<int>(size - at < 67 ? size - at : 67);
    bool valid = true;
    for (int i = 0; i < count; ++i) valid = valid && in_alphabet(text[at + i]);
    uint8_t out[67 / 4 * 3 + 3 + 3];
    int got = decode_chars(text + at, count, out);
    int expected = valid ? (count + 3) / 4 * 3 : -1;
    if (got != expected) fuzz_fail("decode_chars returned", got);
  }
}

// A register as the arithmetic expects it after a read: a length of 1 to
// 255 and zero bytes above the value; an armoured record also normalised
// and no longer than the 135 bytes plus the one line that passes them.
void check_register(const bnum* x, bool armoured) {
  int length = x->b[0];
  if (length == 0) fuzz_fail("record read with length", 0);
  for (int i = length + 1; i < 255; ++i)
    if (x->b[i] != 0) fuzz_fail("non-zero byte above the value at", i);
  if (!armoured) return;
  if (length > 1 && x->b[length] == 0) fuzz_fail("armoured record not normalised, length", length);
  if (length > number_record_limit + armour_line_bytes) fuzz_fail("armoured record too long", length);
}

// The lead of this input's records.
int record_lead = 0;

void read_records() {
  const bool armoured = format_armoured;
  const int lead = record_lead;
  for (int record = 0; record < 16; ++record) {
    int lines = read_number_lines(transfer, lead, "N.TXT");
    check_register(transfer, armoured);
    if (armoured) {
      if (line_length == line_at_end) return;
      // The line that ended the record is the next to interpret: step over
      // it, as a reader that expects another record would.
      if (lines == 0 && read_line() == line_at_end) return;
    } else if (in_peek(&message_in) < 0) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  zarn_fuzz_reset();
  if (size == 0) return 0;
  const bool armoured = (data[0] & 1) != 0;
  record_lead = (data[0] >> 1) & 1;
  check_decoder(data + 1, size - 1);
  fuzz_write_file("N.TXT", data + 1, size - 1);
  input_file = std::fopen("N.TXT", "rb");
  if (input_file == nullptr) fuzz_fail("cannot open N.TXT", 0);
  in_attach(&message_in, fileno(input_file), "N.TXT", err_open_message_in);
  format_armoured = armoured;
  zarn_fuzz_run(read_records);
  zarn_fuzz_reset();
  return 0;
}
