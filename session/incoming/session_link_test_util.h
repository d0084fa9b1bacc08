#pragma once
// A fake session host on a real IPC link to an incoming session: the
// listening endpoint the session accepts from, the host's endpoint with a
// channel over it for the peer's packets, and a log of what arrives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_packet_link.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/sync/wake_pipe.h"
#include "session/incoming/incoming_session.h"
#include "session/incoming/incoming_test_util.h"

namespace app::test {

// What reaches the session host: the ids of the IPC packets and of the
// packets inside the channel's envelopes, in order, and the last of each.
struct host_log_t {
  template <class packet_class_t>
  void on(const base::auto_acquire_t<packet_class_t>& packet) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ids.push_back(packet->id());
      last[packet->id()] = base::auto_acquire_t<tqnet::packet_t>(packet.get());
    }
    received.bump();
  }
  template <class packet_class_t>
  base::auto_acquire_t<packet_class_t> get(std::uint8_t id) {
    std::lock_guard<std::mutex> guard(lock);
    return base::auto_acquire_t<packet_class_t>(dynamic_cast<packet_class_t*>(last[id].get()));
  }
  std::vector<std::uint8_t> take_ids() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::uint8_t> out;
    out.swap(ids);
    return out;
  }
  std::mutex lock;
  std::vector<std::uint8_t> ids;
  base::auto_acquire_t<tqnet::packet_t> last[256];
  base::test::counter_t received;
};

template <class packet_class_t, class link_t>
void log_on(link_t& link, host_log_t& log) {
  link.add_packet_handler(base::prot::member_packet_handler_t<packet_class_t, host_log_t>(
      &log, &host_log_t::on<packet_class_t>));
}

template <class packet_class_t>
void log_peer(packet_channel_t& channel, host_log_t& log) {
  channel.set_handler(base::prot::member_packet_handler_t<packet_class_t, host_log_t>(
      &log, &host_log_t::on<packet_class_t>));
}

// True once `done` holds, polling for at most ten seconds (a loaded
// machine under the sanitizers is slow to code a first frame).
template <class predicate_t>
bool eventually(predicate_t done) {
  for (int round = 0; round < 2000; ++round) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class session_link_test_t : public ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    ASSERT_TRUE(ns_.create(prefix_, false));
    scope_ = ipc_scope_t{prefix_, false, static_cast<std::uint32_t>(::geteuid())};
    const base::upid_t self(base::current_pid());
    ASSERT_TRUE(listener_.listen(scope_, self));
    dispatcher_.start();
    ASSERT_TRUE(host_.connect(scope_, self, self));
    base::test::on_control_thread(dispatcher_, [this] { host_.start(); });
  }
  void TearDown() override {
    base::test::on_control_thread(dispatcher_, [this] {
      if (session_) session_->stop();
      host_.stop();
    });
    dispatcher_.stop();
    session_.reset();
    ipc_test_t::TearDown();
  }
  incoming_session_deps_t base_deps() {
    incoming_session_deps_t d;
    d.dispatcher = &dispatcher_;
    d.wake = &wake_;
    d.provider = &settings_.provider;
    d.listener = &listener_;
    d.platform = &answers_;
    return d;
  }
  // The host's start message for a peer of client id 4242 ("peer").
  bool send_start_message(std::uint32_t session_flags) {
    user_identity_t peer;
    peer.client_id = 4242;
    peer.alias = "peer";
    return host_.send(session_start_packet_t(peer, capabilities_t(), session_flags,
                                             tqnet::connection_flags_t(), tqnet::feature_word_t(),
                                             0, "", string_map_t()));
  }
  // The session started and its state says so: the start's last steps
  // (the started hook, then the running state) follow the started flag.
  bool running() { return session_ && session_->started() && session_->state() == session_running; }
  // On the control thread, with its handler registration done.
  void build(const incoming_session_deps_t& d) {
    base::test::on_control_thread(dispatcher_,
                                  [&] { session_ = std::make_unique<incoming_session_t>(d); });
    base::test::on_control_thread(dispatcher_, [] {});
  }

  ipc_namespace_t ns_;
  ipc_scope_t scope_;
  settings_t settings_;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_{3};
  ipc_endpoint_t listener_{&dispatcher_, &wake_};
  ipc_endpoint_t host_{&dispatcher_, &wake_};
  ipc_packet_link_t host_link_{&host_};
  // The peer's end of the session channel, through the host.
  packet_channel_t peer_view_{&host_link_, default_channel, false};
  struct yes_t : i_platform_answers_t {
    bool supports(std::uint32_t) override { return true; }
  } answers_;
  std::unique_ptr<incoming_session_t> session_;
};

}  // namespace app::test
