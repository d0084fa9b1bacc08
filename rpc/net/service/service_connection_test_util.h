#pragma once
// Rig of the connection tests (included by tests only): two machines, each
// a connection manager registered at one loopback test relay, in one
// process; each connection on a fiber of its own with its own runtime; the
// test fiber plays both services and the client apartments.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/except.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/service/handshake_intake.h"
#include "rpc/net/service/service_connection.h"
#include "rpc/streams/stream.h"
#include "testing/test_relay.h"

namespace quiver_impl::connection_test {

// One machine: its connection manager over its own settings, listening on
// a port of its own.
using machine_t = tqnet::test::socket_client_t;
using tqnet::test::settings_of;

// A machine's service as its connections see it.
class fake_service_t final
    : public quiver::object_t<i_tqnet_storage_provider_t, i_tqnet_close_handler_t> {
 public:
  quiver::object_ref_t get_storage_object(const guid_t& id) override {
    asked.push_back(id);
    if (on_request) on_request(id);
    for (const auto& [key, ref] : published) {
      if (key == id) return ref;
    }
    return {};
  }
  void close_requested(const std::uint64_t& peer) override { close_requests.push_back(peer); }
  void close_cancelled(const std::uint64_t& peer) override { cancels.push_back(peer); }

  std::vector<std::pair<guid_t, quiver::object_ref_t>> published;
  std::function<void(const guid_t&)> on_request;
  std::vector<guid_t> asked;
  std::vector<std::uint64_t> close_requests;
  std::vector<std::uint64_t> cancels;
};

class frame_listener_t final : public quiver::object_t<i_tqnet_connection_listener_t> {
 public:
  void tqnet_connection_closed(const std::uint64_t& peer, std::int32_t code) override {
    closed.emplace_back(peer, static_cast<std::uint32_t>(code));
  }
  void tqnet_connection_receive(const std::uint64_t& peer,
                                const base::auto_blob_t& frame) override {
    senders.push_back(peer);
    received.push_back(frame);
  }
  void tqnet_connection_rpc_address_logout(const rpc_address_logout_t& logout) override {
    logouts.push_back(logout);
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> closed;
  std::vector<base::auto_blob_t> received;
  std::vector<std::uint64_t> senders;
  std::vector<rpc_address_logout_t> logouts;
};

// One connection's fiber, as the service would run it.
struct side_t {
  tqnet_service_connection_ref_t conn;  // while the fiber lives
  guid_t published_id;
  std::uint32_t connect_code = 0xFFFFFFFFu;
  tqnet_service_connection_t::handshake_t handshake;
  bool served = false;
  bool ended = false;

  // Publishes the connection for proxies, serves it, withdraws it.
  void serve() {
    auto storage = quiver::query<i_inproc_object_storage_t>(
        quiver::get_runtime()->get_inproc_object_storage().get());
    storage->set_object_new_id(published_id, i_tqnet_service_connection_t::interface_id,
                               static_cast<i_tqnet_service_connection_t*>(conn.get()));
    served = true;
    conn->run();
    storage->unset_object(published_id);
  }
};

constexpr std::uint32_t rig_flags = 0;

// Dials `peer` from a fiber of its own.
inline void spawn_dial(side_t& side, machine_t& from, std::uint64_t own, std::uint64_t peer,
                       fake_service_t* service,
                       std::uint32_t handshake_wait_ms = default_handshake_wait_ms) {
  fiber::spawn(fiber::current_scheduler(), [&side, &from, own, peer, service, handshake_wait_ms] {
    {
      quiver::runtime_scope_t scope(rig_flags);
      side.conn = tqnet_service_connection_ref_t(
          new tqnet_service_connection_t(rig_flags, own, peer, service, service));
      side.conn->set_handshake_wait(handshake_wait_ms);
      side.connect_code = side.conn->connect(from.manager.get());
      if (side.connect_code == 0) side.serve();
      side.conn.reset();
    }
    side.ended = true;
  });
}

// Accepts the listener's next request on a fiber of its own; `accept`
// decides on the hello (the service's tie-break).
inline void spawn_accept(side_t& side, machine_t& at, std::uint64_t own,
                         tqnet::nyx_socket_t* listener, fake_service_t* service, bool accept) {
  fiber::spawn(fiber::current_scheduler(), [&side, &at, own, listener, service, accept] {
    {
      quiver::runtime_scope_t scope(rig_flags);
      side.conn = tqnet_service_connection_ref_t(
          new tqnet_service_connection_t(rig_flags, own, service, service));
      side.conn->accept(at.manager.get(), listener);
      side.handshake = side.conn->wait_handshake();
      if (side.handshake.received && side.handshake.type == handshake_hello) {
        if (accept) {
          side.conn->send_accept();
          side.serve();
        } else {
          side.conn->send_reject();
        }
      }
      side.conn.reset();
    }
    side.ended = true;
  });
}

// The test fiber's runtime turns until `done`, at most `limit_ms`; its
// other mail is kept in order.
template <class F>
bool pump_until(F done, std::deque<fiber::msg_ref_t>& mail, std::uint32_t limit_ms = 10000) {
  const quiver::dispatcher_ref_t host = quiver::get_runtime()->get_host();
  const auto runtime_host = quiver::query<quiver::i_runtime_host_t>(host.get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A plain timer of our own: the host's timed wait adds its retry policy's slack.
    fiber::timer_t tick;
    tick.start(10);
    for (;;) {
      if (host->wait(0) != quiver::wait_message) break;
      fiber::msg_ref_t msg = runtime_host->take_message();
      if (fiber::msg_match<fiber::timer_t::expired_t>(&tick, msg)) break;
      if (msg) mail.push_back(msg);
    }
  }
  return true;
}

// Takes an accept notice of `listener` from the mail, waiting up to 10 s.
inline bool take_accept(tqnet::nyx_socket_t* listener, std::deque<fiber::msg_ref_t>& mail) {
  auto found = [&] {
    for (auto it = mail.begin(); it != mail.end(); ++it) {
      if (tqnet::endpoint_event<tqnet::nyx_socket_t::accept_msg_t>(listener, *it)) {
        mail.erase(it);
        return true;
      }
    }
    return false;
  };
  bool taken = false;
  return pump_until([&] { return taken || (taken = found()); }, mail);
}

// A proxy of the connection published by `side`, as the service holds it.
template <class I>
base::auto_acquire_t<I> proxy_of(const side_t& side) {
  auto storage = quiver::query<i_inproc_object_storage_t>(
      quiver::get_runtime()->get_inproc_object_storage().get());
  return quiver::query<I>(storage->get_object(side.published_id).get());
}

inline base::auto_blob_t data_frame(const quiver::rpc_address_t& to, std::uint32_t payload) {
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  out.write_u8(frame_data);
  to.write(out);
  out.write_u32(payload);
  blob.truncate(out.get_position());
  return blob;
}

}  // namespace quiver_impl::connection_test
