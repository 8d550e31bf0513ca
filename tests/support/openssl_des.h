// DES in cipher block chaining from a zero chain, by OpenSSL's legacy
// routines: the oracle for what the PIN cipher of the key files does with a
// single-DES key.
#pragma once

#include <openssl/des.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace support {

inline std::vector<uint8_t> openssl_des_cbc(const char* key8, const std::vector<uint8_t>& plain,
                                            bool encipher) {
  DES_cblock key;
  std::memcpy(key, key8, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&key, &ks);
  DES_cblock iv = {0};
  std::vector<uint8_t> out(plain.size());
  DES_ncbc_encrypt(plain.data(), out.data(), static_cast<long>(plain.size()), &ks, &iv,
                   encipher ? DES_ENCRYPT : DES_DECRYPT);
  return out;
}

}  // namespace support
