#pragma once
// The TLS settings many streams share: own key and certificate, DH
// parameters, trusted certificates, cipher list, ALPN list and the peer
// verification rule. Every stream has its own SSL_CTX; apply() writes these
// settings into it before the handshake. Built once, then only read.

#include <cstdint>

#include "base/containers/array.h"
#include "base/crypto/certificate.h"
#include "base/crypto/private_key.h"
#include "base/crypto/tls_context.h"
#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "net/tls_dh_params.h"

namespace tqnet {

class tls_context_t : public base::acquirable_t {
 public:
  using certificate_ref_t = base::auto_acquire_t<base::certificate_t>;
  using private_key_ref_t = base::auto_acquire_t<base::private_key_t>;

  tls_context_t();
  ~tls_context_t() override;
  tls_context_t(const tls_context_t&) = delete;
  tls_context_t& operator=(const tls_context_t&) = delete;

  void add_trusted_certificate(const certificate_ref_t& certificate);
  void set_cipher_list(const base::string_t& ciphers);
  void set_credentials(const private_key_ref_t& key, const certificate_ref_t& certificate);
  void set_dh_params(const dh_params_ref_t& params);
  // Names separated by ","; empty names are skipped.
  void set_alpn_protocols(const base::string_t& protocols);
  // Accept a peer certificate whose only fault is being self-signed.
  void set_accept_self_signed(bool accept);

  // Writes every setting into `context`; throws base::invalid_argument_exception_t
  // ("ctx") or base::invalid_state_exception_t at the first failure.
  void apply(base::ssl_context_t& context) const;

  bool accept_self_signed() const { return accept_self_signed_ != 0; }
  const base::string_t& alpn_protocols() const { return alpn_protocols_; }

  // The ALPN wire form: each name with an 8-bit length before it. Names
  // longer than 255 bytes cannot be announced and are skipped.
  static void alpn_wire_form(const base::string_t& protocols, base::byte_buffer_t& out);

 private:
  base::data::array_t<certificate_ref_t> trusted_;
  base::string_t cipher_list_;
  base::string_t alpn_protocols_;
  private_key_ref_t private_key_;
  certificate_ref_t certificate_;
  dh_params_ref_t dh_params_;
  std::uint8_t accept_self_signed_ = 0;
};

using tls_context_ref_t = base::auto_acquire_t<tls_context_t>;

}  // namespace tqnet
