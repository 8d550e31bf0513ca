// Key records: the forms of ns and of a comment, one record in and out, and
// the checks of a private key against its check value.
#include <cerrno>
#include <cstring>

#include "cryptolib/keys/keys.h"
#include "cryptolib/machine/machine.h"

// Writes key files as length-prefixed records, reads single records back, and judges a private key
// once its values are deciphered. The writers stop at the first short write and send private
// values as they stand, so any PIN enciphering has to come before. check_private_key rebuilds n
// from p and q and compares its low bytes with ns, which form_ns cut from the original n.
void wipe_private_key(const PrivateKey& key) {
  const auto values = private_values(key);
  for (bnum* value : values) secure_wipe(value, sizeof *value);
}

void form_ns(bnum* ns, const bnum* n) {
  std::memset(ns->b, 0, sizeof ns->b);
  ns->b[0] = ns_length;
  // An n of 3 bytes gives those 3 and two zeros, still with length 5.
  const int len = n->b[0] < ns_length ? n->b[0] : ns_length;
  std::memcpy(ns->b + 1, n->b + 1, static_cast<size_t>(len));
}

void form_comment_record(uint8_t record[256], const std::string& comment) {
  const size_t len = comment.size() < 255 ? comment.size() : 255;
  std::memset(record, 0, 256);
  record[0] = static_cast<uint8_t>(len);
  std::memcpy(record + 1, comment.data(), len);
}

bool put_key_record(const uint8_t* record, FILE* file) {
  // The length byte counts too: an empty comment is written as one zero byte.
  const size_t size = static_cast<size_t>(record[0]) + 1;
  return std::fwrite(record, 1, size, file) == size;
}

bool put_private_key_file(FILE* file, const PrivateKey& key, const bnum* n, const std::string& comment) {
  for (const bnum* value : private_values(key))
    if (!put_key_record(value->b, file)) return false;
  bnum ns;
  form_ns(&ns, n);
  uint8_t record[256];
  form_comment_record(record, comment);
  return put_key_record(ns.b, file) && put_key_record(record, file);
}

bool put_public_key_file(FILE* file, const bnum* e, const bnum* n, const std::string& comment) {
  uint8_t record[256];
  form_comment_record(record, comment);
  return put_key_record(e->b, file) && put_key_record(n->b, file) && put_key_record(record, file);
}

RecordRead get_key_record(bnum* value, FILE* file) {
  // Lets the caller tell a plain end of file from a read error.
  errno = 0;  // an end of file leaves errno 0
  return take_key_record(
      value, [file] { return std::fgetc(file); },
      [file](uint8_t* dst, size_t count) { return std::fread(dst, 1, count, file); });
}

PrivateKeyCheck check_private_key(const PrivateKey& key, const bnum* ns, bnum* n, int modulus_max) {
  // A product takes the sum of both lengths or one byte less, so with a limit of 128, 64 + 65
  // bytes may still fit; the length of n decides below.
  if (key.p->b[0] + key.q->b[0] > modulus_max + 1) return PrivateKeyCheck::failed;
  bn_mul(n, key.p, key.q);
  if (n->b[0] > modulus_max) return PrivateKeyCheck::failed;
  for (int i = 1; i <= ns->b[0]; ++i) {
    if (n->b[i] != ns->b[i]) return PrivateKeyCheck::failed;
  }
  // b[1] is the lowest byte, so it alone gives the parity.
  if (!bn_is_odd(key.p->b[1]) || !bn_is_odd(key.q->b[1])) return PrivateKeyCheck::even_prime;
  for (const bnum* d : {key.d1, key.d2, key.d3, key.d4}) {
    if (d->b[0] > n->b[0]) return PrivateKeyCheck::failed;
  }
  if (key.pi->b[0] > key.p->b[0] || key.qi->b[0] > key.q->b[0]) return PrivateKeyCheck::failed;
  return PrivateKeyCheck::sound;
}
