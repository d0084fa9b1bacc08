#include "session/in/incoming_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/sync/wake_pipe.h"
#include "session/in/incoming_test_util.h"

namespace app {
namespace {

using base::test::counter_t;
using base::test::on_control_thread;

base::upid_t self() { return base::upid_t(base::current_pid()); }

// The session host's end of the link: what the session sends it, counted.
struct host_side_t {
  void on_result(const base::auto_acquire_t<session_result_packet_t>& packet) {
    {
      std::lock_guard<std::mutex> guard(lock);
      results.push_back(packet->result);
    }
    received.bump();
  }
  std::mutex lock;
  std::vector<result_t> results;
  counter_t received;
};

struct monitor_t : i_link_monitor_t, i_incoming_features_t {
  void set_route(std::uint8_t kind, bool lan) override {
    std::lock_guard<std::mutex> guard(lock);
    routes.push_back(kind == 2 ? "direct" : "tunnel");
    local = lan;
    changed.bump();
  }
  void set_rate(double value) override {
    std::lock_guard<std::mutex> guard(lock);
    rate = value;
    changed.bump();
  }
  void set_stream_enabled(bool enabled) override {
    std::lock_guard<std::mutex> guard(lock);
    streams.push_back(enabled);
    changed.bump();
  }
  std::mutex lock;
  std::vector<std::string> routes;
  bool local = false;
  double rate = 0;
  std::vector<bool> streams;
  counter_t changed;
};

class incoming_session_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    ASSERT_TRUE(ns_.create(prefix_, false));
    scope_ = ipc_scope_t{prefix_, false, static_cast<std::uint32_t>(::geteuid())};
    ASSERT_TRUE(listener_.listen(scope_, self()));
    host_.add_packet_handler(
        base::prot::member_packet_handler_t<session_result_packet_t, host_side_t>(
            &host_side_, &host_side_t::on_result));
    dispatcher_.start();
  }
  void TearDown() override {
    on_control_thread(dispatcher_, [this] {
      if (session_) session_->stop();
      host_.stop();
      second_host_.stop();
    });
    dispatcher_.stop();
    session_.reset();
    ipc_test_t::TearDown();
  }
  incoming_session_deps_t deps() {
    incoming_session_deps_t d;
    d.dispatcher = &dispatcher_;
    d.wake = &wake_;
    d.provider = &settings_.provider;
    d.listener = &listener_;
    d.link_monitor = &monitor_;
    d.features = &monitor_;
    return d;
  }
  // The session host asks for the link, the session accepts it.
  void build_session(std::uint32_t state_before_registration = 3) {
    connect_host(host_);
    on_control_thread(dispatcher_, [&] {
      session_ = std::make_unique<incoming_session_t>(deps());
      // The registration is queued behind this call.
      session_->set_state(state_before_registration);
    });
    on_control_thread(dispatcher_, [] {});
  }
  void connect_host(ipc_endpoint_t& host) {
    ASSERT_TRUE(host.connect(scope_, self(), self()));
    on_control_thread(dispatcher_, [&] { host.start(); });
  }

  ipc_namespace_t ns_;
  ipc_scope_t scope_;
  test::settings_t settings_;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_{2};
  ipc_endpoint_t listener_{&dispatcher_, &wake_};
  ipc_endpoint_t host_{&dispatcher_, &wake_};
  ipc_endpoint_t second_host_{&dispatcher_, &wake_};
  host_side_t host_side_;
  monitor_t monitor_;
  std::unique_ptr<incoming_session_t> session_;
};

TEST_F(incoming_session_test, the_link_packets_arrive_over_a_real_ipc_link) {
  build_session();
  EXPECT_EQ(session_->flags(), 0x3Du);
  EXPECT_EQ(session_->route(), 0u);
  on_control_thread(dispatcher_, [this] {
    session_->register_start_handlers();
    session_->set_stream_allowed(true);
  });
  const std::uint8_t identity[] = {0x0a, 0xff};
  ASSERT_TRUE(host_.send(peer_connection_packet_t(1, true, "AES", base::auto_blob_t(identity, 2))));
  ASSERT_TRUE(monitor_.changed.wait_for(2));
  EXPECT_EQ(session_->route(), 2u);
  ASSERT_TRUE(host_.send(peer_connection_packet_t(2, false, "AES", base::auto_blob_t())));
  ASSERT_TRUE(host_.send(peer_connection_packet_t(0, false, "", base::auto_blob_t())));
  ASSERT_TRUE(monitor_.changed.wait_for(4));
  EXPECT_EQ(session_->route(), 0u);
  // No identity bytes travel as an empty byte string.
  EXPECT_STREQ(session_->encryption_text().c_str(), " ");

  // 0, 2, 1 arrive; 0, 1, 2 are delivered and the last flag is packet 2's.
  ASSERT_TRUE(host_.send(link_state_packet_t(0, false)));
  ASSERT_TRUE(host_.send(link_state_packet_t(2, true)));
  ASSERT_TRUE(host_.send(link_state_packet_t(1, false)));
  ASSERT_TRUE(host_.send(link_stats_packet_t(12.345)));
  ASSERT_TRUE(monitor_.changed.wait_for(8));
  {
    std::lock_guard<std::mutex> guard(monitor_.lock);
    EXPECT_EQ(monitor_.routes, (std::vector<std::string>{"tunnel", "direct", "tunnel"}));
    // set_stream_allowed, then the three link states in order.
    EXPECT_EQ(monitor_.streams, (std::vector<bool>{true, true, true, false}));
    EXPECT_DOUBLE_EQ(monitor_.rate, 12.34);
  }
  EXPECT_TRUE(session_->link_flag());

  // 0x28 changes nothing.
  ASSERT_TRUE(host_.send(process_quit_packet_t()));
  ASSERT_TRUE(host_.send(link_stats_packet_t(1.0)));
  ASSERT_TRUE(monitor_.changed.wait_for(9));
  EXPECT_EQ(session_->route(), 0u);
  EXPECT_FALSE(session_->end_sent());
}

TEST_F(incoming_session_test, end_session_sends_one_result_however_often_it_is_asked) {
  int teardowns = 0;
  connect_host(host_);
  on_control_thread(dispatcher_, [&] {
    incoming_session_deps_t d = deps();
    d.teardown = [&] { ++teardowns; };
    session_ = std::make_unique<incoming_session_t>(d);
  });
  on_control_thread(dispatcher_, [] {});
  const result_t user_close = result_t::from_desk_rt_code(desk_rt_user_close);
  session_->end_session(user_close);
  session_->end_session(result_t::from_desk_rt_code(desk_rt_auto_disconnect));
  // The host's own result reaches the session's handler, which ends nothing more.
  ASSERT_TRUE(host_.send(session_result_packet_t(result_t::from_desk_rt_code(desk_rt_quit))));
  ASSERT_TRUE(host_side_.received.wait_for(1));
  on_control_thread(dispatcher_, [] {});
  ::usleep(100000);
  std::lock_guard<std::mutex> guard(host_side_.lock);
  EXPECT_EQ(host_side_.results, std::vector<result_t>{user_close});
  EXPECT_TRUE(session_->closed());
  EXPECT_EQ(teardowns, 1);
}

TEST_F(incoming_session_test, serials_follow_each_other_and_a_late_registration_registers_nothing) {
  build_session(1);
  const std::uint32_t first = session_->serial();
  ASSERT_TRUE(host_.send(peer_connection_packet_t(1, false, "", base::auto_blob_t())));
  ::usleep(200000);
  EXPECT_EQ(session_->route(), 0u);  // never read
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  session_.reset();
  connect_host(second_host_);
  on_control_thread(dispatcher_, [&] { session_ = std::make_unique<incoming_session_t>(deps()); });
  EXPECT_EQ(session_->serial(), first + 1);
}

TEST_F(incoming_session_test, without_a_waiting_request_the_session_is_not_built) {
  on_control_thread(dispatcher_, [this] {
    try {
      incoming_session_t session(deps());
      ADD_FAILURE() << "built without a link";
    } catch (const base::construct_exception_t& error) {
      EXPECT_NE(std::string(error.what()).find("Couldn't accept."), std::string::npos);
    }
  });
}

}  // namespace
}  // namespace app
