// Key pairs, certificates, contexts and a TLS 1.2 handshake over in-memory
// BIO pairs.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "base/crypto/certificate.h"
#include "base/crypto/crypto_test_util.h"
#include "base/crypto/digest.h"
#include "base/crypto/private_key.h"
#include "base/crypto/tls_bio.h"
#include "base/crypto/tls_context.h"
#include "base/crypto/tls_init.h"

namespace {

using base::auto_acquire_t;
using base::certificate_t;
using base::private_key_t;
using base::string_t;

// One self-signed identity for the whole suite: RSA generation is slow.
class tls_t : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static base::tls_library_t library;
    key_ = new private_key_t;
    key_->add_ref();
    certificate_ = new certificate_t;
    certificate_->add_ref();
    ASSERT_TRUE(key_->make_self_signed(*certificate_, "peer", 2048));
  }
  static void TearDownTestSuite() {
    certificate_->release();
    key_->release();
  }

  static private_key_t* key_;
  static certificate_t* certificate_;
};

private_key_t* tls_t::key_ = nullptr;
certificate_t* tls_t::certificate_ = nullptr;

TEST_F(tls_t, self_signed_certificate) {
  EXPECT_STREQ(certificate_->subject_text().c_str(), "/CN=peer");
  EXPECT_STREQ(certificate_->issuer_text().c_str(), "/CN=peer");
  X509* x509 = certificate_->x509();
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x509)), 1);
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509), X509_get0_notAfter(x509)),
            1);
  EXPECT_EQ(int64_t{days} * 86400 + seconds, 1576800000);
  EXPECT_EQ(X509_verify(x509, key_->pkey()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(key_->pkey()), 2048);
  EXPECT_EQ(EVP_PKEY_get_base_id(key_->pkey()), EVP_PKEY_RSA);

  // The fingerprint is SHA-1 over the DER form.
  const base::auto_blob_t fingerprint = certificate_->sha1_fingerprint();
  ASSERT_EQ(fingerprint.size(), 20u);
  unsigned char* der = nullptr;
  const int der_size = i2d_X509(x509, &der);
  ASSERT_GT(der_size, 0);
  EXPECT_EQ(fingerprint, base::sha1(der, static_cast<uint32_t>(der_size)));
  OPENSSL_free(der);
}

TEST_F(tls_t, key_pem_round_trip) {
  const string_t pem = key_->to_pem_string();
  EXPECT_EQ(pem.find("-----BEGIN PRIVATE KEY-----"), 0u);
  private_key_t back;
  ASSERT_TRUE(back.from_pem(pem));
  EXPECT_EQ(EVP_PKEY_eq(back.pkey(), key_->pkey()), 1);

  const base::auto_blob_t public_pem = key_->to_public_pem();
  ASSERT_TRUE(public_pem.is_valid());
  const string_t public_text(string_t::utf8, public_pem.data(), public_pem.size());
  EXPECT_EQ(public_text.find("-----BEGIN PUBLIC KEY-----"), 0u);
  private_key_t public_only;
  ASSERT_TRUE(public_only.from_public_pem(public_text));
  EXPECT_EQ(EVP_PKEY_eq(public_only.pkey(), key_->pkey()), 1);
  // A public key has no private PEM form... but it has a public one.
  EXPECT_FALSE(public_only.from_pem(public_text));
  EXPECT_EQ(public_only.pkey(), nullptr);
  EXPECT_FALSE(public_only.to_pem().is_valid());
}

TEST_F(tls_t, bad_pem_gives_null_objects) {
  for (const char* text :
       {"", "no pem at all", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
    private_key_t key;
    EXPECT_NE(key.pkey(), nullptr);
    EXPECT_FALSE(key.from_pem(text)) << text;
    EXPECT_EQ(key.pkey(), nullptr);
    EXPECT_FALSE(key.from_public_pem(text)) << text;

    certificate_t certificate{string_t(text)};
    EXPECT_EQ(certificate.x509(), nullptr) << text;
    EXPECT_STREQ(certificate.subject_text().c_str(), "");
    EXPECT_FALSE(certificate.sha1_fingerprint().is_valid());
    EXPECT_FALSE(certificate.to_pem().is_valid());
    EXPECT_FALSE(certificate.set_issuer_cn("x"));
  }
  ERR_clear_error();
}

TEST_F(tls_t, encrypted_key_fails_without_prompting) {
  BIO* memory = BIO_new(BIO_s_mem());
  char password[] = "secret";
  ASSERT_EQ(
      PEM_write_bio_PrivateKey(memory, key_->pkey(), EVP_aes_128_cbc(),
                               reinterpret_cast<unsigned char*>(password), 6, nullptr, nullptr),
      1);
  const base::auto_blob_t encrypted = base::bio_t::read_all(memory);
  BIO_free(memory);
  const string_t text(string_t::utf8, encrypted.data(), encrypted.size());
  EXPECT_NE(text.find("ENCRYPTED"), string_t::npos);
  private_key_t key;
  EXPECT_FALSE(key.from_pem(text));
  ERR_clear_error();
}

TEST_F(tls_t, certificate_pem_round_trip_and_wrapping) {
  const string_t pem = certificate_->to_pem_string();
  EXPECT_EQ(pem.find("-----BEGIN CERTIFICATE-----"), 0u);
  auto_acquire_t<certificate_t> back(new certificate_t(pem));
  ASSERT_NE(back.get()->x509(), nullptr);
  EXPECT_EQ(back.get()->sha1_fingerprint(), certificate_->sha1_fingerprint());
  EXPECT_STREQ(back.get()->subject_text().c_str(), "/CN=peer");

  // A wrapper that does not own leaves the certificate alive.
  X509* borrowed = back.get()->x509();
  { certificate_t view(borrowed, false); }
  EXPECT_EQ(X509_verify(borrowed, key_->pkey()), 1);
  // One that owns takes a reference of its own here.
  X509_up_ref(borrowed);
  { certificate_t owner(borrowed, true); }
  EXPECT_EQ(X509_verify(borrowed, key_->pkey()), 1);
}

TEST_F(tls_t, issuer_names_are_utf8) {
  certificate_t certificate;
  ASSERT_TRUE(certificate.set_issuer_cn(string_t(string_t::utf8,
                                                 "Gr\xc3\xbc\xc3\x9f"
                                                 "e",
                                                 7)));
  EXPECT_STREQ(certificate.issuer_text().c_str(), "/CN=Gr\\xC3\\xBC\\xC3\\x9Fe");
  EXPECT_STREQ(certificate.subject_text().c_str(), "");
}

TEST_F(tls_t, generate_rsa_refuses_absurd_sizes) {
  private_key_t key;
  EXPECT_FALSE(key.generate_rsa(0));
  EXPECT_FALSE(key.generate_rsa(1u << 20));
  ERR_clear_error();
}

TEST_F(tls_t, context_settings) {
  base::ssl_context_t context;
  ASSERT_NE(context.get(), nullptr);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context.get()), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_max_proto_version(context.get()), TLS1_2_VERSION);
  EXPECT_TRUE(context.use_certificate(certificate_->x509()));
  EXPECT_TRUE(context.use_private_key(key_->pkey()));
  EXPECT_TRUE(context.set_cipher_list("ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_FALSE(context.set_cipher_list("NO-SUCH-CIPHER"));
  const long mode = context.set_mode(SSL_MODE_ENABLE_PARTIAL_WRITE);
  EXPECT_NE(mode & SSL_MODE_ENABLE_PARTIAL_WRITE, 0);
  EXPECT_FALSE(context.use_certificate(nullptr));
  EXPECT_FALSE(context.set_tmp_dh(nullptr));

  // A key that does not match the certificate is refused.
  private_key_t other;
  ASSERT_TRUE(other.generate_rsa(2048));
  EXPECT_FALSE(context.use_private_key(other.pkey()));
  ERR_clear_error();
}

TEST_F(tls_t, bio_pair_moves_bytes_and_reports_requests) {
  base::bio_t a;
  base::bio_t b;
  ASSERT_TRUE(a.make_pair(b, 1024, 1024));
  char buffer[16];
  EXPECT_LE(a.read(buffer, sizeof buffer), 0);
  EXPECT_EQ(b.read_request(), 16);
  EXPECT_EQ(b.write("hello", 5), 5);
  EXPECT_EQ(a.pending(), 5);
  EXPECT_EQ(a.read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(a.pending(), 0);
  // A new pair replaces the old one.
  ASSERT_TRUE(a.make_pair(b, 0, 0));
  EXPECT_EQ(a.pending(), 0);

  BIO* memory = BIO_new(BIO_s_mem());
  EXPECT_FALSE(base::bio_t::read_all(memory).is_valid());
  BIO_write(memory, "xyz", 3);
  EXPECT_EQ(base::bio_t::read_all(memory), base::test::blob_of("xyz"));
  BIO_free(memory);
}

// One end of a connection: its SSL object and the network half of its pair.
struct endpoint_t {
  explicit endpoint_t(const base::ssl_context_t& context) {
    EXPECT_TRUE(ssl.create(context));
    base::bio_t internal;
    EXPECT_TRUE(internal.make_pair(network, 0, 0));
    SSL_set_bio(ssl.get(), internal.get(), internal.get());
    internal.release();
  }
  base::ssl_t ssl;
  base::bio_t network;
};

// Copies what one side's network BIO holds into the other's.
void shuttle(base::bio_t& from, base::bio_t& to) {
  char buffer[4096];
  while (from.pending() > 0) {
    const int n = from.read(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    ASSERT_EQ(to.write(buffer, n), n);
  }
}

TEST_F(tls_t, handshake_over_memory_pairs) {
  base::ssl_context_t server_context;
  ASSERT_TRUE(server_context.use_certificate(certificate_->x509()));
  ASSERT_TRUE(server_context.use_private_key(key_->pkey()));
  base::ssl_context_t client_context;

  endpoint_t server(server_context);
  endpoint_t client(client_context);
  SSL_set_accept_state(server.ssl.get());
  SSL_set_connect_state(client.ssl.get());

  bool client_done = false;
  bool server_done = false;
  for (int round = 0; round < 20 && !(client_done && server_done); ++round) {
    client_done = SSL_do_handshake(client.ssl.get()) == 1;
    shuttle(client.network, server.network);
    server_done = SSL_do_handshake(server.ssl.get()) == 1;
    shuttle(server.network, client.network);
  }
  ASSERT_TRUE(client_done && server_done) << ERR_error_string(ERR_get_error(), nullptr);
  EXPECT_EQ(SSL_version(client.ssl.get()), TLS1_2_VERSION);

  const auto_acquire_t<certificate_t> seen = client.ssl.peer_certificate();
  ASSERT_NE(seen.get()->x509(), nullptr);
  EXPECT_EQ(seen.get()->sha1_fingerprint(), certificate_->sha1_fingerprint());
  // The client sent no certificate.
  EXPECT_EQ(server.ssl.peer_certificate().get()->x509(), nullptr);

  ASSERT_EQ(SSL_write(client.ssl.get(), "ping", 4), 4);
  shuttle(client.network, server.network);
  char buffer[8];
  ASSERT_EQ(SSL_read(server.ssl.get(), buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");

  base::ssl_t unused;
  EXPECT_FALSE(unused.is_valid());
  EXPECT_EQ(unused.peer_certificate().get()->x509(), nullptr);
}

TEST(tls_library, starts_once_or_many_times) {
  base::tls_library_t first;
  base::tls_library_t second;
  base::library_holder_t holder(0);
  EXPECT_NE(ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_CIPHERS_AVAILABLE)), nullptr);
}

}  // namespace
