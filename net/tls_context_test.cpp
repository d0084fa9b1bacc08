// The shared TLS settings: the texts apply() throws, the ALPN wire form as a
// server sees it, and the two verification rules in real handshakes.

#include "net/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>

#include "base/error/exception.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

using test::make_ca_identity;
using test::make_self_signed_identity;
using test::test_identity_t;

// Holds four identities made once for the suite and shared by its tests, which only read them: two
// unrelated self-signed ones, a CA, and one issued by that CA.
class tls_context_test_t : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new test_identity_t(make_self_signed_identity("peer"));
    other_ = new test_identity_t(make_self_signed_identity("other"));
    ca_ = new test_identity_t(make_ca_identity("test ca"));
    test::cert_spec_t spec;
    spec.common_name = "relay";
    spec.serial = 7;
    // The CA must exist by now, since its identity is dereferenced to sign this one.
    signed_ = new test_identity_t(test::make_signed_identity(*ca_, spec));
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete other_;
    delete ca_;
    delete signed_;
  }

  static tls_context_ref_t context_for(const test_identity_t& id, bool self_signed) {
    return test::make_tls_context(id, self_signed);
  }

  // Uses a fresh SSL context on each call, so settings left by an earlier failed apply() cannot
  // affect the next. An empty result means that nothing was thrown.
  static std::string apply_error(const tls_context_t& context) {
    base::ssl_context_t ssl;
    try {
      context.apply(ssl);
    } catch (const base::exception_t& e) {
      return e.what();
    }
    return "";
  }

  // Both sides' settings applied to fresh SSL_CTXs, then a handshake in
  // memory; true when both ends completed.
  static bool handshake(const tls_context_t& client, const tls_context_t& server) {
    base::ssl_context_t client_ctx;
    base::ssl_context_t server_ctx;
    // An exception from apply() is not caught here, so a bad setting fails the test instead of
    // passing for a refused handshake.
    client.apply(client_ctx);
    server.apply(server_ctx);
    base::ssl_t client_ssl;
    base::ssl_t server_ssl;
    // ASSERT_TRUE would not compile here, as it needs a function returning void.
    EXPECT_TRUE(client_ssl.create(client_ctx));
    EXPECT_TRUE(server_ssl.create(server_ctx));
    return test::memory_handshake(client_ssl.get(), server_ssl.get()) == 1;
  }

  static test_identity_t* peer_;
  static test_identity_t* other_;
  static test_identity_t* ca_;
  static test_identity_t* signed_;
};

test_identity_t* tls_context_test_t::peer_ = nullptr;
test_identity_t* tls_context_test_t::other_ = nullptr;
test_identity_t* tls_context_test_t::ca_ = nullptr;
test_identity_t* tls_context_test_t::signed_ = nullptr;

TEST_F(tls_context_test_t, apply_names_each_missing_or_bad_setting) {
  using key_ref_t = tls_context_t::private_key_ref_t;
  using cert_ref_t = tls_context_t::certificate_ref_t;
  {
    // All settings but the credentials are valid, so the text can only come from the credentials
    // check.
    tls_context_t context;
    context.set_cipher_list("HIGH");
    context.set_alpn_protocols("a");
    context.add_trusted_certificate(ca_->cert);
    EXPECT_EQ(apply_error(context), "No credentials were given.");
    // A key without a certificate counts as no credentials at all.
    context.set_credentials(peer_->key, cert_ref_t());
    EXPECT_EQ(apply_error(context), "No credentials were given.");
  }
  {
    tls_context_t context;
    // A key-agreement key cannot sign a handshake.
    key_ref_t x25519(new base::private_key_t);
    EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    ASSERT_NE(made, nullptr);
    // The generated key goes through PEM in memory because from_pem() is how the key object is
    // filled here.
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(memory, made, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the BIO may be freed only after from_pem() has
    // read it.
    const long size = BIO_get_mem_data(memory, &data);
    ASSERT_TRUE(x25519->from_pem(base::string_t(base::string_t::utf8, data, size)));
    BIO_free(memory);
    EVP_PKEY_free(made);
    // The certificate is a good one, and apply() tries the key first, so the error names the key.
    context.set_credentials(x25519, peer_->cert);
    EXPECT_EQ(apply_error(context), "Invalid private key.");
    // The reference is not null, only the X509 inside, so this passes the credentials check and
    // fails in use_certificate().
    context.set_credentials(peer_->key, cert_ref_t(new base::certificate_t(nullptr, true)));
    EXPECT_EQ(apply_error(context), "Invalid certificate.");
  }
  {
    tls_context_ref_t context = context_for(*peer_, false);
    // An empty dh_params_t differs from none: with no reference apply() skips the DH step, but
    // here it finds a null pkey() and throws.
    context->set_dh_params(dh_params_ref_t(new dh_params_t));
    EXPECT_EQ(apply_error(*context), "Invalid DH params.");
    dh_params_ref_t params(new dh_params_t);
    ASSERT_TRUE(params->from_named_group("ffdhe2048"));
    context->set_dh_params(params);
    EXPECT_EQ(apply_error(*context), "");
  }
  {
    tls_context_ref_t context = context_for(*peer_, false);
    // The setter takes any text; the unknown name comes to light only in apply().
    context->set_cipher_list("NO-SUCH-CIPHER");
    EXPECT_EQ(apply_error(*context), "Invalid cipher list.");
  }
}

// Puts a bad entry between two good ones to show that apply() adds them in order and does not undo
// its work when it throws.
TEST_F(tls_context_test_t, bad_trusted_certificate_stops_at_itself) {
  tls_context_ref_t context = context_for(*peer_, false);
  context->add_trusted_certificate(ca_->cert);
  context->add_trusted_certificate(
      tls_context_t::certificate_ref_t(new base::certificate_t(nullptr, true)));
  context->add_trusted_certificate(other_->cert);
  // Declared outside the throwing call so that its store can be looked at afterwards.
  base::ssl_context_t ssl;
  EXPECT_THROW(context->apply(ssl), base::invalid_state_exception_t);
  // The one before the bad entry reached the store; the one after did not.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ssl.get()));
  bool saw_ca = false;
  bool saw_other = false;
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    // The get0 calls lend pointers that must not be freed, and this one gives null for an entry
    // that is not a certificate, such as a CRL.
    X509* x509 = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (x509 && X509_cmp(x509, ca_->cert->x509()) == 0) saw_ca = true;
    if (x509 && X509_cmp(x509, other_->cert->x509()) == 0) saw_other = true;
  }
  EXPECT_TRUE(saw_ca);
  EXPECT_FALSE(saw_other);
}

TEST(tls_alpn_t, wire_form_skips_empty_names) {
  // In the ",a," case the expected literal is split because "a" is a hex digit: written together,
  // "\x01a" would be the single byte 0x1a.
  struct case_t {
    const char* text;
    std::string wire;
  } cases[] = {
      {"h2", std::string("\x02h2")},
      {"tq,,rpc", std::string("\x02tq\x03rpc")},
      {",a,", std::string("\x01"
                          "a")},
      {",,", std::string()},
  };
  for (const case_t& c : cases) {
    base::byte_buffer_t out;
    tls_context_t::alpn_wire_form(c.text, out);
    // The length is passed because the wire form has no terminating zero.
    const std::string got(reinterpret_cast<const char*>(out.peek(out.size())), out.size());
    EXPECT_EQ(got, c.wire) << c.text;
  }
}

// Reads the client's list where the server receives it, in the ALPN selection callback, so the
// test covers apply() and the handshake as well as the encoding.
TEST_F(tls_context_test_t, alpn_list_reaches_server_in_wire_form) {
  tls_context_ref_t client = context_for(*peer_, true);
  client->set_alpn_protocols("tq,,relay");
  tls_context_ref_t server = context_for(*other_, true);
  base::ssl_context_t client_ctx;
  base::ssl_context_t server_ctx;
  client->apply(client_ctx);
  server->apply(server_ctx);
  // The callback writes here through its `arg` pointer, as a lambda with captures could not become
  // a C function pointer; the string must therefore outlive the handshake.
  std::string seen;
  SSL_CTX_set_alpn_select_cb(
      server_ctx.get(),
      [](SSL*, const unsigned char**, unsigned char*, const unsigned char* in, unsigned int inlen,
         void* arg) -> int {
        static_cast<std::string*>(arg)->assign(reinterpret_cast<const char*>(in), inlen);
        // NOACK declines to choose a protocol without failing the handshake, so it can still
        // complete below.
        return SSL_TLSEXT_ERR_NOACK;
      },
      &seen);
  base::ssl_t client_ssl;
  base::ssl_t server_ssl;
  ASSERT_TRUE(client_ssl.create(client_ctx));
  ASSERT_TRUE(server_ssl.create(server_ctx));
  EXPECT_EQ(test::memory_handshake(client_ssl.get(), server_ssl.get()), 1);
  // Nine bytes: 2 and "tq", then 5 and "relay"; the empty name between the commas left no zero
  // length behind.
  EXPECT_EQ(seen, std::string("\x02tq\x05relay"));
}

// The first argument of handshake() is the client and the second the server. Both ends present a
// certificate, so a refusal by either one makes the result false.
TEST_F(tls_context_test_t, verification_rules) {
  // Self-signed rule: both ends accept the other's self-signed certificate.
  EXPECT_TRUE(handshake(*context_for(*peer_, true), *context_for(*other_, true)));
  // Strict rule on either end refuses it.
  EXPECT_FALSE(handshake(*context_for(*peer_, false), *context_for(*other_, true)));
  EXPECT_FALSE(handshake(*context_for(*peer_, true), *context_for(*other_, false)));
  // Strict with the issuing CA trusted accepts the CA-signed peer.
  tls_context_ref_t strict = context_for(*peer_, false);
  // Only the client needs the CA; the server judges the client's self-signed certificate by its
  // own, lenient rule.
  strict->add_trusted_certificate(ca_->cert);
  EXPECT_TRUE(handshake(*strict, *context_for(*signed_, true)));
  // The self-signed rule does not excuse an untrusted issuer.
  EXPECT_FALSE(handshake(*context_for(*peer_, true), *context_for(*signed_, true)));
}

}  // namespace
}  // namespace tqnet
