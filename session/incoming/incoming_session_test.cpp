#include "session/incoming/incoming_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/sync/wake_pipe.h"
#include "imaging/png/png_image.h"
#include "platform/clipboard/clipboard_test_util.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/incoming/incoming_test_util.h"
#include "session/incoming/session_link_test_util.h"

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
  void stop_privacy() override { ++privacy_stops; }
  void set_input_active(bool active) override { input_active = active; }
  void set_pointer_allowed(bool) override {}
  bool deliver_pointer_event(std::uint64_t a, std::uint64_t, std::uint32_t peer) override {
    if (!pointer_feature) return false;
    pointer_events.push_back({a, peer});
    return true;
  }
  bool pointer_feature = false;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pointer_events;
  std::mutex lock;
  int privacy_stops = 0;
  bool input_active = false;
  std::vector<std::string> routes;
  bool local = false;
  double rate = 0;
  std::vector<bool> streams;
  counter_t changed;
};

struct local_input_t : i_local_input_t {
  void block() override { ++blocks; }
  void unblock() override { ++unblocks; }
  void reset() override { ++resets; }
  void set_monitor_enabled(bool enabled) override { monitor = enabled; }
  int blocks = 0;
  int unblocks = 0;
  int resets = 0;
  bool monitor = true;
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
    d.local_input = &local_input_;
    d.platform = &platform_;
    d.desktop_picture = picture_;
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
  local_input_t local_input_;
  struct yes_t : i_platform_answers_t {
    bool supports(std::uint32_t) override { return true; }
  } platform_;
  std::function<imaging::image_t()> picture_;
  test::host_log_t log_;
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

TEST_F(incoming_session_test, what_the_session_sends_the_host_and_the_peer) {
  // The fixture keeps the log: the host's link delivers into it until the teardown.
  test::host_log_t& log = log_;
  test::log_on<session_action_packet_t>(host_, log);
  test::log_on<session_packet_0e_t>(host_, log);
  test::log_on<session_packet_01_t>(host_, log);
  test::log_on<vpn_address_packet_t>(host_, log);
  test::log_on<session_packet_5a_t>(host_, log);
  test::log_on<session_permissions_packet_t>(host_, log);
  // The peer's packets arrive in envelopes; a channel opens them.
  ipc_packet_link_t host_link(&host_);
  packet_channel_t peer_view(&host_link, default_channel, false);
  peer_view.set_handler(base::prot::member_packet_handler_t<session_packet_18_t, test::host_log_t>(
      &log, &test::host_log_t::on<session_packet_18_t>));
  peer_view.set_handler(base::prot::member_packet_handler_t<session_packet_1b_t, test::host_log_t>(
      &log, &test::host_log_t::on<session_packet_1b_t>));
  peer_view.set_handler(
      base::prot::member_packet_handler_t<permission_notice_packet_t, test::host_log_t>(
          &log, &test::host_log_t::on<permission_notice_packet_t>));
  peer_view.set_handler(base::prot::member_packet_handler_t<system_info_packet_t, test::host_log_t>(
      &log, &test::host_log_t::on<system_info_packet_t>));
  build_session();

  session_->send_action_text("hello");
  session_->request_action_4();
  EXPECT_TRUE(session_->action4_requested());
  session_->send_process_value(7);
  session_->send_flagged_peer_info();
  session_->send_vpn_notice(true);
  session_->on_message_data("enable_bandwidth_limit=1,limit_after=300");
  session_->on_message_data("nothing useful");  // logged, nothing sent
  session_->send_kind12_notice();
  session_->send_kind12_notice();  // once until withdrawn
  session_->send_kind13_notice();
  session_->send_chat_text("hi");
  ASSERT_TRUE(log.received.wait_for(9));
  EXPECT_EQ(log.take_ids(),
            (std::vector<std::uint8_t>{0x17, 0x17, 0x0e, 0x01, 0x43, 0x5a, 0x18, 0x18, 0x1b}));
  EXPECT_STREQ(log.get<session_action_packet_t>(0x17)->text.c_str(), "");  // the last is kind 4
  EXPECT_EQ(log.get<session_action_packet_t>(0x17)->kind, 4u);
  EXPECT_TRUE(log.get<session_packet_0e_t>(0x0e)->value);
  EXPECT_EQ(log.get<session_packet_01_t>(0x01)->version_flags & 2u, 2u);
  EXPECT_STREQ(log.get<session_packet_01_t>(0x01)->identity.alias.c_str(), "-");
  EXPECT_EQ(log.get<vpn_address_packet_t>(0x43)->kind, 5u);
  EXPECT_EQ(log.get<session_packet_5a_t>(0x5a)->limit_after, 300u);
  EXPECT_EQ(log.get<session_packet_18_t>(0x18)->kind, 13u);
  EXPECT_STREQ(log.get<session_packet_1b_t>(0x1b)->text.c_str(), "hi");

  // Past state 3 a permission change reports all 17 to the peer first,
  // then the whole set to the host.
  session_->set_state(2);
  session_->permissions().allow_clipboard(true);
  ASSERT_TRUE(log.received.wait_for(9 + 1 + 17 + 1));
  const std::vector<std::uint8_t> ids = log.take_ids();
  ASSERT_EQ(ids.size(), 19u);
  EXPECT_EQ(ids.front(), 0x17);  // clipboard kind 3 to the host
  EXPECT_EQ(ids.back(), 0x2c);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x06), 17);
  EXPECT_EQ(log.get<session_action_packet_t>(0x17)->kind, 3u);

  // System information only with permission 14 active.
  session_->send_system_info();
  ASSERT_TRUE(log.received.wait_for(9 + 19 + 1));
  EXPECT_EQ(log.get<system_info_packet_t>(0x1e)->status,
            std::uint32_t{system_info_packet_t::status_not_permitted});
  EXPECT_TRUE(log.get<system_info_packet_t>(0x1e)->info.host_name.empty());
  session_->permissions().set_permission(permission_sysinfo, true);
  ASSERT_TRUE(session_->permissions().permission_state(permission_sysinfo).is_active());
  log.received.wait_for(9 + 19 + 1 + 2);  // the notice and the set
  session_->send_system_info();
  ASSERT_TRUE(log.received.wait_for(9 + 19 + 1 + 2 + 1));
  EXPECT_EQ(log.get<system_info_packet_t>(0x1e)->status, 0u);
}

TEST_F(incoming_session_test, local_input_is_blocked_once_and_freed_by_the_permission_or_the_end) {
  build_session();
  EXPECT_TRUE(session_->block_local_input());
  EXPECT_FALSE(session_->block_local_input());
  EXPECT_EQ(local_input_.blocks, 1);
  EXPECT_FALSE(local_input_.monitor);
  session_->permissions().allow_block_input(false);
  EXPECT_EQ(local_input_.unblocks, 1);
  EXPECT_TRUE(local_input_.monitor);
  EXPECT_FALSE(session_->input_blocked());
  session_->block_local_input();
  // Privacy off undoes only the block privacy mode made, not this one.
  session_->permissions().allow_privacy(false);
  EXPECT_EQ(local_input_.unblocks, 1);
  EXPECT_TRUE(session_->input_blocked());
  EXPECT_EQ(monitor_.privacy_stops, 1);
  session_->permissions().compute_supported();
  session_->permissions().allow_input(true);
  EXPECT_TRUE(monitor_.input_active);
  session_->block_local_input();
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  session_.reset();
  // The end frees local input once, whatever the count.
  EXPECT_EQ(local_input_.resets, 1);
  EXPECT_TRUE(local_input_.monitor);
}

TEST_F(incoming_session_test, audio_needs_a_transmission_and_bitrate_levels_stop_at_63) {
  base::event_dispatcher_t audio_dispatcher(1);
  audio_dispatcher.start();
  {
    audio_capture_t capture(&audio_dispatcher, 2);
    connect_host(host_);
    on_control_thread(dispatcher_, [&] {
      incoming_session_deps_t d = deps();
      d.audio_device = &capture;
      session_ = std::make_unique<incoming_session_t>(d);
    });
    session_->permissions().compute_supported();
    session_->permissions().allow_audio(true);
    EXPECT_TRUE(session_->has_audio_sender());
    session_->set_audio_bitrate_level(63);
    session_->set_audio_bitrate_level(64);  // logged and ignored
    session_->permissions().allow_audio(false);
    EXPECT_FALSE(session_->has_audio_sender());
    // The alternative audio path does not exist here: audio stays off.
    session_->set_flags(0x13D);
    session_->permissions().allow_audio(true);
    EXPECT_FALSE(session_->has_audio_sender());
    on_control_thread(dispatcher_, [this] { session_->stop(); });
    session_.reset();
    on_control_thread(audio_dispatcher, [&] { capture.stop(); });
  }
  audio_dispatcher.stop();
}

// A newly selected display: a recording session draws its frame round it
// in the recording colour and width, any other session reports the watched
// display.
TEST_F(incoming_session_test, a_recording_session_frames_its_display_and_others_report_it) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> watched;
  std::vector<std::pair<std::uint32_t, recording_frame_t>> frames;
  connect_host(host_);
  on_control_thread(dispatcher_, [&] {
    incoming_session_deps_t d = deps();
    d.display_selected = [&](std::uint32_t serial, std::uint32_t index) {
      watched.emplace_back(serial, index);
    };
    d.recording_frame = [&](std::uint32_t serial, const recording_frame_t& frame) {
      frames.emplace_back(serial, frame);
    };
    session_ = std::make_unique<incoming_session_t>(d);
  });
  const std::uint32_t serial = session_->serial();
  struct row_t {
    std::uint32_t flags;
    const char* colour;  // setting; null: the built-in one
    const char* width;
    std::uint32_t argb;  // 0: no frame, the watched display reported
    std::uint32_t drawn_width;
  } rows[] = {
      {0x13D, nullptr, nullptr, 0x802BBD3Cu, 5},
      {0x13D, "#11223344", "9", 0x44112233u, 9},
      {0x3D, nullptr, nullptr, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.flags);
    if (row.colour != nullptr) settings_.put("tq.screen_recording.screen_frame.color", row.colour);
    if (row.width != nullptr) settings_.put("tq.screen_recording.screen_frame.width", row.width);
    watched.clear();
    frames.clear();
    session_->set_flags(row.flags);
    on_control_thread(dispatcher_,
                      [&] { session_->on_display_selected(1, base::rect_t(1024, 0, 2048, 768)); });
    if (row.argb == 0) {
      EXPECT_TRUE(frames.empty());
      EXPECT_EQ(watched, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{serial, 1}}));
      continue;
    }
    EXPECT_TRUE(watched.empty());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, serial);
    EXPECT_EQ(frames[0].second.monitor, 1u);
    EXPECT_EQ(frames[0].second.monitor_rect, base::rect_t(1024, 0, 2048, 768));
    EXPECT_EQ(frames[0].second.colour, row.argb);
    EXPECT_EQ(frames[0].second.width, row.drawn_width);
  }
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  session_.reset();
}

TEST_F(incoming_session_test, the_idle_timer_ends_a_session_without_input_with_reason_27) {
  settings_.put("tq.security.auto_disconnect.mode", "1");
  settings_.put("tq.security.auto_disconnect.timeout", "1");
  build_session();
  const auto started = std::chrono::steady_clock::now();
  on_control_thread(dispatcher_, [this] { session_->start_timers(); });
  ASSERT_TRUE(host_side_.received.wait_for(1));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(950));
  ::usleep(200000);
  std::lock_guard<std::mutex> guard(host_side_.lock);
  EXPECT_EQ(host_side_.results,
            std::vector<result_t>{result_t::from_desk_rt_code(desk_rt_auto_disconnect)});
}

TEST_F(incoming_session_test, the_clipboard_channel_follows_the_profile_and_the_permission) {
  platform::test::memory_clipboard_t general;
  platform::test::memory_clipboard_t private_board;
  clipboard_monitor_t monitor(general, false, clipboard_sync_text);
  clipboard_parts_t parts{&monitor, &general, &private_board, nullptr};
  connect_host(host_);
  on_control_thread(dispatcher_, [&] {
    incoming_session_deps_t d = deps();
    d.clipboard = &parts;
    session_ = std::make_unique<incoming_session_t>(d);
  });
  incoming_permissions_t& perms = session_->permissions();
  permission_profile_t profile;
  profile.set_permission(permission_clipboard, 1);
  perms.set_profile(profile);
  perms.allow_clipboard(true);
  EXPECT_FALSE(session_->has_clipboard_channel());  // the profile is not enabled
  profile.enabled = 1;
  perms.set_profile(profile);
  perms.allow_clipboard(true);
  EXPECT_TRUE(session_->has_clipboard_channel());
  // Files follow permission 12: allowed and enabled.
  perms.allow_clipboard_files(true);
  EXPECT_EQ(monitor.sync_mode(), clipboard_sync_text | clipboard_sync_files);
  perms.allow_clipboard_files(false);
  EXPECT_EQ(monitor.sync_mode(), clipboard_sync_text);
  perms.allow_clipboard(false);
  EXPECT_FALSE(session_->has_clipboard_channel());
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  session_.reset();
}

struct counting_switch_t : i_system_switch_t {
  explicit counting_switch_t(int* writes) : writes(writes) {}
  bool read() override { return false; }
  void write(bool) override { ++*writes; }
  int* writes;
};

TEST_F(incoming_session_test, a_session_without_the_desktop_changes_no_local_state) {
  int writes = 0;
  state_holder_t::switches_t switches;
  for (auto& entry : switches) entry = std::make_unique<counting_switch_t>(&writes);
  state_holder_t app_holder(std::move(switches));
  connect_host(host_);
  on_control_thread(dispatcher_, [&] {
    incoming_session_deps_t d = deps();
    d.state_holder = &app_holder;
    session_ = std::make_unique<incoming_session_t>(d);
  });
  EXPECT_EQ(session_->state_holder(), &app_holder);
  session_->install_null_state_holder();
  state_holder_t* holder = session_->state_holder();
  ASSERT_NE(holder, &app_holder);
  holder->set_and_apply(0, true);
  holder->apply();
  EXPECT_FALSE(holder->set_display_resolution("screen_1", base::extent_t(800, 600)));
  EXPECT_EQ(writes, 0);
  // The application's holder does reach its switches.
  app_holder.set_and_apply(0, true);
  EXPECT_GT(writes, 0);
  on_control_thread(dispatcher_, [this] { session_->stop(); });
  session_.reset();
}

TEST_F(incoming_session_test, pointer_events_wait_for_the_pointer_feature) {
  build_session();
  session_->set_peer_id(77);
  session_->deliver_pointer_event(1, 10);
  session_->deliver_pointer_event(2, 20);
  monitor_.pointer_feature = true;
  session_->deliver_pointer_event(3, 30);
  EXPECT_EQ(monitor_.pointer_events,
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{3, 77}}));
  const auto pending = session_->take_pending_pointer_events();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].a, 1u);
  EXPECT_EQ(pending[1].b, 20u);
  EXPECT_EQ(pending[1].peer_id, 77u);
  EXPECT_TRUE(session_->take_pending_pointer_events().empty());
}

TEST_F(incoming_session_test, facts_start_blank_and_the_credential_decides_what_is_remembered) {
  build_session();
  const incoming_facts_t facts = session_->facts();
  EXPECT_EQ(facts.peer_user.client_id, 0u);
  EXPECT_STREQ(facts.peer_user.alias.c_str(), "-");
  EXPECT_STREQ(facts.peer_user.display_name.c_str(), "-");
  EXPECT_EQ(facts.own_caps, capabilities_t());
  EXPECT_EQ(facts.feature_word.value(), 0u);
  EXPECT_FALSE(session_->options_suppressed());
  EXPECT_EQ(session_->credential_kind(), -1);
  session_->set_peer_id(4242);
  session_->set_state(2);
  // No credential yet: nothing is remembered.
  session_->permissions().set_permission(permission_vpn, true);
  EXPECT_TRUE(settings_.stored("tq.security.permission_profiles.address_to_profile").empty());
  session_->set_credential(session_credential_t::accepted_by_user("_default"));
  EXPECT_EQ(session_->credential_kind(), 0);
  session_->permissions().set_permission(permission_vpn, true);
  const base::string_t map = settings_.stored("tq.security.permission_profiles.address_to_profile");
  EXPECT_EQ(std::string(map.c_str()).rfind("4242:", 0), 0u) << map.c_str();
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

TEST_F(incoming_session_test,
       the_peer_gets_the_privacy_background_and_the_host_the_recording_request) {
  picture_ = [] {
    imaging::image_t picture(40, 30, imaging::format_bgrx);
    for (std::int32_t y = 0; y < 30; ++y) std::memset(picture.pixel(0, y), 0x55, 40 * 4);
    return picture;
  };
  // The fixture keeps the log: the host's link delivers into it until the teardown.
  test::host_log_t& log = log_;
  test::log_on<incoming_recording_packet_t>(host_, log);
  ipc_packet_link_t host_link(&host_);
  packet_channel_t peer_view(&host_link, default_channel, false);
  peer_view.set_handler(base::prot::member_packet_handler_t<thumbnail_packet_t, test::host_log_t>(
      &log, &test::host_log_t::on<thumbnail_packet_t>));
  build_session();
  on_control_thread(dispatcher_, [&] { session_->register_start_handlers(); });

  peer_view.send(thumbnail_packet_t::request(64, 48, base::auto_blob_t()), 3, default_channel);
  ASSERT_TRUE(log.received.wait_for(1));
  auto answer = log.get<thumbnail_packet_t>(0x15);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, thumbnail_packet_t::kind_answer);
  EXPECT_EQ(imaging::decode_png(answer->image.data(), answer->image.size()).width(), 64);
  peer_view.send(thumbnail_packet_t::request(512, 48, base::auto_blob_t()), 3, default_channel);
  ASSERT_TRUE(log.received.wait_for(2));
  EXPECT_EQ(log.get<thumbnail_packet_t>(0x15)->kind, thumbnail_packet_t::kind_refused);

  session_->send_recording_auto_start();
  ASSERT_TRUE(log.received.wait_for(3));
  auto recording = log.get<incoming_recording_packet_t>(0x0f);
  ASSERT_TRUE(recording);
  EXPECT_FALSE(recording->auto_start);  // recording is not offered without the switch
}

}  // namespace
}  // namespace app
