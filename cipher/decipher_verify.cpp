#include "cipher/decipher_verify.h"

#include <cstring>
#include <memory>

#include "cipher/exit_codes.h"
#include "cipher/flow_common.h"
#include "cipher/flows.h"
#include "cipher/keys.h"
#include "cipher/message_format.h"
#include "cipher/threads.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/md5.h"

static md5_context digest;
static bool message_signed = false;
// The message file's name, for the messages of its number records.
static NameBuffer message_name;

// ---------------------------------------------------------------------------
// Fill removal.

void FillRemover::put(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  emit(bytes, count);
  emitted += count;
}

void FillRemover::emit_zeros(uint64_t count) {
  static const uint8_t zeros[4096] = {};
  while (count > 0) {
    size_t take = count < sizeof zeros ? static_cast<size_t>(count) : sizeof zeros;
    put(zeros, take);
    count -= take;
  }
}

void FillRemover::feed(const uint8_t* bytes, size_t count) {
  size_t m = count;  // length without the trailing zero run
  while (m > 0 && bytes[m - 1] == 0) --m;
  if (m == 0) {
    zero_run += count;
    return;
  }
  // The held bytes and the new ones up to the zero run form one stretch;
  // all but its last two bytes are final now.
  if (m >= 2) {
    put(before, static_cast<size_t>(before_count));
    emit_zeros(zero_run);
    put(bytes, m - 2);
    before[0] = bytes[m - 2];
    before[1] = bytes[m - 1];
  } else {
    // One new byte: the byte ahead of it is the last held one.
    uint8_t ahead;
    bool have_ahead = true;
    if (zero_run > 0) {
      put(before, static_cast<size_t>(before_count));
      emit_zeros(zero_run - 1);
      ahead = 0;
    } else if (before_count > 0) {
      if (before_count == 2) put(before, 1);
      ahead = before[before_count - 1];
    } else {
      have_ahead = false;
      ahead = 0;
    }
    if (have_ahead) {
      before[0] = ahead;
      before[1] = bytes[0];
      before_count = 2;
    } else {
      before[0] = bytes[0];
      before_count = 1;
    }
    zero_run = count - m;
    return;
  }
  before_count = 2;
  zero_run = count - m;
}

void FillRemover::finish(char end_flag) {
  if (before_count == 0) {
    // All zero: the body's first byte stays.
    if (zero_run > 0) emit_zeros(1);
  } else if (before_count == 2 && before[1] == 'z' && before[0] == 0 && end_flag != 'z') {
    put(before, 1);
  } else {
    put(before, static_cast<size_t>(before_count));
  }
  before_count = 0;
  zero_run = 0;
}

// ---------------------------------------------------------------------------
// The flow.

// The digest's own thread while a threaded body pass runs, else null.
static DigestLane* digest_lane = nullptr;

static void write_plain(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    uint16_t take = count > 0xFFF0 ? 0xFFF0 : static_cast<uint16_t>(count);
    if (message_signed) {
      if (digest_lane != nullptr) digest_lane->add(bytes, take);
      else md5_update(&digest, bytes, take);
    }
    out_write(&message_out, bytes, take);
    bytes += take;
    count -= take;
  }
}

void decipher_signature(bnum* x) {
  // No signature of a key the engine carries comes near 248 bytes; a longer
  // record is cut there so that whole blocks stay inside the register.
  uint16_t count = x->b[0] > 248 ? 248 : x->b[0];
  round_up_length(count, 8);
  std::memcpy(des_chain, des_iv, sizeof des_chain);
  des_decipher_buffer(x->b + 1, count);
  x->b[0] = static_cast<uint8_t>(count);
  bn_normalize(x);
}

// Whether `line` contains `what`.
static bool has(const char* line, const char* what) { return std::strstr(line, what) != nullptr; }

// The algorithm named in line_buffer, or fatal 92.
static void take_algorithm() {
  if (line_length != line_at_end && has(line_buffer, "LUC")) {
    std::strcpy(options.algorithm, "LUC");
  } else if (line_length != line_at_end && has(line_buffer, "RSA")) {
    std::strcpy(options.algorithm, "RSA");
  } else {
    fatal_error(err_unknown_algorithm);
  }
}

// The name after "ID: " in line_buffer into `name`, or fatal 98. Writers put
// base names there; a directory part is dropped, so that a message can name
// a key only as the key search would find it for a typed name.
static void take_id(NameBuffer& name) {
  const char* id = line_length == line_at_end ? nullptr : std::strstr(line_buffer, "ID:");
  if (id == nullptr) fatal_error(err_no_id);
  const char* text = id + 4 <= line_buffer + line_length ? id + 4 : line_buffer + line_length;
  if (const char* slash = std::strrchr(text, '/')) text = slash + 1;
  size_t length = std::strlen(text);
  if (length > name_max + 1) length = name_max + 1;
  std::memcpy(name, text, length);
  name[length] = '\0';
}

// Reads the header up to the empty line; leaves the message's properties in
// options (sign, armour, cipher, algorithm, sender, receiver).
static void read_header() {
  bool begun = false;
  for (int i = 0; i < 25 && !begun; ++i) {
    if (read_line() == line_at_end) break;
    begun = has(line_buffer, "-----BEGIN");
  }
  if (!begun) fatal_error(err_no_begin_line);
  if (read_line() == line_at_end || !has(line_buffer, "Proc-Type")) fatal_error(err_no_proc_type);
  options.sign = has(line_buffer, ",SIGNED");
  options.armour = has(line_buffer, ",EXPANDED");
  options.cipher = has(line_buffer, ",ENCRYPTED");
  message_signed = options.sign;
  format_armoured = options.armour;

  if (options.cipher) {
    read_line();
    take_algorithm();
    read_number_lines(transfer, 1, message_name);
    bn_normalize(transfer);
  }
  // An armoured session key record ends at the line after it, which is then
  // the originator line; a record that filled its byte limit (a receiver
  // modulus of more than 1080 bits) ended on its own last line instead.
  if (!(options.cipher && options.armour) || number_record_full) read_line();
  take_id(options.sender);
  read_line();
  take_id(options.receiver);
  if (options.cipher) load_private_key(options.receiver);
  if (read_line() != 0) fatal_error(err_no_empty_line);
}

// Recovers the session key from transfer with the receiver's private key
// and sets DES from it.
static void recover_session_key() {
  if (bn_cmp(transfer, modulus) >= 0) fatal_error(err_session_key_too_big);
  con_puts("\n\r Deciphering..\r");
  const PrivateKey& k = private_key;
  if (options.algorithm[0] == 'L') {
    luc_private(exponent, transfer, k.p, k.q, k.pi, k.qi, modulus, k.d1, k.d2, k.d3, k.d4);
  } else {
    rsa_private(exponent, transfer, k.d1, k.p, k.q, modulus, k.qi);
  }
  con_clear_eol();
  des_set_key(exponent->b + 1, exponent->b[0] > 8, err_weak_des_key);
  std::memcpy(des_iv, exponent->b + 25, sizeof des_iv);
  std::memcpy(des_chain, des_iv, sizeof des_chain);
  secure_wipe(exponent, sizeof *exponent);
  bn_zero(exponent);
  exponent->b[0] = 1;
}

// Gathers the next armoured block into buf after `count` bytes kept from
// the previous one; sets last and end_flag at the body end line.
static size_t gather_armoured(uint8_t* buf, size_t count, bool& last, char& end_flag, bool& lookahead) {
  for (;;) {
    if (!lookahead) read_line();
    lookahead = false;
    if (line_length == line_at_end) fatal_error(err_body_line_too_long);
    if (line_length > 0 && line_buffer[0] == ' ') {
      last = true;
      end_flag = line_length >= 2 ? line_buffer[1] : 0;
      return count;
    }
    if ((line_length + 3) / 4 * 4 > armour_line_limit) fatal_error(err_body_line_too_long);
    int got = decode_chars(line_buffer, line_length, buf + count);
    if (got < 0) fatal_error(err_body_line_too_long);
    count += static_cast<size_t>(got);
    if (io_buffer_size - count < static_cast<size_t>(armour_line_bytes)) {
      read_line();
      if (line_length > 0 && line_buffer[0] == ' ') {
        last = true;
        end_flag = line_length >= 2 ? line_buffer[1] : 0;
      } else {
        lookahead = true;
      }
      return count;
    }
  }
}

// message_size: the message file's size at open (input_size_unknown when
// it is not a regular file); it only chooses the serial or threaded pass.
static void read_body(uint64_t message_size) {
  uint32_t length_field = 0;
  if (!options.armour) {
    uint8_t field[4];
    if (in_read(&message_in, field, 4) != 4) fatal_error(err_read_body_length);
    length_field = field[0] | (uint32_t{field[1]} << 8) | (uint32_t{field[2]} << 16) |
                   (uint32_t{field[3]} << 24);
  }
  con_puts("\n\r Bytes read : ");
  int x = con_where_x();
  int y = con_where_y();
  con_clear_eol();

  uint64_t body_read = 0;
  bool lookahead = false;
  // The next block into buf behind `carry` bytes already there.
  auto gather = [&](uint8_t* buf, size_t carry) {
    BodyBlock b;
    if (options.armour) {
      b.count = gather_armoured(buf, carry, b.last, b.end_flag, lookahead);
      return b;
    }
    uint64_t want = length_field - body_read;
    if (want > io_buffer_size - carry) want = io_buffer_size - carry;
    size_t got = in_read(&message_in, buf + carry, static_cast<size_t>(want));
    if (got != want) fatal_error(err_body_line_too_long);
    body_read += got;
    b.count = carry + got;
    if (body_read == length_field) {
      b.last = true;
      if (read_line() == line_at_end) fatal_error(err_body_line_too_long);
      b.end_flag = line_length >= 2 ? line_buffer[1] : 0;
    }
    return b;
  };

  FillRemover fill(write_plain);
  auto take = [&](const uint8_t* bytes, size_t whole, const BodyBlock& b) {
    fill.feed(bytes, whole);
    if (b.last) fill.finish(b.end_flag);
    con_goto(x, y);
    con_printf("%llu  ", static_cast<unsigned long long>(fill.emitted));
  };

  int threads = zarn_thread_count();
  // A body that fits one buffer has nothing to spread: the serial pass gives
  // the same bytes without starting the lanes' threads. A message file no
  // larger than the buffer holds such a body in either form.
  const bool one_block =
      message_size <= io_buffer_size || (!options.armour && length_field <= io_buffer_size);
  if (threads > 1 && !one_block) {
    std::unique_ptr<DigestLane> lane;
    if (message_signed) lane = std::make_unique<DigestLane>(&digest);
    // Unset again however the pass ends (an error may unwind in the fuzz build).
    struct Unset {
      ~Unset() { digest_lane = nullptr; }
    } unset;
    digest_lane = lane.get();
    decipher_body_threaded(gather, take, options.cipher, threads);
    if (lane) lane->finish();
    out_flush(&message_out);
    return;
  }

  size_t carry = 0;  // bytes of an unfinished 8-byte group kept for the next block
  for (bool last = false; !last;) {
    BodyBlock b = gather(io_buffer, carry);
    last = b.last;
    if (b.count == 0) break;
    size_t whole = b.count / 8 * 8;
    if (options.cipher) des_decipher_buffer(io_buffer, static_cast<uint16_t>(whole));
    take(io_buffer, whole, b);
    if (!last) {
      carry = b.count - whole;
      std::memmove(io_buffer, io_buffer + whole, carry);
    }
  }
  out_flush(&message_out);
}

static void verify_signature() {
  read_line();
  take_algorithm();
  md5_final(&digest);
  int lines = read_number_lines(transfer, 1, message_name);
  // A signature record ended by the end of the file rather than by a line of
  // its own may be cut short. With no line at all it is; otherwise it is when
  // it does not verify (a cut inside it), while a whole signature that only
  // lacks the end line after it still verifies.
  const bool ended_by_file = options.armour && !number_record_full && line_length == line_at_end;
  if (ended_by_file && lines == 0) fatal_error(err_number_line_too_long);
  if (options.cipher) {
    decipher_signature(transfer);
  } else {
    bn_normalize(transfer);
  }
  bnum* result = private_key.p;  // scratch: no private value is needed past this point
  secure_wipe(result, sizeof *result);
  result->b[0] = 1;
  if (bn_cmp(transfer, modulus) < 0) public_key_op(result, transfer, exponent, modulus);
  bn_set_u16(exponent, 0);
  exponent->b[0] = 16;
  std::memcpy(exponent->b + 1, digest.digest, 16);
  bn_normalize(exponent);
  if (bn_cmp(exponent, result) != 0 && ended_by_file) fatal_error(err_number_line_too_long);
  con_puts("\n\r Signature ");
  if (bn_cmp(exponent, result) != 0) {
    con_set_attr(0x34);
    con_puts(" NOT ");
    con_clear_eol();
    con_set_attr(0x70);
    exit_status = exit_invalid_or_unverified;
  }
  con_puts(" Verified ");
  con_clear_eol();
}

void decipher_and_verify() {
  add_extension(options.input_name, ".ZAR");
  con_printf("\n\r DeCipher %s ", options.input_name);
  con_clear_eol();
  const uint64_t message_size = open_flow_input(options.input_name, err_open_message_in);
  std::memcpy(message_name, options.input_name, sizeof message_name);
  message_in.name = message_name;
  FileIdentity input = identity_of(fileno(input_file));
  base_name(options.input_name);
  replace_extension(options.input_name, ".ZAD");
  open_flow_output(options.input_name, err_create_deciphered, input);

  read_header();
  if (options.cipher) recover_session_key();
  if (options.sign) {
    load_public_key(options.sender, exponent, modulus);
    md5_init(&digest);
  }
  read_body(message_size);
  // The whole body is deciphered: the output is complete and takes its
  // name now, whatever the signature part then shows. The signature part is
  // still to be read (from a pipe, perhaps), so a signal may end the run.
  close_output_file(false);
  if (options.sign) verify_signature();
  finish_flow_output();
}
