// Bytes the peer sends at once after the tunnel or the handshake must reach
// a packet stream that attaches afterwards, even when they arrived together
// with the proxy's reply or the last handshake flight (and so were taken from
// the socket before anybody asked for them).

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "base/crypto/tls_context.h"
#include "fiber/scheduler.h"
#include "net/framing/framing_mode.h"
#include "net/http_proxy_stream.h"
#include "net/net_test_util.h"
#include "net/packet_stream.h"
#include "net/proxy_test_util.h"
#include "net/socks_proxy_stream.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

constexpr std::uint32_t wait_ms = 3000;
// Below the two idle seconds after which the scripted servers give up: a
// frame that only their hang-up brings out counts as lost.
constexpr std::uint32_t frame_wait_ms = 1500;
const result_t success = result_t::from_result_code(result_success);

// A u16 frame as the packet stream writes it.
std::string frame(const std::string& payload) {
  std::string out;
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.push_back(static_cast<char>(payload.size() & 0xff));
  return out + payload;
}

const test::test_identity_t& server_identity() {
  static const test::test_identity_t id = test::make_self_signed_identity("first-data");
  return id;
}

// A TLS server on its own thread that drives OpenSSL through a memory BIO
// pair, so that it controls the segments: its last handshake flight and the
// first frame leave in one send(). Then it reads the client's frame.
class first_frame_server_t : public test::loopback_server_t {
 public:
  explicit first_frame_server_t(std::string first) : first_(std::move(first)) { start(); }
  ~first_frame_server_t() override { finish(); }

 private:
  void serve() override {
    const int fd = accept_one();
    if (fd < 0) return;
    base::ssl_context_t context;
    base::ssl_t ssl;
    BIO* inner = nullptr;
    BIO* outer = nullptr;
    if (context.use_certificate(server_identity().cert->x509()) &&
        context.use_private_key(server_identity().key->pkey()) && ssl.create(context) &&
        BIO_new_bio_pair(&inner, 0, &outer, 0) == 1) {
      SSL_set_bio(ssl.get(), inner, inner);
      SSL_set_accept_state(ssl.get());
      if (handshake_and_send(fd, ssl.get(), outer)) read_answer(fd, ssl.get(), outer);
    }
    BIO_free(outer);
    ::close(fd);
  }

  static std::string drain(BIO* outer) {
    std::string out;
    char buffer[4096];
    for (int n; (n = BIO_read(outer, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

  // Moves what the client sent into the pair; false on close or after
  // `polls` rounds of 10 ms.
  bool receive_some(int fd, BIO* outer, int polls) {
    for (int i = 0; i < polls && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      return BIO_write(outer, buffer, static_cast<int>(n)) == n;
    }
    return false;
  }

  bool handshake_and_send(int fd, SSL* ssl, BIO* outer) {
    for (int round = 0; round < 50; ++round) {
      const int r = SSL_do_handshake(ssl);
      if (r == 1) {
        if (SSL_write(ssl, first_.data(), static_cast<int>(first_.size())) <= 0) return false;
        send_all(fd, drain(outer));
        return true;
      }
      if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) return false;
      const std::string out = drain(outer);
      if (!out.empty()) send_all(fd, out);
      if (!receive_some(fd, outer, 200)) return false;
    }
    return false;
  }

  void read_answer(int fd, SSL* ssl, BIO* outer) {
    for (int round = 0; round < 50; ++round) {
      char buffer[256];
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n > 0) {
        record(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      // Long enough that only the client ends the wait.
      if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ || !receive_some(fd, outer, 1000)) return;
    }
  }

  std::string first_;
};

enum route_t { route_direct, route_http, route_socks };

struct route_case_t {
  const char* name;
  route_t route;
};

const route_case_t routes[] = {
    {"direct", route_direct}, {"http_proxy", route_http}, {"socks_proxy", route_socks}};

// The proxy answers its client; `after` follows the last answer in the
// same send.
std::unique_ptr<test::loopback_server_t> make_proxy(route_t route, const std::string& after) {
  if (route == route_http)
    return std::make_unique<test::scripted_http_proxy_t>(
        std::vector<test::scripted_http_proxy_t::answer_t>{{"HTTP/1.1 200 OK\r\n\r\n" + after}});
  if (route == route_socks) {
    const std::string reply = {5, 0, 0, 1, 127, 0, 0, 1, 1, 1};
    return std::make_unique<test::scripted_byte_proxy_t>(
        std::vector<test::scripted_byte_proxy_t::step_t>{{3, std::string{5, 0}},
                                                         {17, reply + after}});
  }
  return nullptr;
}

// TCP to `port`, through the proxy stream of the route when there is one.
stream_ref_t open_route(route_t route, std::uint16_t port) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  const result_t connected =
      socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), port,
                              base::deadline_t::starting_now(wait_ms));
  EXPECT_EQ(connected, success);
  if (!result_is_success(connected)) return stream_ref_t();
  auto through = [&](auto* proxy) -> stream_ref_t {
    stream_ref_t held(proxy);
    proxy->set_base_stream(stream_ref_t(socket));
    const result_t result = proxy->connect("relay.test", 443, "", base::auto_blob_t(),
                                           base::deadline_t::starting_now(wait_ms));
    EXPECT_EQ(result, success);
    return result_is_success(result) ? held : stream_ref_t();
  };
  if (route == route_http) return through(new http_proxy_stream_t);
  if (route == route_socks) return through(new socks_proxy_stream_t);
  return stream_ref_t(socket);
}

// The first frame is read through a packet stream made only now.
void expect_first_frame(const stream_ref_t& base, const char* route) {
  packet_stream_ref_t packets(new packet_stream_t(framing_u16));
  packets->set_base_stream(base);
  base::auto_blob_t payload;
  ASSERT_EQ(packets->read_packet(payload, base::deadline_t::starting_now(frame_wait_ms)), success)
      << route;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()), payload.size()), "hello")
      << route;
  ASSERT_EQ(packets->write_packet("ok", 2), success);
}

TEST(tls_first_data, frame_in_the_segment_of_the_last_handshake_flight) {
  for (const route_case_t& c : routes) {
    first_frame_server_t server(frame("hello"));
    std::unique_ptr<test::loopback_server_t> proxy = make_proxy(c.route, "");
    if (proxy) proxy->forward_to(server.port());
    test::run_on_fiber([&](fiber::scheduler_t&) {
      const stream_ref_t base = open_route(c.route, proxy ? proxy->port() : server.port());
      ASSERT_TRUE(base) << c.name;
      tls_stream_ref_t tls(new tls_stream_t);
      static const test::test_identity_t client_id = test::make_self_signed_identity("client");
      tls_context_ref_t context = test::make_tls_context(client_id);
      tls->set_context(*context);
      tls->set_base_stream(base);
      ASSERT_EQ(tls->start_handshake(false, base::deadline_t::starting_now(wait_ms)), success)
          << c.name;
      expect_first_frame(stream_ref_t(tls), c.name);
      if (::testing::Test::HasFatalFailure()) return;
      // The answer still goes out: the stream is whole after the catch-up.
      for (int i = 0; i < 1000 && server.received().size() < 4; ++i) fiber::sleep(2);
      EXPECT_EQ(server.received(), frame("ok")) << c.name;
    });
  }
}

TEST(tls_first_data, frame_in_the_segment_of_the_proxy_reply) {
  for (const route_case_t& c : routes) {
    if (c.route == route_direct) continue;
    std::unique_ptr<test::loopback_server_t> proxy = make_proxy(c.route, frame("hello"));
    test::run_on_fiber([&](fiber::scheduler_t&) {
      const stream_ref_t base = open_route(c.route, proxy->port());
      ASSERT_TRUE(base) << c.name;
      expect_first_frame(base, c.name);
    });
  }
}

}  // namespace
}  // namespace tqnet
