/*
 * Setters only store values; nothing is checked until apply() writes them into a caller's SSL_CTX.
 * It works in a fixed order, from credentials through DH parameters, trusted certificates, ciphers
 * and the verify callback to ALPN, and throws at the first failure, so what was written before
 * stays in that context. The verify callbacks run later, during handshakes, and log the
 * certificate they refuse.
 */
#include "net/tls_context.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "base/error/exception.h"
#include "base/logging/logger.h"

namespace tqnet {

namespace {

base::string_t name_line(const X509_NAME* name) {
  if (name == nullptr) return base::string_t();
  char buffer[1024];
  if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) return base::string_t();
  return base::string_t(buffer);
}

void log_refused(X509_STORE_CTX* store) {
  X509* current = X509_STORE_CTX_get_current_cert(store);
  // Some verify errors concern no particular certificate; those are refused without a log line.
  if (current == nullptr) return;
  base::logger_t logger("tls_verify");
  const int error = X509_STORE_CTX_get_error(store);
  logger.error("peer certificate refused: %s (verify error %d)",
               name_line(X509_get_subject_name(current)).c_str(), error);
  const base::string_t issuer = name_line(X509_get_issuer_name(current));
  if (!issuer.empty()) logger.error("  issued by %s", issuer.c_str());
}

// OpenSSL calls this during the chain check with its own verdict; returning 0 ends verification
// and so the handshake.
int verify_strict(int passed, X509_STORE_CTX* store) {
  if (passed == 1) return 1;
  log_refused(store);
  return 0;
}

int verify_self_signed(int passed, X509_STORE_CTX* store) {
  if (passed == 1) return 1;
  // Only an untrusted leaf that signed itself is excused. Another fault, such as expiry, comes in
  // its own call with its own code and is still refused.
  if (X509_STORE_CTX_get_error(store) == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) return 1;
  log_refused(store);
  return 0;
}

[[noreturn]] void refuse(const char* text) { throw base::invalid_state_exception_t(text); }

}  // namespace

tls_context_t::tls_context_t() = default;
tls_context_t::~tls_context_t() = default;

void tls_context_t::add_trusted_certificate(const certificate_ref_t& certificate) {
  trusted_.append(certificate);
}

void tls_context_t::set_cipher_list(const base::string_t& ciphers) { cipher_list_ = ciphers; }

void tls_context_t::set_credentials(const private_key_ref_t& key,
                                    const certificate_ref_t& certificate) {
  private_key_ = key;
  certificate_ = certificate;
}

void tls_context_t::set_dh_params(const dh_params_ref_t& params) { dh_params_ = params; }

void tls_context_t::set_alpn_protocols(const base::string_t& protocols) {
  alpn_protocols_ = protocols;
}

void tls_context_t::set_accept_self_signed(bool accept) { accept_self_signed_ = accept ? 1 : 0; }

// Appends to `out` without clearing it. For "tq,,rpc" the pieces are [0,2), [3,3) and [4,7); the
// middle one has size 0 and is skipped, then start = 8 passes length 7 and ends the loop.
void tls_context_t::alpn_wire_form(const base::string_t& protocols, base::byte_buffer_t& out) {
  const char* text = protocols.c_str();
  const std::uint32_t length = protocols.length();
  std::uint32_t start = 0;
  while (start <= length) {
    std::uint32_t end = start;
    while (end < length && text[end] != ',') ++end;
    const std::uint32_t size = end - start;
    if (size > 0 && size <= 255) {
      const std::uint8_t prefix = static_cast<std::uint8_t>(size);
      out.append(&prefix, 1);
      out.append(text + start, size);
    }
    start = end + 1;
  }
}

void tls_context_t::apply(base::ssl_context_t& context) const {
  SSL_CTX* ctx = context.get();
  X509_STORE* store = ctx ? SSL_CTX_get_cert_store(ctx) : nullptr;
  if (ctx == nullptr || store == nullptr) throw base::invalid_argument_exception_t("ctx");

  const base::private_key_t* key = private_key_.get();
  const base::certificate_t* certificate = certificate_.get();
  if (key == nullptr || certificate == nullptr) refuse("No credentials were given.");
  if (!context.use_private_key(key->pkey())) refuse("Invalid private key.");
  if (!context.use_certificate(certificate->x509())) refuse("Invalid certificate.");

  if (const dh_params_t* params = dh_params_.get()) {
    // The context keeps the reference it is given on success.
    EVP_PKEY* copy = params->pkey();
    // The dh_params_t and the context each free their own reference, so one more is taken here.
    if (copy == nullptr || EVP_PKEY_up_ref(copy) != 1) refuse("Invalid DH params.");
    if (SSL_CTX_set0_tmp_dh_pkey(ctx, copy) != 1) {
      // On failure ownership stays here, so the extra reference is given back before the throw.
      EVP_PKEY_free(copy);
      refuse("Invalid DH params.");
    }
  }

  for (const certificate_ref_t& trusted : trusted_) {
    if (!trusted || trusted->x509() == nullptr || X509_STORE_add_cert(store, trusted->x509()) != 1)
      refuse("Invalid trusted certificate.");
  }

  if (!cipher_list_.empty() && !context.set_cipher_list(cipher_list_))
    refuse("Invalid cipher list.");

  // On a server these flags ask the client for a certificate and refuse one that sends none; a
  // client ignores the second flag.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     accept_self_signed_ ? verify_self_signed : verify_strict);

  // SSL_CTX_set_alpn_protos returns 0 on success, unlike SSL_CTX_set0_tmp_dh_pkey above.
  if (!alpn_protocols_.empty()) {
    base::byte_buffer_t wire;
    alpn_wire_form(alpn_protocols_, wire);
    // A list of empty names announces nothing.
    if (!wire.empty() && SSL_CTX_set_alpn_protos(ctx, wire.peek(wire.size()), wire.size()) != 0)
      refuse("Could not set ALPN protocols.");
  }
}

}  // namespace tqnet
