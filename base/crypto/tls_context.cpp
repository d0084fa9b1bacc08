/*
 * Sets up TLS contexts and the connections made from them, and frees each along with its holder.
 * The context's methods test for null before they call the library, so a context that could not be
 * made shows up as a failed setter or a failed create.
 */
#include "base/crypto/tls_context.h"

#include <openssl/ssl.h>

namespace base {

ssl_context_t::ssl_context_t() : context_(SSL_CTX_new_ex(nullptr, nullptr, TLS_method())) {
  if (context_ == nullptr) return;
  // Equal lower and upper bounds leave TLS 1.2 as the one version; a context that cannot be held
  // to it is dropped.
  if (SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION) != 1) {
    SSL_CTX_free(context_);
    context_ = nullptr;
  }
}

ssl_context_t::~ssl_context_t() { SSL_CTX_free(context_); }

bool ssl_context_t::use_certificate(x509_st* x509) {
  return context_ != nullptr && x509 != nullptr && SSL_CTX_use_certificate(context_, x509) == 1;
}

// With a certificate already set, the library also rejects a key that does not match it.
bool ssl_context_t::use_private_key(evp_pkey_st* key) {
  return context_ != nullptr && key != nullptr && SSL_CTX_use_PrivateKey(context_, key) == 1;
}

bool ssl_context_t::set_cipher_list(const string_t& ciphers) {
  return context_ != nullptr && SSL_CTX_set_cipher_list(context_, ciphers.c_str()) == 1;
}

bool ssl_context_t::set_tmp_dh(dh_st* dh) {
  return context_ != nullptr && dh != nullptr &&
         SSL_CTX_ctrl(context_, SSL_CTRL_SET_TMP_DH, 0, dh) == 1;
}

long ssl_context_t::set_mode(long bits) {
  if (context_ == nullptr) return 0;
  return SSL_CTX_ctrl(context_, SSL_CTRL_MODE, bits, nullptr);
}

ssl_t::~ssl_t() { SSL_free(ssl_); }

bool ssl_t::create(const ssl_context_t& context) {
  SSL_free(ssl_);
  ssl_ = context.get() ? SSL_new(context.get()) : nullptr;
  return ssl_ != nullptr;
}

auto_acquire_t<certificate_t> ssl_t::peer_certificate() const {
  // The get1 call adds a reference, which the new certificate object takes over; without a
  // connection that object holds null.
  X509* peer = ssl_ ? SSL_get1_peer_certificate(ssl_) : nullptr;
  return auto_acquire_t<certificate_t>(new certificate_t(peer, true));
}

}  // namespace base
