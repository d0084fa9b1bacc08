// The relay connection's TLS through each proxy stream to a loopback TLS
// server: TCP to the scripted proxy, the proxy stream, TLS on top.

#include <gtest/gtest.h>

#include <string>

#include "fiber/scheduler.h"
#include "net/http_proxy_stream.h"
#include "net/net_test_util.h"
#include "net/proxy_test_util.h"
#include "net/socks_proxy_stream.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

// Bounds each connect, handshake, read and write on its own, so a stalled step ends as a failed
// check instead of a hung test.
constexpr std::uint32_t wait_ms = 10000;
const result_t success = result_t::from_result_code(result_success);

tls_context_ref_t context(const test::test_identity_t& id) { return test::make_tls_context(id); }

// A TLS server fiber on a loopback port: handshake, send "hi", read "ok".
template <class make_proxy_stream_t>
void tls_through(test::loopback_server_t& proxy, make_proxy_stream_t make_proxy_stream) {
  // Static in a template: each instantiation, so each proxy kind, makes its own pair of identities
  // once.
  static const test::test_identity_t server_id = test::make_self_signed_identity("server");
  static const test::test_identity_t client_id = test::make_self_signed_identity("client");
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_socket_ref_t listener(new tcp_socket_t);
    // Port 0 lets the kernel pick a free port; it is read back below and handed to the proxy as
    // its forwarding target before any client connects.
    ASSERT_EQ(listener->listen_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), 0),
              success);
    base::ip_address_t local;
    std::uint16_t port = 0;
    ASSERT_TRUE(listener->local_address(local, port));
    proxy.forward_to(port);
    // The server fiber attaches the listener to itself, so this fiber has to let go of it before
    // the spawn.
    listener->detach();
    std::string server_got;
    fiber::fiber_ref_t server = fiber::spawn_child(&scheduler, [&] {
      listener->attach();
      ASSERT_TRUE(test::receive_matching([&](const fiber::msg_ref_t& m) {
        return stream_event<tcp_socket_t::accept_msg_t>(listener.get(), m) != nullptr;
      }));
      tcp_socket_ref_t accepted(new tcp_socket_t);
      ASSERT_EQ(accepted->accept(*listener), success);
      tls_stream_ref_t tls(new tls_stream_t);
      tls->set_base_stream(stream_ref_t(accepted));
      tls->set_context(*context(server_id));
      ASSERT_EQ(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms)), success);
      // The server speaks first: "hi" tests the path from server to client, and the client's "ok"
      // then tests the other direction.
      ASSERT_EQ(tls->write_all("hi", 2, wait_ms), success);
      char got[2];
      ASSERT_EQ(tls->read_all(got, 2, wait_ms), success);
      server_got.assign(got, 2);
    });

    tcp_socket_ref_t socket(new tcp_socket_t);
    ASSERT_EQ(socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                                      proxy.port(), base::deadline_t::starting_now(wait_ms)),
              success);
    stream_ref_t proxy_stream = make_proxy_stream(stream_ref_t(socket));
    ASSERT_TRUE(proxy_stream);
    tls_stream_ref_t tls(new tls_stream_t);
    tls->set_base_stream(proxy_stream);
    tls->set_context(*context(client_id));
    ASSERT_EQ(tls->start_handshake(false, base::deadline_t::starting_now(wait_ms)), success);
    // The TLS stream reaches through the proxy stream to the TCP socket at the bottom, while layer
    // 0 of TLS exists only from the TLS stream upwards.
    EXPECT_EQ(tls->socket(), socket.get());
    EXPECT_EQ(proxy_stream->tls_layer(0), nullptr);
    EXPECT_EQ(tls->tls_layer(0), tls.get());
    char got[2];
    ASSERT_EQ(tls->read_all(got, 2, wait_ms), success);
    EXPECT_EQ(std::string(got, 2), "hi");
    ASSERT_EQ(tls->write_all("ok", 2, wait_ms), success);
    // Sleeping lets the server fiber run until it has stored its two bytes, for at most 2000
    // rounds of 2 ms, about 4 s. The join comes before server_got is checked and goes out of
    // scope.
    for (int i = 0; i < 2000 && server_got.empty(); ++i) fiber::sleep(2);
    server->join();
    EXPECT_EQ(server_got, "ok");
  });
}

TEST(proxy_tls, tls_runs_through_the_http_proxy_stream) {
  test::scripted_http_proxy_t proxy({{"HTTP/1.1 200 OK\r\n\r\n"}});
  tls_through(proxy, [](const stream_ref_t& inner) {
    base::auto_acquire_t<http_proxy_stream_t> stream(new http_proxy_stream_t);
    stream->set_base_stream(inner);
    const result_t result = stream->connect("relay.test", 443, "", base::auto_blob_t(),
                                            base::deadline_t::starting_now(wait_ms));
    EXPECT_EQ(result, success);
    // ASSERT macros need a void function, so a failure is passed on as an empty reference, which
    // stops tls_through at its check of proxy_stream.
    return result_is_success(result) ? stream_ref_t(stream) : stream_ref_t();
  });
}

TEST(proxy_tls, tls_runs_through_the_socks_proxy_stream) {
  std::string reply = {5, 0, 0, 1, 127, 0, 0, 1, 1, 1};
  // The 17 depends on the host name below: 4 header bytes, 1 length byte, 10 for "relay.test" and
  // 2 for the port. The braces in std::string{5, 0} make the two bytes 5 and 0; parentheses would
  // make five zero bytes.
  test::scripted_byte_proxy_t proxy({{3, std::string{5, 0}}, {17, reply}});
  tls_through(proxy, [](const stream_ref_t& inner) {
    base::auto_acquire_t<socks_proxy_stream_t> stream(new socks_proxy_stream_t);
    stream->set_base_stream(inner);
    const result_t result = stream->connect("relay.test", 443, "", base::auto_blob_t(),
                                            base::deadline_t::starting_now(wait_ms));
    EXPECT_EQ(result, success);
    return result_is_success(result) ? stream_ref_t(stream) : stream_ref_t();
  });
}

}  // namespace
}  // namespace tqnet
