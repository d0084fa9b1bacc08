#include "session/outgoing/remote_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/remote/frame_slice_decoder.h"
#include "imaging/remote/session_window_test_util.h"
#include "imaging/render/gl_screen_renderer.h"
#include "imaging/render/render_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/permission.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/remote_screen_test_util.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/thumbnail_request.h"

namespace app {
namespace {

// The bytes of a peer's packet inside the session channel's envelope.
std::vector<std::uint8_t> peer_envelope(const tqnet::packet_t& packet) {
  test::fake_packet_link_t scratch;
  packet_channel_t peer_channel(&scratch, default_channel, true);
  peer_channel.send(packet, 0, default_channel);
  return scratch.sent.at(0).bytes;
}
std::vector<std::uint8_t> service_packet(const tqnet::packet_t& packet) {
  test::fake_packet_link_t scratch;
  scratch.send(packet, 0, default_channel);
  return scratch.sent.at(0).bytes;
}

// A session accepted over a fake service link, its screen the real remote
// screen drawing into a memory surface.
class remote_screen_fixture_t : public ::testing::Test {
 protected:
  static constexpr int w = 200;
  static constexpr int h = 136;

  void SetUp() override { dispatcher.start(); }
  void TearDown() override {
    if (session) base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
    session.reset();
    dispatcher.stop();
  }

  void start(outgoing_session_config_t config = {}) {
    config.typed_address = "123456789";
    config.token_directory = dir / "tokens";
    config.control_loop = dispatcher.poster();
    session = std::make_unique<outgoing_session_t>(
        config, &service, &ui,
        [&](i_packet_link_t* channel) -> std::unique_ptr<i_session_screen_t> {
          auto made = std::make_unique<remote_screen_t>(
              &dispatcher, channel, &decoder,
              [&](bool) {
                return imaging::screen_renderer_ref_t(
                    new imaging::gl_screen_renderer_t(surface.get(), imaging::scale_unscaled));
              },
              false, dir.path());
          made->set_session_window(&window);
          screen = made.get();
          return made;
        });
    session->start();
    session_packet_01_t accepted;
    accepted.identity.client_id = 123456789;
    // The report arrives on the link's thread; the start runs on the control
    // thread, and the empty step after it waits for it.
    ASSERT_TRUE(service.deliver(service_packet(accepted)));
    base::test::on_control_thread(dispatcher, [] {});
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(session->state(), outgoing_session_t::state_t::state_running);
  }

  // The peer's list of one w x h monitor as frame `first` and its size as
  // the next.
  void deliver_one_monitor(std::uint8_t first) {
    display_list_packet_t list;
    list.channel = first;
    list.displays.push_back({true, {0, 0, w, h}});
    ASSERT_TRUE(service.deliver(peer_envelope(list)));
    const auto next = static_cast<std::uint8_t>(first + 1);
    ASSERT_TRUE(service.deliver(peer_envelope(session_packet_0a_b_t(next, w, h, 0))));
  }

  base::test::temp_dir_t dir;
  // Given to a session only when a test asks; outlives it.
  test::settings_provider_t settings;
  base::event_dispatcher_t dispatcher{2};
  test::fake_packet_link_t service;
  headless_ui_t ui;
  imaging::frame_slice_decoder_t decoder;
  std::unique_ptr<imaging::test::counting_surface_t> surface =
      std::make_unique<imaging::test::counting_surface_t>(
          platform::make_memory_render_surface(w, h));
  imaging::test::window_lines_t window;
  remote_screen_t* screen = nullptr;
  std::unique_ptr<outgoing_session_t> session;
};

TEST_F(remote_screen_fixture_t, an_accepted_session_shows_the_slices_of_its_channel) {
  start();
  if (HasFatalFailure()) return;
  deliver_one_monitor(0);
  if (HasFatalFailure()) return;

  const test::coded_frame_t frame = test::coded_frame(w, h, 54);
  const imaging::image_t& now = frame.picture;
  std::vector<std::vector<std::uint8_t>> slices;
  for (const frame_update_packet_t& wire : frame.slices) slices.push_back(peer_envelope(wire));
  ASSERT_FALSE(slices.empty());
  for (const auto& bytes : slices) ASSERT_TRUE(service.deliver(bytes));

  EXPECT_EQ(screen->packets_taken(), 2 + slices.size());
  const imaging::image_t shown = screen->image().renderer()->lock_viewport_image(0, 0);
  EXPECT_TRUE(imaging::test::same_pixels(shown, now, 0, 0, 0, 0, w, h));
  // The first picture asks the peer for its thumbnail (none stored here), once.
  base::test::on_control_thread(dispatcher, [] {});
  const std::vector<std::uint8_t> request = peer_envelope(own_thumbnail_request(""));
  EXPECT_EQ(std::count_if(service.sent.begin(), service.sent.end(),
                          [&](const auto& sent) { return sent.bytes == request; }),
            1);
  // The window heard of the list and its picture, then of the peer's highlight.
  ASSERT_TRUE(service.deliver(peer_envelope(visible_area_packet_t(base::rect_t(4, 5, 60, 70)))));
  ASSERT_TRUE(service.deliver(peer_envelope(visible_area_packet_t())));
  EXPECT_EQ(window.take(),
            (std::vector<std::string>{"state 8 0.0", "entry 0 ''", "mark 0", "size",
                                      "select marked", "highlight 4,70", "no highlight"}));

  // The user's monitor choice goes to the peer in the session channel's envelope.
  service.sent.clear();
  screen->image().select_monitor(0);
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].bytes, peer_envelope(session_packet_09_t(0)));
  // The session's actions reach the same component.
  session_actions_t* actions = session->session_actions();
  ASSERT_NE(actions, nullptr);
  actions->select_display(0);
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[1].bytes, peer_envelope(session_packet_09_t(0)));
  EXPECT_EQ(actions->requested_display(), 0u);
  EXPECT_EQ(actions->current_viewport_index(), 0);
  EXPECT_FALSE(actions->renderer_flag());
  EXPECT_TRUE(actions->take_screenshot());
}

// A peer whose frame 2 never comes: the sizes it sends after it pile up
// only to the image stream's bound, then the session asks the peer for a
// new picture (option 18), and the peer's restart (0x43 kind 0, value 1),
// numbered on from its last frame, brings a picture the view shows.
TEST_F(remote_screen_fixture_t, a_stalled_image_stream_asks_the_peer_for_a_new_picture) {
  start();
  if (HasFatalFailure()) return;
  deliver_one_monitor(0);
  if (HasFatalFailure()) return;
  const std::vector<std::uint8_t> refresh = peer_envelope(session_option_packet_t(18, 0));
  const auto refreshes = [&] {
    return std::count_if(service.sent.begin(), service.sent.end(),
                         [&](const auto& sent) { return sent.bytes == refresh; });
  };
  const std::vector<std::uint8_t> waiting = peer_envelope(session_packet_0a_b_t(3, w, h, 0));
  for (std::uint32_t i = 0; i < imaging::remote_image_t::max_image_backlog_items; ++i) {
    ASSERT_TRUE(service.deliver(waiting));
  }
  EXPECT_EQ(screen->image().image_backlog(), imaging::remote_image_t::max_image_backlog_items);
  EXPECT_EQ(refreshes(), 0);
  ASSERT_TRUE(service.deliver(waiting));
  EXPECT_EQ(screen->image().image_backlog(), 0u);
  EXPECT_EQ(refreshes(), 1);

  ASSERT_TRUE(service.deliver(peer_envelope(feature_control_packet_t(0, 40, 1))));
  deliver_one_monitor(41);
  if (HasFatalFailure()) return;
  test::coded_frame_t frame = test::coded_frame(w, h, 55);
  for (frame_update_packet_t& wire : frame.slices) {
    wire.channel = 43;
    ASSERT_TRUE(service.deliver(peer_envelope(wire)));
  }
  // The first picture shown posts the session's late start, which sends on
  // the control thread: let it run before this thread counts.
  base::test::on_control_thread(dispatcher, [] {});
  const imaging::image_t shown = screen->image().renderer()->lock_viewport_image(0, 0);
  EXPECT_TRUE(imaging::test::same_pixels(shown, frame.picture, 0, 0, 0, 0, w, h));
  EXPECT_EQ(screen->image().image_backlog(), 0u);
  EXPECT_EQ(refreshes(), 1);
}

// The peer's pointer position (0x13) reaches the view: the remote cursor is
// drawn there, and the view's own pointer wears the remote cursor's shape
// only while the peer's user leaves its pointer alone (a set state byte) and
// the peer allows our input, on this renderer and on the next one.
TEST_F(remote_screen_fixture_t, the_peers_pointer_position_and_input_permission_reach_the_view) {
  start();
  if (HasFatalFailure()) return;
  display_list_packet_t list;
  list.channel = 0;
  list.displays.push_back({true, {0, 0, w, h}});
  ASSERT_TRUE(service.deliver(peer_envelope(list)));
  ASSERT_TRUE(service.deliver(peer_envelope(session_packet_0a_b_t(1, w, h, 0))));
  const auto bits = [&] { return screen->image().renderer()->cursor_bits(); };
  ASSERT_FALSE(screen->image().renderer()->is_live());
  ASSERT_EQ(bits(), 14u);

  ASSERT_TRUE(service.deliver(peer_envelope(cursor_position_packet_t(30, 20, false))));
  EXPECT_TRUE(screen->image().renderer()->is_live());
  EXPECT_EQ(bits(), 14u & ~imaging::cursor_bit_remote);
  ASSERT_TRUE(service.deliver(peer_envelope(cursor_position_packet_t(31, 20, true))));
  EXPECT_EQ(bits(), 14u);

  ASSERT_TRUE(service.deliver(peer_envelope(permission_notice_packet_t(permission_input, 0))));
  EXPECT_EQ(bits(), 14u & ~imaging::cursor_bit_session);
  // A new monitor list builds a new renderer: the permission holds there too.
  ASSERT_TRUE(service.deliver(peer_envelope(list)));
  EXPECT_EQ(bits(), 14u & ~imaging::cursor_bit_session);
  ASSERT_TRUE(service.deliver(peer_envelope(permission_notice_packet_t(permission_input, 0xb))));
  EXPECT_EQ(bits(), 14u);
}

// The peer tells the monitor of its focused window (0x49): with focus
// following on, the view turns to that monitor; a report of no monitor, or
// one with following off, leaves the view alone.
TEST_F(remote_screen_fixture_t, the_view_follows_the_peers_focus_when_asked) {
  // No time-outs: every report may switch.
  for (const char* key :
       {"tq.session.timeout.monitor_switch", "tq.session.timeout.monitor_switch.after_mouse",
        "tq.session.timeout.monitor_switch.after_focus"}) {
    settings.set_user(key, "0");
  }
  struct case_t {
    bool follow;
    std::vector<std::int8_t> reports;
    std::int32_t shown;
  };
  const std::vector<case_t> cases = {
      {true, {1}, 1},  {true, {1, 0}, 0}, {true, {1, -1}, 1},
      {true, {-1}, 0}, {true, {5}, 0},  // no such monitor
      {false, {1}, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.follow) + " " + std::to_string(c.reports.back()));
    outgoing_session_config_t config;
    config.settings = settings.provider.get();
    start(config);
    if (HasFatalFailure()) return;
    screen->set_follow_focus(c.follow);
    display_list_packet_t list;
    list.channel = 0;
    list.displays.push_back({true, {0, 0, w / 2, h}});
    list.displays.push_back({false, {w / 2, 0, w, h}});
    ASSERT_TRUE(service.deliver(peer_envelope(list)));
    ASSERT_TRUE(service.deliver(peer_envelope(session_packet_0a_b_t(1, w / 2, h, 0))));
    ASSERT_EQ(screen->image().renderer()->current_viewport(), 0);
    for (std::int8_t monitor : c.reports) {
      ASSERT_TRUE(service.deliver(peer_envelope(session_packet_49_t(monitor))));
    }
    EXPECT_EQ(screen->image().renderer()->current_viewport(), c.shown);
    base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
    session.reset();
    screen = nullptr;
  }
}

// The session's view settings reach the component: the monitor-switch
// time-outs at the start and again whenever one of their settings changes,
// as milliseconds.
TEST_F(remote_screen_fixture_t, the_monitor_switch_settings_reach_the_component) {
  settings.set_user("tq.session.timeout.monitor_switch.after_focus", "1250");
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  start(config);
  if (HasFatalFailure()) return;
  using timeouts_t = std::array<std::uint64_t, 3>;
  EXPECT_EQ(screen->image().monitor_switch_timeouts(), (timeouts_t{750, 5000, 1250}));
  // The stored view mode 1 is the component's shrink mode.
  EXPECT_EQ(screen->image().view_mode(), imaging::scale_shrink);

  struct change_t {
    const char* key;
    const char* text;
    timeouts_t expected;
  };
  const change_t changes[] = {
      {"tq.session.timeout.monitor_switch", "400", {400, 5000, 1250}},
      {"tq.session.timeout.monitor_switch.after_mouse", "0", {400, 0, 1250}},
      // A text that does not convert gives the built-in value.
      {"tq.session.timeout.monitor_switch.after_focus", "soon", {400, 0, 3000}},
  };
  for (const change_t& c : changes) {
    settings.set_user(c.key, c.text);
    EXPECT_EQ(screen->image().monitor_switch_timeouts(), c.expected) << c.key;
  }
}

}  // namespace
}  // namespace app
