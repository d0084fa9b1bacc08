/*
 * Computes digests, HMACs and PBKDF2 keys through the TLS library and hands the bytes back in
 * blobs. The one-shot functions share one helper, while the streaming class keeps a library
 * context that is made in its constructor and renewed by final; the file digest feeds that class
 * chunk by chunk. Two empty results are kept apart: a blob without storage means a failure or a
 * refused argument, a valid blob of 0 bytes means there was nothing to compute.
 */
#include "base/crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "base/files/file.h"

namespace base {

namespace {

const EVP_MD* md_of(int32_t algorithm) {
  switch (algorithm) {
    case digest_t::algorithm_sha256:
      return EVP_sha256();
    case digest_t::algorithm_sha1:
      return EVP_sha1();
    case digest_t::algorithm_md5:
      return EVP_md5();
    default:
      return nullptr;
  }
}

auto_blob_t one_shot(const EVP_MD* md, const void* data, uint32_t size) {
  auto_blob_t out(static_cast<uint32_t>(EVP_MD_get_size(md)));
  unsigned int written = 0;
  if (EVP_Digest(data, size, static_cast<unsigned char*>(out.data()), &written, md, nullptr) != 1)
    return auto_blob_t();
  out.truncate(written);
  return out;
}

// Returned when a key or text is empty and its buffer has no storage.
const unsigned char no_bytes[1] = {0};

}  // namespace

auto_blob_t md5(const void* data, uint32_t size) { return one_shot(EVP_md5(), data, size); }
auto_blob_t md5(const auto_blob_t& data) { return md5(data.data(), data.size()); }
auto_blob_t sha1(const void* data, uint32_t size) { return one_shot(EVP_sha1(), data, size); }
auto_blob_t sha1(const auto_blob_t& data) { return sha1(data.data(), data.size()); }
auto_blob_t sha256(const void* data, uint32_t size) { return one_shot(EVP_sha256(), data, size); }
auto_blob_t sha256(const auto_blob_t& data) { return sha256(data.data(), data.size()); }
auto_blob_t sha512(const void* data, uint32_t size) { return one_shot(EVP_sha512(), data, size); }
auto_blob_t sha512(const auto_blob_t& data) { return sha512(data.data(), data.size()); }

digest_t::digest_t(int32_t algorithm) : algorithm_(algorithm) {
  if (const EVP_MD* md = md_of(algorithm))
    digest_size_ = static_cast<uint32_t>(EVP_MD_get_size(md));
  reset();
}

digest_t::~digest_t() { EVP_MD_CTX_free(context_); }

void digest_t::reset() {
  EVP_MD_CTX_free(context_);
  context_ = nullptr;
  const EVP_MD* md = md_of(algorithm_);
  if (md == nullptr) return;
  context_ = EVP_MD_CTX_new();
  // A context that could not be set up is dropped, so a non-null context_ always means one that is
  // ready for data.
  if (context_ != nullptr && EVP_DigestInit_ex(context_, md, nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

void digest_t::update(const void* data, uint32_t size) {
  // Without a context the data is dropped silently; a library failure shows only when final
  // returns no storage.
  if (context_ == nullptr || size == 0) return;
  if (EVP_DigestUpdate(context_, data, size) != 1) {
    // A context that failed once would give a wrong digest; give none.
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

auto_blob_t digest_t::final() {
  // Unknown codes are sorted out first, because their context is null too and would otherwise be
  // reported as a library failure: digest_t(3) gives a valid blob of 0 bytes.
  if (md_of(algorithm_) == nullptr) return auto_blob_t(uint32_t{0});
  if (context_ == nullptr) {
    reset();
    return auto_blob_t();
  }
  auto_blob_t out(digest_size_);
  unsigned int written = 0;
  const bool ok =
      EVP_DigestFinal_ex(context_, static_cast<unsigned char*>(out.data()), &written) == 1;
  // Runs once the digest is in out, and on failure too, since a finished context takes no more
  // data.
  reset();
  if (!ok) return auto_blob_t();
  out.truncate(written);
  return out;
}

auto_blob_t file_digest(const string_t& path, int32_t algorithm) {
  // Read-only and without creating: a missing file has no digest, and a
  // digest of an empty file made here would pass for one.
  file_t file(path, file_t::read_only, file_t::open_existing, 0, 0644);
  if (!file.is_open()) return auto_blob_t();
  digest_t digest(algorithm);
  std::vector<unsigned char> chunk(0x7fff);
  for (;;) {
    io_result_t error = io_ok;
    const uint32_t n = file.read(chunk.data(), static_cast<uint32_t>(chunk.size()), &error);
    // The error is tested before the count, so a failed read is not mistaken for the end of the
    // file and no digest of a mere part is returned.
    if (error != io_ok) return auto_blob_t();
    if (n == 0) break;
    digest.update(chunk.data(), n);
  }
  return digest.final();
}

auto_blob_t hmac_sha1(const auto_blob_t& key, const auto_blob_t& message) {
  // HMAC takes the key length as an int, so a larger one could not be passed on; the message
  // length is a size_t and needs no limit.
  if (key.size() > INT32_MAX) return auto_blob_t();
  const void* key_bytes = key.size() ? key.data() : no_bytes;
  const unsigned char* text =
      message.size() ? static_cast<const unsigned char*>(message.data()) : no_bytes;
  // Room for the largest digest the library knows; truncate then cuts it to the 20 bytes of SHA-1.
  auto_blob_t out(uint32_t{EVP_MAX_MD_SIZE});
  unsigned int written = 0;
  if (HMAC(EVP_sha1(), key_bytes, static_cast<int>(key.size()), text, message.size(),
           static_cast<unsigned char*>(out.data()), &written) == nullptr)
    return auto_blob_t();
  out.truncate(written);
  return out;
}

auto_blob_t pbkdf2_sha256(const void* password, uint32_t length, uint32_t output_length) {
  // The library takes both lengths as int. A length of 0xFFFFFFFF would arrive as -1, which it
  // reads as a request to measure the password with strlen.
  if (length > INT32_MAX || output_length > INT32_MAX) return auto_blob_t();
  // Asking for no bytes succeeds here, whereas pbkdf2_hmac refuses an output length of 0.
  if (output_length == 0) return auto_blob_t(uint32_t{0});
  const char* text =
      length ? static_cast<const char*>(password) : reinterpret_cast<const char*>(no_bytes);
  auto_blob_t out(output_length);
  if (PKCS5_PBKDF2_HMAC(text, static_cast<int>(length), nullptr, 0, 1000, EVP_sha256(),
                        static_cast<int>(output_length),
                        static_cast<unsigned char*>(out.data())) != 1) {
    out.wipe();
    return auto_blob_t();
  }
  return out;
}

auto_blob_t pbkdf2_hmac(int32_t digest, const void* password, uint32_t length,
                        const auto_blob_t& salt, uint32_t iterations, uint32_t output_length) {
  const EVP_MD* md = digest == pbkdf2_hmac_sha1     ? EVP_sha1()
                     : digest == pbkdf2_hmac_sha256 ? EVP_sha256()
                     : digest == pbkdf2_hmac_sha512 ? EVP_sha512()
                                                    : nullptr;
  if (md == nullptr || iterations == 0 || iterations > INT32_MAX || length > INT32_MAX ||
      salt.size() > INT32_MAX || output_length == 0 || output_length > INT32_MAX)
    return auto_blob_t();
  const char* text =
      length ? static_cast<const char*>(password) : reinterpret_cast<const char*>(no_bytes);
  const unsigned char* salt_bytes = salt.size() ? salt.data() : no_bytes;
  auto_blob_t out(output_length);
  if (PKCS5_PBKDF2_HMAC(text, static_cast<int>(length), salt_bytes, static_cast<int>(salt.size()),
                        static_cast<int>(iterations), md, static_cast<int>(output_length),
                        static_cast<unsigned char*>(out.data())) != 1) {
    // The buffer may hold part of a key by now, so it is cleared before it is released.
    out.wipe();
    return auto_blob_t();
  }
  return out;
}

}  // namespace base
