#pragma once
// The client's own key pair and certificate, kept in the service settings
// layer, and the two TLS contexts made from them: the relay-server context
// (trusts "tq.tqnet.ca_certs", verifies strictly) and the peer context
// (accepts other clients' self-made certificates). The connection manager
// loads them once when it is built.

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "net/tls_context.h"
#include "net/tls_dh_params.h"

namespace tqnet {

struct client_credentials_t {
  tls_context_ref_t relay_server;
  tls_context_ref_t peer;
  // SHA-1 of the certificate's DER form, 40 lower-case hex digits.
  base::string_t fingerprint;
  // The number of trusted certificates the relay-server context got.
  std::uint32_t trusted_count = 0;
};

// A fixed 2048-bit safe prime with generator 2 (RFC 7919's ffdhe2048);
// empty when the library cannot make it.
dh_params_ref_t make_dh_params();

// Loads "tq.tqnet.pkey" and "tq.tqnet.cert" or, when either is empty or
// unreadable, makes a new RSA-2048 pair with a self-signed "Korvane Client"
// certificate and stores both in the service layer; writes "tq.tqnet.fpr"
// to the system layer on every call. `relay_alpn` goes to the relay-server
// context. Ends the process when a new key cannot be made.
client_credentials_t load_credentials(config::config_provider_t& config,
                                      const base::string_t& relay_alpn);

}  // namespace tqnet
