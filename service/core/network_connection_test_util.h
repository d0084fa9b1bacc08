#pragma once
// Helpers of the network connection tests (included by tests only): a
// requester and the service's side over the loopback test relay, the
// service side's "tqnet_connection" fibers run as the service core runs
// them, and a session request sent and its answer read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiber/timer.h"
#include "net/packet_msg.h"
#include "protocol/peer/auth_packets.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "service/core/network_connection.h"
#include "testing/test_relay.h"

namespace app::test {

inline const char service_settings[] =
    "tq.features.accept=true\ntq.security.login_enabled=true\n"
    "tq.security.allow_support_session=true\ntq.tqnet.accept_session_request_ids=sup-1\n";

// Waits up to `ms` for a packet P from `buffer`; the mail meanwhile stays
// in the tests' inbox.
template <class P>
base::auto_acquire_t<P> wait_packet(tqnet::send_buffer_t* buffer, std::uint32_t ms = 8000) {
  auto& inbox = tqnet::test::inbox();
  for (auto it = inbox.begin(); it != inbox.end(); ++it) {
    if (auto packet = tqnet::packet_from<P>(*it, buffer)) {
      inbox.erase(it);
      return packet;
    }
  }
  fiber::timer_t timer;
  timer.start(ms);
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return {};
    if (auto packet = tqnet::packet_from<P>(msg, buffer)) return packet;
    inbox.push_back(msg);
  }
}

// The service's side: a client of the relay with its listening socket,
// and the environment its connection fibers get.
struct service_side_t {
  tqnet::test::socket_client_t client;
  tqnet::nyx_socket_ref_t listening;
  std::list<session_entry_t*> sessions;
  login_backoff_t backoff;
  base::logger_t log{"service"};
  network_connection_env_t env;
  std::vector<fiber::fiber_ref_t> fibers;
  tqnet::test::writable_text_layer_t* forced = nullptr;

  explicit service_side_t(const std::string& settings) : client(settings) {
    auto layer = std::make_unique<tqnet::test::writable_text_layer_t>("");
    forced = layer.get();
    client.store->add_layer(config::config_location_overrides, std::move(layer));
    listening = client.listening_socket();
    env.source = client.source.get();
    env.listener = listening.get();
    env.provider = client.store.get();
    env.sessions = &sessions;
    env.backoff = &backoff;
    env.log = &log;
    env.flush_ms = 2000;
  }
  ~service_side_t() {
    for (const fiber::fiber_ref_t& fiber : fibers) fiber->join();
    listening->join_worker();
  }
  // As the main fiber's row for the combined listener: one fiber per accept.
  bool serve_one(std::uint32_t ms = 8000) {
    if (!tqnet::test::wait_event(listening.get(), "accept_msg_t", ms)) return false;
    fibers.push_back(fiber::spawn_child(
        fiber::current_scheduler(), [this] { run_network_connection(env); }, "tqnet_connection"));
    return true;
  }
};

// A requester's connection to a service with its send buffer.
struct requester_link_t {
  tqnet::nyx_socket_ref_t socket;
  tqnet::send_buffer_ref_t buffer;

  // Connects to `target`; `serve` runs while the connection is answered.
  requester_link_t(tqnet::test::socket_client_t& from, std::uint32_t target,
                   const std::function<void()>& serve = {})
      : requester_link_t(from, tqnet::net_address_t(target), serve) {}
  requester_link_t(tqnet::test::socket_client_t& from, const tqnet::net_address_t& target,
                   const std::function<void()>& serve) {
    socket = from.socket();
    buffer = tqnet::send_buffer_ref_t(new tqnet::send_buffer_t(socket.get(), true));
    buffer->add_packet_type(0x02, base::prot::make_packet_factory<session_packet_02_b_t>(),
                            &tqnet::make_packet_msg<session_packet_02_b_t>, false);
    socket->connect(target, 0);
    if (serve) serve();
    EXPECT_TRUE(tqnet::test::wait_event(socket.get(), "connect_msg_t", 10000));
  }
  requester_link_t(tqnet::test::socket_client_t& from, service_side_t& to)
      : requester_link_t(from, to.client.id(), [&to] { EXPECT_TRUE(to.serve_one()); }) {}
  ~requester_link_t() {
    buffer->detach();
    socket->join_worker();
    // A later link may be made at these addresses.
    tqnet::test::forget_mail_of(buffer.get());
    tqnet::test::forget_mail_of(socket.get());
  }
  // The session-end reason of the answer to `request`; -1 when none came.
  std::int64_t ask(const session_request_packet_t& request) {
    buffer->push_packet(request, 0, 0);
    buffer->drain();
    const auto answer = wait_packet<session_packet_02_b_t>(buffer.get());
    if (!answer) return -1;
    EXPECT_EQ(answer->reason.category, std::int32_t{result_category_session_end});
    return answer->reason.code;
  }
};

inline session_request_packet_t session_request(std::uint32_t flags = 0, const char* id = "",
                                                std::uint64_t kind = 61) {
  return session_request_packet_t(user_identity_t(), 0, capabilities_t(), string_map_t(), kind,
                                  flags, base::string_t(id));
}

}  // namespace app::test
