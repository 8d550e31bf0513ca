#include "cipher/sign_cipher.h"

#include <cstring>
#include <string>

#include "cipher/exit_codes.h"
#include "cipher/flow_common.h"
#include "cipher/flows.h"
#include "cipher/keys.h"
#include "cipher/message_format.h"
#include "cipher/session_key.h"
#include "cipher/threads.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"
#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/md5.h"

static md5_context digest;
static bnum session_key;

uint64_t message_body_length(uint64_t size, uint8_t last_byte) {
  uint64_t body = (size + 7) / 8 * 8;
  if (size > 0 && size % 8 == 0 && last_byte == 0) body += 8;
  return body;
}

static void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Draws the session key, sets DES from it and writes it enciphered for the
// receiver (whose key is in exponent and modulus).
static void write_session_key() {
  enter_session_key(&session_key);
  int length = session_key.b[0];
  des_set_key(session_key.b + 1, length > 8, err_weak_des_key);
  std::memset(des_iv, 0, sizeof des_iv);
  if (length >= 24) std::memcpy(des_iv, session_key.b + 25, sizeof des_iv);
  if (modulus->b[0] <= length) {
    secure_wipe(&session_key, sizeof session_key);
    fatal_error(err_session_key_too_long);
  }
  public_key_op(transfer, &session_key, exponent, modulus);
  secure_wipe(&session_key, sizeof session_key);
  bn_zero(&session_key);
  write_encoded(transfer->b + 1, transfer->b[0], 1);
}

// The body, block by block; returns the end flag ('z' or 0).
static char write_body(uint64_t size, uint64_t length_field_at) {
  std::memcpy(des_chain, des_iv, sizeof des_chain);
  con_puts("\n\r Bytes read : ");
  int x = con_where_x();
  int y = con_where_y();
  con_clear_eol();
  con_goto(50, y);
  con_puts(des_triple ? "triple DES" : "single DES");
  uint32_t start = timer_read();

  uint64_t total = 0;
  char end_flag = 0;
  int before_block = -1;  // the last byte of the previous block
  auto read = [&](uint8_t* buf) {
    PlainBlock b;
    b.count = in_read(&message_in, buf, io_buffer_size);
    total += b.count;
    con_goto(x, y);
    con_printf("%llu  ", static_cast<unsigned long long>(total));
    // The last block: the file's size is reached, or the file ends sooner
    // (an input that is not a regular file, or one that shrank meanwhile).
    b.last = total >= size || in_peek(&message_in) < 0;
    return b;
  };
  // End marker on the last block, then zero fill to whole 8-byte groups.
  auto close = [&](uint8_t* buf, const PlainBlock& b) {
    size_t n = b.count;
    if (b.last) {
      int before_last = n >= 2 ? buf[n - 2] : before_block;
      if (buf[n - 1] == 0) {
        buf[n++] = 'z';
      } else if (buf[n - 1] == 'z' && before_last == 0) {
        end_flag = 'z';
      }
    }
    before_block = buf[b.count - 1];
    while (n % 8 != 0) buf[n++] = 0;
    return n;
  };
  auto write = [&](uint8_t* buf, size_t n, const PlainBlock& b) {
    if (options.armour) {
      while (n % 3 != 0) buf[n++] = 0;
      write_armoured_body(buf, n);
    } else {
      out_write(&message_out, buf, n);
    }
    if (b.last && !options.armour && b.count % 8 == 0 && n > b.count) {
      uint8_t field[4];
      put_u32(field, static_cast<uint32_t>(message_body_length(size, 0)));
      out_rewrite(&message_out, length_field_at, field, 4, err_write_body_length);
    }
  };

  // A body that fits one buffer has nothing to overlap: the serial pass
  // gives the same bytes without starting the lanes' threads.
  if (size > io_buffer_size && zarn_thread_count() > 1) {
    encipher_body_pipelined(read, close, write, options.sign ? &digest : nullptr, options.cipher);
  } else {
    for (bool last = false; !last;) {
      PlainBlock b = read(io_buffer);
      last = b.last;
      if (b.count == 0) break;
      if (options.sign) md5_update(&digest, io_buffer, static_cast<uint16_t>(b.count));
      size_t n = close(io_buffer, b);
      if (options.cipher) des_encipher_buffer(io_buffer, static_cast<uint16_t>(n));
      write(io_buffer, n, b);
    }
  }
  uint32_t ms = timer_elapsed_ms(start, timer_read());
  con_goto(61, con_where_y());
  con_printf("%lu msec", static_cast<unsigned long>(ms));
  return end_flag;
}

// Signs the digest with the sender's private key (restoring its n) and
// writes the signature record, enciphered when the body is.
static void write_signature() {
  write_line((std::string("MIC-Info: MD5,") + options.algorithm).c_str());
  md5_final(&digest);
  bn_set_u16(exponent, 0);
  exponent->b[0] = 16;
  std::memcpy(exponent->b + 1, digest.digest, 16);
  bn_normalize(exponent);
  const PrivateKey& k = private_key;
  bn_mul(modulus, k.p, k.q);
  con_puts("\n\r Signing..\r");
  if (options.algorithm[0] == 'L') {
    luc_private(transfer, exponent, k.p, k.q, k.pi, k.qi, modulus, k.d1, k.d2, k.d3, k.d4);
  } else {
    rsa_private(transfer, exponent, k.d1, k.p, k.q, modulus, k.qi);
  }
  std::memcpy(des_chain, des_iv, sizeof des_chain);
  uint16_t count = transfer->b[0];
  round_up_length(count, 8);
  if (options.cipher) des_encipher_buffer(transfer->b + 1, count);
  write_encoded(transfer->b + 1, count, 1);
}

// The input's name as it was opened, for the messages of its stream.
static NameBuffer plain_name;

void sign_and_cipher() {
  uint64_t size = open_flow_input(options.input_name, err_open_plain_in);
  std::memcpy(plain_name, options.input_name, sizeof plain_name);
  message_in.name = plain_name;
  con_printf("\n\r Cipher %s \n", options.input_name);
  con_clear_eol();
  if (!options.armour && size > binary_input_max) {
    con_printf(size == input_size_unknown
                   ? "\n\r  %s is not a regular file: its size is needed for the binary form "
                   : "\n\r  %s is too large for the binary form; use the armoured form ",
               options.input_name);
    fatal_error(err_write_body_length);
  }
  // The length field announces the size seen at open: the body is exactly
  // that many bytes of the file, however it changes meanwhile.
  if (!options.armour) in_limit(&message_in, size, err_input_changed);

  // Both keys are loaded and checked before the message file is created, so
  // that a key that cannot work leaves no message behind.
  if (options.sign) {
    load_private_key(options.sender);
    refuse_short_signing_key(options.sender);
  }
  if (options.cipher) load_public_key(options.receiver, exponent, modulus);

  base_name(options.input_name);
  replace_extension(options.input_name, ".ZAR");
  open_flow_output(options.input_name, err_create_message, identity_of(fileno(input_file)));
  write_line("-----BEGIN Zarn MESSAGE-----");

  std::string proc = "Proc-Type: 3.3";
  if (options.sign) proc += ",SIGNED";
  if (options.armour) proc += ",EXPANDED";
  if (options.cipher) proc += ",ENCRYPTED";
  write_line(proc.c_str());
  format_armoured = options.armour;

  if (options.cipher) {
    write_line((std::string("Key-Info: ") + options.algorithm).c_str());
    write_session_key();
  }

  base_name(options.sender);
  write_line((std::string("Originator-ID: ") + options.sender).c_str());
  std::string recipient = "Recipient-ID: ";
  if (options.cipher) {
    base_name(options.receiver);
    recipient += options.receiver;
  }
  write_line(recipient.c_str());
  write_line("");

  uint64_t length_field_at = 0;
  if (!options.armour) {
    out_flush(&message_out);
    length_field_at = out_tell(&message_out);
    uint8_t field[4];
    put_u32(field, static_cast<uint32_t>((size + 7) / 8 * 8));
    message_out.code = err_write_body_length;
    out_write(&message_out, field, 4);
    out_flush(&message_out);
    message_out.code = err_create_message;
  }
  if (options.sign) md5_init(&digest);

  char end_flag = write_body(size, length_field_at);
  write_line(end_flag ? " z" : " ");
  if (options.sign) write_signature();
  write_line("-----END Zarn MESSAGE-----");
  finish_flow_output();
}
