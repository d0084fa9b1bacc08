#pragma once
// Owning holders of the TLS library's context (SSL_CTX) and connection (SSL)
// objects. TLS 1.2 only, as the relay network speaks it.

#include <cstdint>

#include "base/crypto/certificate.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"

struct ssl_ctx_st;
struct ssl_st;
struct x509_st;
struct evp_pkey_st;
struct dh_st;

namespace base {

class ssl_context_t {
 public:
  // A context for TLS 1.2 clients and servers; get() is null when the library
  // could not make one.
  ssl_context_t();
  ~ssl_context_t();
  ssl_context_t(const ssl_context_t&) = delete;
  ssl_context_t& operator=(const ssl_context_t&) = delete;

  bool use_certificate(x509_st* x509);
  bool use_private_key(evp_pkey_st* key);
  bool set_cipher_list(const string_t& ciphers);
  bool set_tmp_dh(dh_st* dh);
  // Adds mode bits; gives the new mode.
  long set_mode(long bits);

  ssl_ctx_st* get() const { return context_; }

 private:
  ssl_ctx_st* context_ = nullptr;
};

class ssl_t {
 public:
  ssl_t() = default;
  ~ssl_t();
  ssl_t(const ssl_t&) = delete;
  ssl_t& operator=(const ssl_t&) = delete;

  // Frees the held connection and makes a new one on the context.
  bool create(const ssl_context_t& context);
  // The peer's certificate, owned by the new object; its x509() is null when
  // the peer sent none.
  auto_acquire_t<certificate_t> peer_certificate() const;

  ssl_st* get() const { return ssl_; }
  bool is_valid() const { return ssl_ != nullptr; }

 private:
  ssl_st* ssl_ = nullptr;
};

}  // namespace base
