// A whole incoming session on a private Xvfb: a fake session host on a
// real IPC link starts it with its link packets; the screen the session
// captures reaches the host's end as slices that decode to the same
// pixels, and the peer's key and pointer packets reach the display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/input/input_injector.h"
#include "imaging/encoder/capture_display.h"
#include "platform/capture/screen_capture.h"
#include "platform/display/cursor.h"
#include "platform/input/input_injector.h"
#include "platform/input/input_recorder.h"
#include "platform/input/local_activity.h"
#include "platform/input/local_input_monitor.h"
#include "platform/paint_test_util.h"
#include "platform/xvfb_test_util.h"
#include "protocol/peer/input_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "session/incoming/desktop_test_util.h"
#include "session/incoming/incoming_session.h"
#include "session/incoming/session_link_test_util.h"

namespace app {
namespace {

using recorded_t = platform::recorded_input_t;

// The session host's end: the peer's packets out of the channel's
// envelopes as the slice peer reads them.
struct peer_end_t {
  template <class packet_class_t>
  void on(const base::auto_acquire_t<packet_class_t>& packet) {
    test::bytes_t bytes = test::packet_bytes(*packet);
    const std::uint8_t id = bytes.empty() ? std::uint8_t{0} : bytes[0];
    if (id == 0x0c) ++cursors;
    std::lock_guard<std::mutex> guard(lock);
    packets.push_back({id, 0, std::move(bytes)});
  }
  std::vector<test::sent_packet_t> take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(packets, {});
  }
  std::mutex lock;
  std::vector<test::sent_packet_t> packets;
  std::atomic<int> cursors{0};
};

key_event_t key(key_code_t code, bool released) {
  key_event_t event;
  event.kind = key_event_t::op_key;
  event.key = code;
  event.flags = released ? key_event_t::flag_key_up : 0;
  return event;
}

// The display's privacy mode: on while started.
struct privacy_display_t : i_privacy_display_t {
  bool privacy_active() override { return active.load(); }
  bool start_privacy() override {
    active = true;
    return true;
  }
  void stop_privacy() override { active = false; }
  std::atomic<bool> active{false};
};

class x11_session : public test::session_link_test_t {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    session_link_test_t::SetUp();
    platform_injector_ = platform::make_x11_input_injector();
    ASSERT_TRUE(platform_injector_);
    injector_ = std::make_unique<input_injector_t>(platform_injector_.get());
    capture_ = std::make_unique<imaging::capture_display_t>(platform::x11_screen_capture());
    activity_ = platform::make_x11_local_activity_source();
    cursor_ = platform::make_x11_cursor_source();
    ASSERT_TRUE(activity_ && cursor_);
    platform::local_input_sources_t sources;
    sources.activity = activity_.get();
    sources.cursor = cursor_.get();
    monitor_ = std::make_unique<platform::local_input_monitor_t>(sources);
    monitor_->start();
    peer_view_.set_handler(base::prot::member_packet_handler_t<session_packet_0a_b_t, peer_end_t>(
        &peer_, &peer_end_t::on<session_packet_0a_b_t>));
    peer_view_.set_handler(base::prot::member_packet_handler_t<frame_update_packet_t, peer_end_t>(
        &peer_, &peer_end_t::on<frame_update_packet_t>));
    peer_view_.set_handler(base::prot::member_packet_handler_t<cursor_packet_t, peer_end_t>(
        &peer_, &peer_end_t::on<cursor_packet_t>));
    incoming_session_deps_t d = base_deps();
    d.capture = capture_.get();
    d.injector = injector_.get();
    d.input_monitor = monitor_.get();
    d.slice_count = 4;
    d.privacy = &privacy_;
    build(d);
  }
  void TearDown() override {
    if (!server_.running()) return;
    session_link_test_t::TearDown();
    if (monitor_) monitor_->stop();
  }
  static permission_profile_t test_profile() {
    permission_profile_t profile;
    profile.name = "test";
    profile.enabled = 1;
    return profile;
  }
  // The host's start message and decision; true once the session runs.
  bool start_session(std::uint32_t flags, const permission_profile_t& profile) {
    return send_start_message(flags) &&
           host_.send(session_credential_packet_t(
               logon_password, flags, session_credential_t::whole_profile(profile), false)) &&
           test::eventually([&] { return running(); });
  }
  // The slices so far into the peer's picture; true once a whole frame
  // shows `rgb` at both points (the slices of a frame come in any order).
  bool shows(std::uint32_t rgb, int x, int y, int x2, int y2) {
    if (!slices_.receive(peer_.take())) return false;
    return slices_.receiver && slices_.frames > 0 && slices_.slices == 0 &&
           test::rgb_at(slices_.receiver->picture, x, y) == rgb &&
           test::rgb_at(slices_.receiver->picture, x2, y2) == rgb;
  }

  platform::test::xvfb_server_t server_{"640x480x24"};
  privacy_display_t privacy_;
  peer_end_t peer_;
  test::slice_peer_t slices_;
  std::unique_ptr<platform::i_input_injector_t> platform_injector_;
  std::unique_ptr<input_injector_t> injector_;
  std::unique_ptr<imaging::capture_display_t> capture_;
  std::unique_ptr<platform::i_local_activity_source_t> activity_;
  std::unique_ptr<platform::i_cursor_source_t> cursor_;
  std::unique_ptr<platform::local_input_monitor_t> monitor_;
};

TEST_F(x11_session, the_host_starts_it_and_the_screen_and_input_cross_the_link) {
  ASSERT_TRUE(platform::test::fill_root_rect(0, 0, 640, 480, 0x102030));
  constexpr std::uint32_t desktop_and_input = 0x21;

  // The start message, then the service's decision with a profile that
  // allows input.
  permission_profile_t profile = test_profile();
  profile.set_permission(permission_input, 1);
  ASSERT_TRUE(start_session(desktop_and_input, profile));
  EXPECT_EQ(session_->state(), static_cast<std::uint32_t>(session_running));
  EXPECT_EQ(session_->flags(), desktop_and_input);
  EXPECT_EQ(session_->facts().peer_user.client_id, 4242u);
  ASSERT_NE(session_->desktop(), nullptr);
  ASSERT_TRUE(session_->screen()->has_input());

  // No picture is coded before the peer opens the stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const test::sent_packet_t& packet : peer_.take()) {
    EXPECT_NE(packet.id, 0x0b);
    EXPECT_NE(packet.id, 0x0a);
  }
  // The peer picks the lossless quality with full colour, then opens it.
  peer_view_.send(session_option_packet_t(1, 9), 3, default_channel);
  peer_view_.send(session_option_packet_t(19, 1), 3, default_channel);
  peer_view_.send(session_option_packet_t(10, 1), 3, default_channel);
  EXPECT_TRUE(test::eventually([&] { return shows(0x102030, 5, 5, 634, 474); }));
  ASSERT_TRUE(platform::test::fill_root_rect(200, 100, 150, 90, 0xff8000));
  EXPECT_TRUE(test::eventually([&] { return shows(0xff8000, 200, 100, 349, 189); }));
  ASSERT_TRUE(slices_.receiver);
  const imaging::image_t& picture = slices_.receiver->picture;
  EXPECT_EQ(picture.width(), 640);
  EXPECT_EQ(test::rgb_at(picture, 200, 100), 0xff8000u);
  EXPECT_EQ(test::rgb_at(picture, 350, 190), 0x102030u);
  EXPECT_EQ(test::rgb_at(picture, 199, 99), 0x102030u);
  // The local cursor's shape went out with the running desktop.
  EXPECT_TRUE(test::eventually([&] { return peer_.cursors.load() > 0; }));

  // The local user switches input on; the peer's key and pointer reach
  // the display.
  session_permissions_packet_t update(session_permissions_packet_t::kind_changed);
  update.set(permission_input, permission_allowed | permission_enabled | permission_supported);
  update.profile_text = profile.to_text();
  ASSERT_TRUE(host_.send(update));
  ASSERT_TRUE(test::eventually([&] { return session_->screen()->input_active(); }));
  std::unique_ptr<platform::i_input_recorder_t> recorder = platform::make_x11_input_recorder();
  ASSERT_TRUE(recorder);
  peer_view_.send(key_event_packet_t(0, key(47, false)), 0, default_channel);
  peer_view_.send(key_event_packet_t(1, key(47, true)), 0, default_channel);
  std::vector<std::uint32_t> keys;
  for (const recorded_t& input : recorder->take(2, std::chrono::seconds(10))) {
    if (input.kind != recorded_t::kind_t::motion) keys.push_back(input.code);
  }
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{'a', 'a'}));
  peer_view_.send(pointer_packet_t(0, 120, 80, 0, 0), 0, default_channel);
  bool moved = false;
  for (int round = 0; round < 100 && !moved; ++round) {
    for (const recorded_t& input : recorder->take(1, std::chrono::milliseconds(100))) {
      moved =
          moved || (input.kind == recorded_t::kind_t::motion && input.x == 120 && input.y == 80);
    }
  }
  EXPECT_TRUE(moved);
}

// Privacy mode holds the local input block while it is on, and takes it
// again each time it starts.
TEST_F(x11_session, privacy_mode_blocks_local_input_each_time_it_starts) {
  permission_profile_t profile = test_profile();
  profile.set_permission(permission_input, 1);
  profile.set_permission(permission_privacy_feature, 1);
  ASSERT_TRUE(start_session(0x21, profile));
  ASSERT_NE(session_->desktop(), nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bool on = false;
    base::test::on_control_thread(dispatcher_, [&] { on = session_->enable_privacy(); });
    EXPECT_TRUE(on);
    EXPECT_TRUE(privacy_.active.load());
    EXPECT_TRUE(session_->input_blocked());
    base::test::on_control_thread(dispatcher_, [&] {
      session_->permissions().allow_privacy(false);
      session_->permissions().allow_privacy(true);
    });
    EXPECT_FALSE(privacy_.active.load());
    EXPECT_FALSE(session_->input_blocked());
  }
}

// The host's screen-recording request picks what is captured: an area of
// a display, then one window by its id.
TEST_F(x11_session, the_hosts_recording_request_selects_an_area_or_a_window) {
  ASSERT_TRUE(platform::test::fill_root_rect(0, 0, 640, 480, 0x102030));
  ASSERT_TRUE(platform::test::fill_root_rect(200, 100, 150, 90, 0xff8000));
  constexpr std::uint32_t desktop_only = 0x1;
  ASSERT_TRUE(start_session(desktop_only, test_profile()));
  peer_view_.send(session_option_packet_t(1, 9), 3, default_channel);
  peer_view_.send(session_option_packet_t(19, 1), 3, default_channel);
  peer_view_.send(session_option_packet_t(10, 1), 3, default_channel);
  EXPECT_TRUE(test::eventually([&] { return shows(0xff8000, 200, 100, 349, 189); }));

  screen_recording_packet_t area(13);
  area.number = 0;
  area.first_rect = base::rect_t{100, 50, 420, 290};
  ASSERT_TRUE(host_.send(area));
  EXPECT_TRUE(test::eventually([&] {
    return shows(0xff8000, 100, 50, 249, 139) && slices_.receiver->picture.width() == 320;
  }));
  EXPECT_EQ(slices_.receiver->picture.height(), 240);
  EXPECT_EQ(test::rgb_at(slices_.receiver->picture, 99, 49), 0x102030u);

  platform::test::painted_window_t window(400, 300, 160, 96, 0x2050a0);
  ASSERT_NE(window.id(), 0u);
  screen_recording_packet_t pick(13);
  pick.item = window.id();
  ASSERT_TRUE(host_.send(pick));
  EXPECT_TRUE(test::eventually(
      [&] { return shows(0x2050a0, 0, 0, 159, 95) && slices_.receiver->picture.width() == 160; }));
  EXPECT_EQ(slices_.receiver->picture.height(), 96);
}

// A local recording session takes its options from the host, and its
// pictures reach the host in envelopes of their own.
TEST_F(x11_session, a_local_recording_sessions_pictures_reach_the_host_in_envelopes) {
  ASSERT_TRUE(platform::test::fill_root_rect(0, 0, 640, 480, 0x406080));
  constexpr std::uint32_t recorded_desktop = 0x101;
  ASSERT_TRUE(start_session(recorded_desktop, test_profile()));
  ASSERT_NE(session_->desktop(), nullptr);
  ASSERT_TRUE(host_.send(session_option_packet_t(1, 9)));
  ASSERT_TRUE(host_.send(session_option_packet_t(19, 1)));
  ASSERT_TRUE(host_.send(session_option_packet_t(10, 1)));
  EXPECT_TRUE(test::eventually([&] { return shows(0x406080, 5, 5, 634, 474); }));
}

}  // namespace
}  // namespace app
