#include "base/crypto/aes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"

namespace base {

namespace {

using cipher_getter_t = const EVP_CIPHER* (*)();

const cipher_getter_t cipher_table[] = {
    EVP_enc_null,    EVP_rc4,         EVP_rc4_40,       EVP_rc4_hmac_md5,
    EVP_aes_128_ecb, EVP_aes_128_cbc, EVP_aes_128_cfb1, EVP_aes_128_cfb8,
};

constexpr uint32_t aes_128_cbc = 5;

struct cipher_context_deleter_t {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

auto_blob_t password_key(const string_t& password) {
  return pbkdf2_sha256(password.c_str(), password.length(), aes_cipher_t::key_size);
}

}  // namespace

const evp_cipher_st* cipher_by_kind(uint32_t kind) {
  if (kind >= sizeof cipher_table / sizeof cipher_table[0]) return nullptr;
  return cipher_table[kind]();
}

aes_cipher_t::aes_cipher_t()
    : cipher_(cipher_by_kind(aes_128_cbc)),
      block_size_(static_cast<uint32_t>(EVP_CIPHER_get_block_size(cipher_))),
      logger_("aes_cipher") {}

bool aes_cipher_t::run(bool encrypting, const auto_blob_t& key, const auto_blob_t& iv,
                       const auto_blob_t& input, auto_blob_t& out) {
  // The cipher reads exactly 16 bytes from each; shorter buffers would be read past.
  if (key.size() != key_size || iv.size() != iv_size) {
    logger_.error("refused a key of %u bytes and an IV of %u bytes", key.size(), iv.size());
    return false;
  }
  if (input.size() > INT32_MAX - block_size_) {
    logger_.error("refused %u bytes of input", input.size());
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, cipher_context_deleter_t> context(EVP_CIPHER_CTX_new());
  if (!context) {
    logger_.error("cannot create a cipher context (error %lu)", ERR_get_error());
    return false;
  }
  const auto* key_bytes = static_cast<const unsigned char*>(key.data());
  const auto* iv_bytes = static_cast<const unsigned char*>(iv.data());
  const int init = encrypting
                       ? EVP_EncryptInit_ex(context.get(), cipher_, nullptr, key_bytes, iv_bytes)
                       : EVP_DecryptInit_ex(context.get(), cipher_, nullptr, key_bytes, iv_bytes);
  if (init <= 0) {
    logger_.error("cipher init failed (error %lu)", ERR_get_error());
    return false;
  }
  auto_blob_t buffer(input.size() + block_size_);
  auto* bytes = static_cast<unsigned char*>(buffer.data());
  static const unsigned char nothing[1] = {0};
  const auto* in = input.size() ? static_cast<const unsigned char*>(input.data()) : nothing;
  int n1 = 0;
  const int update =
      encrypting ? EVP_EncryptUpdate(context.get(), bytes, &n1, in, static_cast<int>(input.size()))
                 : EVP_DecryptUpdate(context.get(), bytes, &n1, in, static_cast<int>(input.size()));
  if (update <= 0) {
    logger_.error("cipher update failed (error %lu)", ERR_get_error());
    buffer.wipe();
    return false;
  }
  int n2 = 0;
  const int finished = encrypting ? EVP_EncryptFinal_ex(context.get(), bytes + n1, &n2)
                                  : EVP_DecryptFinal_ex(context.get(), bytes + n1, &n2);
  if (finished <= 0) {
    logger_.error("cipher final failed (error %lu)", ERR_get_error());
    // Partial plaintext of a failed decryption is not handed out, nor left behind.
    buffer.wipe();
    return false;
  }
  buffer.truncate(static_cast<uint32_t>(n1 + n2));
  out = buffer;
  return true;
}

bool aes_cipher_t::encrypt(const auto_blob_t& key, const auto_blob_t& iv,
                           const auto_blob_t& plaintext, auto_blob_t& out) {
  return run(true, key, iv, plaintext, out);
}

bool aes_cipher_t::decrypt(const auto_blob_t& key, const auto_blob_t& iv,
                           const auto_blob_t& ciphertext, auto_blob_t& out) {
  return run(false, key, iv, ciphertext, out);
}

bool aes_cipher_t::encrypt_with_password(const string_t& password, const auto_blob_t& iv,
                                         const auto_blob_t& plaintext, auto_blob_t& out) {
  auto_blob_t key = password_key(password);
  const bool ok = run(true, key, iv, plaintext, out);
  if (key.is_valid()) key.wipe();
  return ok;
}

bool aes_cipher_t::decrypt_with_password(const string_t& password, const auto_blob_t& iv,
                                         const auto_blob_t& ciphertext, auto_blob_t& out) {
  auto_blob_t key = password_key(password);
  const bool ok = run(false, key, iv, ciphertext, out);
  if (key.is_valid()) key.wipe();
  return ok;
}

auto_blob_t aes_cipher_t::random_iv() { return secure_random_blob(iv_size); }

}  // namespace base
