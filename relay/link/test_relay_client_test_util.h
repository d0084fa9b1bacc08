#pragma once
// What a client of the loopback test relay needs: its settings as text (the
// relay's CA goes into the TLS context instead) and a TLS context with a
// client identity that trusts the relay.

#include <string>

#include "base/crypto/certificate.h"
#include "net/tls_context.h"
#include "net/tls_test_util.h"
#include "testing/test_relay.h"

namespace tqnet::test {

inline std::string relay_client_settings(const ::testing::test_relay_t& relay,
                                         const std::string& instance) {
  std::string text;
  for (const auto& [key, value] : relay.client_settings(instance))
    if (key != "tq.tqnet.ca_certs") text += key + "=" + value + "\n";
  return text;
}

inline tls_context_ref_t relay_client_context(const ::testing::test_relay_t& relay) {
  static const test_identity_t client = make_self_signed_identity("client");
  tls_context_ref_t context(new tls_context_t);
  context->set_credentials(client.key, client.cert);
  context->add_trusted_certificate(
      base::auto_acquire_t<base::certificate_t>(new base::certificate_t(relay.ca_pem().c_str())));
  return context;
}

}  // namespace tqnet::test
