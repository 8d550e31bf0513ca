// The sign/cipher flow, then the decipher/verify flow, with fuzzed keys, so
// that the private and public operations (not only the loader) meet every
// key the loader lets through: any split of n's bytes between p and q, any
// d1..d4, pi, qi and e within its limits.
//
// Byte 0 of the input: bit 0 RSA instead of LUC, bit 1 the binary form,
// bit 2 also encipher (for the key's own public half). Then the records p,
// q, d1, d2, d3, d4, pi, qi and e, each a length byte and that many bytes (a
// record cut short is cut short in the key file too). The harness completes
// them into a pair K.LUV / K.LUC as the key generator would: ns from p * q,
// the .LUC holding e and n = p * q. A run must end with a documented status;
// a signature made without enciphering lies below n; and a message that
// deciphers and verifies gives back the signed text.
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/flows.h"
#include "cipher/zarn.h"
#include "cryptolib/pubkey/pubkey.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/zarn_harness.h"

namespace {

const char plain_text[] = "Signed with a fuzzed key.\n";

uint8_t mode = 0;

// The value of a record as the loader would hold it, or zero when it would
// not read it.
bnum value_of(const std::string& record) {
  bnum x{};
  x.b[0] = 1;
  if (record.empty() || static_cast<uint8_t>(record[0]) == 0) return x;
  size_t length = static_cast<uint8_t>(record[0]);
  if (record.size() < length + 1) return x;
  x.b[0] = static_cast<uint8_t>(length);
  std::memcpy(x.b + 1, record.data() + 1, length);
  bn_normalize(&x);
  return x;
}

void set_options() {
  std::strcpy(options.input_name, "M.TXT");
  std::strcpy(options.sender, "K");
  std::strcpy(options.receiver, "K");
  options.sign = true;
  options.cipher = (mode & 4) != 0;
  options.armour = (mode & 2) == 0;
  options.key_timing = false;
  if (mode & 1) std::strcpy(options.algorithm, "RSA");
}

void sign() {
  set_options();
  sign_and_cipher();
}

void decipher() {
  std::strcpy(options.input_name, "M");
  decipher_and_verify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarn_fuzz_setup();
  zarn_fuzz_reset();
  if (size == 0) return 0;
  mode = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // Nine records; what is left over is ignored.
  std::string records[9];
  size_t at = 0;
  for (std::string& r : records) {
    if (at >= rest.size()) break;
    size_t length = static_cast<uint8_t>(rest[at]);
    r = rest.substr(at, length + 1);
    at += r.size();
  }
  std::string luv, luc = records[8];
  for (int i = 0; i < 8; ++i) luv += records[i];
  const bnum p = value_of(records[0]);
  const bnum q = value_of(records[1]);
  bnum n{};
  n.b[0] = 1;
  if (p.b[0] + q.b[0] <= 250) bn_mul(&n, &p, &q);
  std::string ns(1, '\x05');
  ns.append(reinterpret_cast<const char*>(n.b + 1), 5);  // zero above n's length
  luv += ns + std::string(1, '\0');
  luc += std::string(reinterpret_cast<const char*>(n.b), n.b[0] + 1u) + std::string(1, '\0');
  fuzz_write_file("K.LUV", luv);
  fuzz_write_file("K.LUC", luc);
  fuzz_write_file("M.TXT", plain_text);
  std::remove("M.ZAR");
  std::remove("M.ZAD");
  zarn_fuzz_set_pin("7316");

  int status = zarn_fuzz_run(sign);
  if (status == 0 && !options.cipher) {
    bn_mul(modulus, private_key.p, private_key.q);
    if (bn_cmp(transfer, modulus) >= 0) fuzz_fail("signature not below n, length", transfer->b[0]);
  }
  zarn_fuzz_reset();
  if (status == 0) {
    status = zarn_fuzz_run(decipher);
    zarn_fuzz_reset();
    if (status == 0 && fuzz_read_file("M.ZAD") != plain_text) fuzz_fail("verified text differs", 0);
  }
  zarn_fuzz_set_pin(nullptr);
  return 0;
}
