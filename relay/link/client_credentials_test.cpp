// Client credentials: made once and stored owner-only, loaded again on the
// next start, remade when a text is empty; the CA list; the two contexts'
// verification rules.

#include "relay/link/client_credentials.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/crypto/digest.h"
#include "base/files/temp_dir_test_util.h"
#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

using config_test::str;

class credentials_test_t : public ::testing::Test {
 protected:
  std::string system_path() const { return dir_ / "system.conf"; }
  std::string service_path() const { return dir_ / "service.conf"; }
  std::unique_ptr<config::config_provider_t> provider() {
    auto p = std::make_unique<config::config_provider_t>();
    p->add_layer(config::config_location_system, std::make_unique<config::config_file_layer_t>(
                                                     base::string_t(system_path().c_str()), false));
    p->add_layer(config::config_location_service,
                 std::make_unique<config::config_file_layer_t>(
                     base::string_t(service_path().c_str()), false));
    return p;
  }
  // The key as stored in "service.conf"; the store itself never holds it.
  std::string stored_key(config::config_provider_t& p) {
    auto* file =
        dynamic_cast<config::config_file_layer_t*>(p.find_layer(config::config_location_service));
    base::string_t value;
    if (file == nullptr ||
        !file->read_secret("tq.tqnet.pkey", value, static_cast<std::uint32_t>(::geteuid())))
      return {};
    return str(value);
  }
  std::string value_at(config::config_provider_t& p, std::int32_t location, const char* key) {
    base::string_t value;
    p.get_at(location, key, value);
    return str(value);
  }
  void TearDown() override {
    config_test::forget_file_mutex(system_path());
    config_test::forget_file_mutex(service_path());
  }
  config_test::temp_dir_t dir_;
};

std::string der_sha1_hex(const base::certificate_t& cert) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert.x509(), &der);
  base::string_t hex = base::sha1(der, static_cast<std::uint32_t>(size)).to_hex();
  OPENSSL_free(der);
  hex.to_lower();
  return hex.c_str();
}

TEST_F(credentials_test_t, first_start_makes_and_stores_then_reuses) {
  const mode_t old_mask = ::umask(0);
  std::string fingerprint;
  std::string key_text;
  {
    auto p = provider();
    const client_credentials_t made = load_credentials(*p, "");
    fingerprint = str(made.fingerprint);
    key_text = stored_key(*p);
    EXPECT_EQ(key_text.find("-----BEGIN PRIVATE KEY-----"), 0u);
    EXPECT_EQ(value_at(*p, config::config_location_service, "tq.tqnet.pkey"), "");
    base::certificate_t cert(
        base::string_t(value_at(*p, config::config_location_service, "tq.tqnet.cert").c_str()));
    ASSERT_NE(cert.x509(), nullptr);
    EXPECT_STREQ(cert.subject_text().c_str(), "/CN=Korvane Client");
    EXPECT_STREQ(cert.issuer_text().c_str(), "/CN=Korvane Client");
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert.x509())), 2048);
    EXPECT_EQ(fingerprint.size(), 40u);
    EXPECT_EQ(fingerprint, der_sha1_hex(cert));
    EXPECT_EQ(value_at(*p, config::config_location_system, "tq.tqnet.fpr"), fingerprint);
    // The key is in the service layer only.
    EXPECT_EQ(value_at(*p, config::config_location_system, "tq.tqnet.pkey"), "");
  }
  ::umask(old_mask);
  EXPECT_EQ(config_test::mode_of(service_path()), 0600u);
  {
    auto p = provider();
    EXPECT_EQ(str(load_credentials(*p, "").fingerprint), fingerprint);
    EXPECT_EQ(stored_key(*p), key_text);
  }
  {
    // An empty certificate text: a new pair replaces both.
    auto p = provider();
    p->set(config::config_location_service, "tq.tqnet.cert", "");
    EXPECT_NE(str(load_credentials(*p, "").fingerprint), fingerprint);
    EXPECT_NE(stored_key(*p), key_text);
  }
}

TEST_F(credentials_test_t, contexts_follow_their_rules) {
  const test::test_identity_t ca = test::make_ca_identity("relay ca");
  const test::test_identity_t other_ca = test::make_ca_identity("other ca");
  test::cert_spec_t spec;
  spec.common_name = "relay";
  const test::test_identity_t relay = test::make_signed_identity(ca, spec);
  const test::test_identity_t stranger = test::make_self_signed_identity("stranger");
  auto p = provider();
  // Two certificates, a stray separator, and a piece that is no certificate.
  const std::string list = std::string(other_ca.cert->to_pem_string().c_str()) + ";" +
                           ca.cert->to_pem_string().c_str() + ";garbage;";
  p->set(config::config_location_system, "tq.tqnet.ca_certs", list.c_str());
  const client_credentials_t made = load_credentials(*p, "tq");
  EXPECT_EQ(made.trusted_count, 2u);
  EXPECT_STREQ(made.relay_server->alpn_protocols().c_str(), "tq");
  EXPECT_TRUE(made.peer->accept_self_signed());
  EXPECT_FALSE(made.relay_server->accept_self_signed());

  auto handshake = [](const tls_context_t& client, const test::test_identity_t& server) {
    tls_context_t server_settings;
    server_settings.set_credentials(server.key, server.cert);
    server_settings.set_accept_self_signed(true);
    base::ssl_context_t client_ctx;
    base::ssl_context_t server_ctx;
    client.apply(client_ctx);
    server_settings.apply(server_ctx);
    base::ssl_t a;
    base::ssl_t b;
    a.create(client_ctx);
    b.create(server_ctx);
    return test::memory_handshake(a.get(), b.get()) == 1;
  };
  EXPECT_TRUE(handshake(*made.relay_server, relay));
  EXPECT_FALSE(handshake(*made.relay_server, stranger));
  EXPECT_TRUE(handshake(*made.peer, stranger));
}

TEST(credentials, dh_parameters_are_made) {
  const dh_params_ref_t dh = make_dh_params();
  ASSERT_TRUE(dh);
  EXPECT_TRUE(dh->is_valid());
  EXPECT_EQ(EVP_PKEY_get_bits(dh->pkey()), 2048);
}

}  // namespace
}  // namespace tqnet
