#pragma once
// AES-128-CBC with PKCS #7 padding over the TLS library. LAN discovery seals
// its datagrams with it, the key derived from a shared text by PBKDF2; the
// caller carries the IV.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

struct evp_cipher_st;

namespace base {

// 0 null cipher, 1 RC4, 2 RC4-40, 3 RC4-HMAC-MD5, 4 AES-128-ECB,
// 5 AES-128-CBC, 6 AES-128-CFB1, 7 AES-128-CFB8; null for any other kind.
const evp_cipher_st* cipher_by_kind(uint32_t kind);

class aes_cipher_t {
 public:
  static constexpr uint32_t key_size = 16;
  static constexpr uint32_t iv_size = 16;

  aes_cipher_t();

  // `out` receives the result only on success. Key and IV must be 16 bytes
  // each; other sizes fail. Ciphertext is 16 * (n / 16 + 1) bytes for n bytes
  // of plaintext; decryption fails when the padding does not check out.
  bool encrypt(const auto_blob_t& key, const auto_blob_t& iv, const auto_blob_t& plaintext,
               auto_blob_t& out);
  bool decrypt(const auto_blob_t& key, const auto_blob_t& iv, const auto_blob_t& ciphertext,
               auto_blob_t& out);
  // The key is PBKDF2-HMAC-SHA-256 of the password's bytes (16 bytes, no
  // salt, 1000 iterations); it is wiped after use.
  bool encrypt_with_password(const string_t& password, const auto_blob_t& iv,
                             const auto_blob_t& plaintext, auto_blob_t& out);
  bool decrypt_with_password(const string_t& password, const auto_blob_t& iv,
                             const auto_blob_t& ciphertext, auto_blob_t& out);
  // 16 fresh random bytes; a result without storage when the generator fails
  // (which encrypt then refuses).
  auto_blob_t random_iv();

  uint32_t block_size() const { return block_size_; }

 private:
  bool run(bool encrypting, const auto_blob_t& key, const auto_blob_t& iv, const auto_blob_t& input,
           auto_blob_t& out);

  const evp_cipher_st* cipher_;
  uint32_t block_size_;
  logger_t logger_;
};

}  // namespace base
