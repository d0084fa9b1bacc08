#pragma once
// Message digests over the TLS library, in the program's own value types.
// Library failures are not thrown: a result without storage tells of them.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"

struct evp_md_ctx_st;

namespace base {

// One-shot digests of the digest size (16, 20, 32 and 64 bytes).
auto_blob_t md5(const void* data, uint32_t size);
auto_blob_t md5(const auto_blob_t& data);
auto_blob_t sha1(const void* data, uint32_t size);
auto_blob_t sha1(const auto_blob_t& data);
auto_blob_t sha256(const void* data, uint32_t size);
auto_blob_t sha256(const auto_blob_t& data);
auto_blob_t sha512(const void* data, uint32_t size);
auto_blob_t sha512(const auto_blob_t& data);

// A streaming digest. Any code other than the three below makes an object
// that digests nothing and gives 0-byte results.
class digest_t {
 public:
  enum algorithm_t : int32_t { algorithm_sha256 = 0, algorithm_sha1 = 1, algorithm_md5 = 2 };

  explicit digest_t(int32_t algorithm);
  ~digest_t();
  digest_t(const digest_t&) = delete;
  digest_t& operator=(const digest_t&) = delete;

  // Starts over with a fresh context.
  void reset();
  void update(const void* data, uint32_t size);
  // The digest of everything fed since the last reset; the object then starts
  // over as after reset, so a second final never reads a finished context.
  auto_blob_t final();

  int32_t algorithm() const { return algorithm_; }
  uint32_t digest_size() const { return digest_size_; }

 private:
  int32_t algorithm_;
  evp_md_ctx_st* context_ = nullptr;
  uint32_t digest_size_ = 0;
};

// The digest of a file's contents; a result without storage when the file
// cannot be opened or read (a missing file is never created).
auto_blob_t file_digest(const string_t& path, int32_t algorithm);

// HMAC-SHA-1; a result without storage when the library fails.
auto_blob_t hmac_sha1(const auto_blob_t& key, const auto_blob_t& message);

// PBKDF2 with HMAC-SHA-256, no salt, 1000 iterations: the form that peers on
// the local network derive their keys with. A result without storage when the
// library fails. The result is a secret: wipe it after use.
auto_blob_t pbkdf2_sha256(const void* password, uint32_t length, uint32_t output_length);

enum pbkdf2_digest_t : int32_t {
  pbkdf2_hmac_sha1 = 1,
  pbkdf2_hmac_sha256 = 2,
  pbkdf2_hmac_sha512 = 3
};
// PBKDF2-HMAC (PKCS #5 v2.0) over one of the three digests, with a salt and
// an iteration count. A result without storage for another digest, an
// iteration count of 0 or a library failure. The result is a secret.
auto_blob_t pbkdf2_hmac(int32_t digest, const void* password, uint32_t length,
                        const auto_blob_t& salt, uint32_t iterations, uint32_t output_length);

}  // namespace base
