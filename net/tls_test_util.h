#pragma once
// Key pairs and certificates made in the test (never checked in), and an
// in-memory handshake between two SSL objects. Included by tests and by the
// test-only fixtures of testing/.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/certificate.h"
#include "base/crypto/private_key.h"
#include "base/crypto/tls_init.h"
#include "base/memory/acquirable.h"
#include "base/net/ip_address.h"
#include "fiber/timer.h"
#include "net/tcp_socket.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace tqnet::test {

using key_ref_t = base::auto_acquire_t<base::private_key_t>;
using cert_ref_t = base::auto_acquire_t<base::certificate_t>;

// Our key holder of a key the library made (freed here).
inline key_ref_t adopt_test_key(EVP_PKEY* made) {
  key_ref_t key(new base::private_key_t);
  if (made == nullptr) return key;
  BIO* memory = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(memory, made, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory, &data);
  key->from_pem(base::string_t(base::string_t::utf8, data, size));
  BIO_free(memory);
  EVP_PKEY_free(made);
  return key;
}

// A P-256 key: quick to make, and every cipher suite under test has an
// ECDSA form.
inline key_ref_t make_test_key() {
  static base::tls_library_t library;
  return adopt_test_key(EVP_EC_gen("P-256"));
}

// RSA, for faults only RSA signatures show (their padding).
inline key_ref_t make_test_rsa_key() {
  static base::tls_library_t library;
  return adopt_test_key(EVP_RSA_gen(2048));
}

struct cert_spec_t {
  std::string common_name = "test";
  bool is_ca = false;
  // "DNS:relay.test", "IP:127.0.0.1"
  std::vector<std::string> alt_names;
  long serial = 1;
};

// Signed by `issuer_key` / `issuer` when given, else self-signed.
inline cert_ref_t make_test_cert(const key_ref_t& key, const cert_spec_t& spec,
                                 const base::private_key_t* issuer_key = nullptr,
                                 const base::certificate_t* issuer = nullptr) {
  X509* x509 = X509_new();
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), spec.serial);
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 86400L * 30);
  X509_set_pubkey(x509, key->pkey());
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x509, issuer ? X509_get_subject_name(issuer->x509()) : name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer ? issuer->x509() : x509, x509, nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str())) {
      X509_add_ext(x509, ext, -1);
      X509_EXTENSION_free(ext);
    }
  };
  if (spec.is_ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  if (!spec.alt_names.empty()) {
    std::string joined;
    for (const std::string& entry : spec.alt_names) joined += (joined.empty() ? "" : ",") + entry;
    add(NID_subject_alt_name, joined);
  }
  X509_sign(x509, issuer_key ? issuer_key->pkey() : key->pkey(), EVP_sha256());
  return cert_ref_t(new base::certificate_t(x509, true));
}

// A key and a certificate for it.
struct test_identity_t {
  key_ref_t key;
  cert_ref_t cert;
};

inline test_identity_t make_self_signed_identity(const std::string& common_name) {
  test_identity_t id;
  id.key = make_test_key();
  cert_spec_t spec;
  spec.common_name = common_name;
  id.cert = make_test_cert(id.key, spec);
  return id;
}

inline test_identity_t make_signed_identity(const test_identity_t& ca, cert_spec_t spec) {
  test_identity_t id;
  id.key = make_test_key();
  id.cert = make_test_cert(id.key, spec, ca.key.get(), ca.cert.get());
  return id;
}

inline test_identity_t make_ca_identity(const std::string& common_name) {
  test_identity_t id;
  id.key = make_test_key();
  cert_spec_t spec;
  spec.common_name = common_name;
  spec.is_ca = true;
  id.cert = make_test_cert(id.key, spec);
  return id;
}

// A context holding `id`'s credentials.
inline tls_context_ref_t make_tls_context(const test_identity_t& id,
                                          bool accept_self_signed = true) {
  tls_context_ref_t context(new tls_context_t);
  context->set_credentials(id.key, id.cert);
  context->set_accept_self_signed(accept_self_signed);
  return context;
}

// A TLS stream over `base` (owned by the calling fiber) with its handshake
// run; `result` is how the handshake ended.
inline tls_stream_ref_t open_tls(const stream_ref_t& base, const tls_context_t& context,
                                 bool server, std::uint32_t wait_ms, result_t& result) {
  tls_stream_ref_t tls(new tls_stream_t);
  tls->set_base_stream(base);
  tls->set_context(context);
  result = tls->start_handshake(server, base::deadline_t::starting_now(wait_ms));
  return tls;
}

// Runs both sides over a BIO pair until each has finished or failed;
// bounded. 1 when both completed.
inline int memory_handshake(SSL* client, SSL* server) {
  BIO* client_end = nullptr;
  BIO* server_end = nullptr;
  BIO_new_bio_pair(&client_end, 0, &server_end, 0);
  SSL_set_bio(client, client_end, client_end);
  SSL_set_bio(server, server_end, server_end);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  int client_done = 0;
  int server_done = 0;
  for (int round = 0; round < 50 && (client_done == 0 || server_done == 0); ++round) {
    if (client_done == 0) {
      const int r = SSL_do_handshake(client);
      if (r == 1)
        client_done = 1;
      else if (SSL_get_error(client, r) != SSL_ERROR_WANT_READ)
        client_done = -1;
    }
    if (server_done == 0) {
      const int r = SSL_do_handshake(server);
      if (r == 1)
        server_done = 1;
      else if (SSL_get_error(server, r) != SSL_ERROR_WANT_READ)
        server_done = -1;
    }
    if (client_done < 0 || server_done < 0) break;
  }
  return client_done == 1 && server_done == 1 ? 1 : 0;
}

// A connected TCP pair on 127.0.0.1, both ends owned by the calling fiber.
struct tcp_pair_t {
  base::auto_acquire_t<tcp_socket_t> client{new tcp_socket_t};
  base::auto_acquire_t<tcp_socket_t> server{new tcp_socket_t};
  bool ok = false;

  tcp_pair_t() {
    base::auto_acquire_t<tcp_socket_t> listener(new tcp_socket_t);
    base::ip_address_t loopback;
    loopback.parse("127.0.0.1");
    if (!result_is_success(listener->listen_address(loopback, 0))) return;
    base::ip_address_t local;
    std::uint16_t port = 0;
    listener->local_address(local, port);
    if (!result_is_success(
            client->connect_address(loopback, port, base::deadline_t::starting_now(5000))))
      return;
    fiber::timer_t timer;
    timer.start(5000);
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return;
      if (stream_event<tcp_socket_t::accept_msg_t>(listener.get(), msg)) break;
    }
    ok = result_is_success(server->accept(*listener));
  }
};

// A TLS client of plain OpenSSL on a blocking socket of its own thread: it
// connects to 127.0.0.1:`port` showing `id`, reads until the session ends
// and tells how it ended. Bounded by a 10 s receive time-out.
class plain_tls_reader_t {
 public:
  plain_tls_reader_t(std::uint16_t port, const test_identity_t& id)
      : id_(id), thread_([this, port] { run(port); }) {}
  ~plain_tls_reader_t() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_.load(); }
  void join() { thread_.join(); }

  std::uint64_t received = 0;
  bool handshake_ok = false;
  // The peer sent close_notify (SSL_ERROR_ZERO_RETURN), not a bare end of file.
  bool clean_end = false;
  int last_error = 0;

 private:
  void run(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_use_certificate(ctx, id_.cert->x509());
    SSL_CTX_use_PrivateKey(ctx, id_.key->pkey());
    SSL* ssl = SSL_new(ctx);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      SSL_set_fd(ssl, fd);
      handshake_ok = SSL_connect(ssl) == 1;
      char buffer[16384];
      for (int round = 0; handshake_ok && round < 1000000; ++round) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) {
          received += static_cast<std::uint64_t>(n);
          continue;
        }
        last_error = SSL_get_error(ssl, n);
        clean_end = last_error == SSL_ERROR_ZERO_RETURN;
        break;
      }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    done_ = true;
  }

  const test_identity_t& id_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace tqnet::test
