// A session recorded end to end: the controlled side's desktop component
// codes captured frames, its packets cross a peer link through the loopback
// test relay, the viewer's remote screen presents them while a recording
// writer keeps them, and the recording played back into a second remote
// screen presents the same frames.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/files/temp_dir_test_util.h"
#include "channels/recording/player_messages.h"
#include "channels/recording/session_player.h"
#include "channels/recording/session_recording_writer.h"
#include "fiber/timer.h"
#include "imaging/encoder/capture_display.h"
#include "imaging/remote/frame_slice_decoder.h"
#include "imaging/render/gl_screen_renderer.h"
#include "platform/capture/capture_test_util.h"
#include "platform/display_source.h"
#include "platform/render/render_surface.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/feature_packets.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "session/incoming/desktop_component.h"
#include "session/incoming/desktop_test_util.h"
#include "session/outgoing/remote_screen.h"

namespace app {
namespace {

using bytes_t = std::vector<std::uint8_t>;
constexpr std::int32_t width = 192;
constexpr std::int32_t height = 128;

class one_display_t final : public platform::i_display_source_t {
 public:
  int list(std::vector<platform::display_info_t>& out) override {
    platform::display_info_t main;
    main.id = 1;
    main.width = width;
    main.height = height;
    main.is_main = true;
    out = {main};
    return 0;
  }
  int set_mode(std::uint32_t, const platform::display_mode_t&) override { return 0; }
};

class quiet_session_t final : public i_desktop_session_t {
 public:
  void on_stream_suspended(bool) override {}
  void on_display_selected(std::uint32_t, const base::rect_t&) override {}
};

// A memory surface that keeps what every present showed, consecutive
// repeats (redraws of an unchanged picture) once.
class watched_surface_t final : public platform::i_render_surface_t {
 public:
  watched_surface_t() : inner_(platform::make_memory_render_surface(width, height)) {}
  platform::rect_t bounds() override { return inner_->bounds(); }
  void set_cursor(const platform::cursor_view_t& cursor) override { inner_->set_cursor(cursor); }
  void present() override {
    inner_->present();
    bytes_t shown;
    inner_->run_in_context(
        [&](platform::i_render_api_t& api) { api.read_pixels(width, height, shown); });
    std::lock_guard<std::mutex> guard(mutex_);
    if (frames_.empty() || frames_.back() != shown) frames_.push_back(std::move(shown));
  }
  void set_option(std::uint32_t option) override { inner_->set_option(option); }
  void run_in_context(const std::function<void(platform::i_render_api_t&)>& work) override {
    inner_->run_in_context(work);
  }
  std::vector<bytes_t> frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
  }

 private:
  std::unique_ptr<platform::i_render_surface_t> inner_;
  std::mutex mutex_;
  std::vector<bytes_t> frames_;
};

// The viewer's screen: a remote screen over a link the test feeds, shown
// unscaled on a watched surface.
struct viewer_t {
  viewer_t(const std::string& dir, bool playback)
      : screen(
            &dispatcher, &link, &decoder,
            [this](bool) {
              return imaging::screen_renderer_ref_t(
                  new imaging::gl_screen_renderer_t(&surface, imaging::scale_unscaled));
            },
            playback, dir) {
    dispatcher.start();
    base::test::on_control_thread(dispatcher, [this] { screen.start(); });
  }
  ~viewer_t() {
    base::test::on_control_thread(dispatcher, [this] { screen.stop(); });
    dispatcher.stop();
  }
  // A session packet as it came from the peer; stream controls go where
  // the outgoing session routes them.
  void take(const bytes_t& bytes) {
    if (!bytes.empty() && bytes[0] == 0x43) {
      auto control = test::read_packet_as<feature_control_packet_t>(bytes);
      ASSERT_TRUE(control);
      if (control->command <= 1) {
        screen.feature_control(control->command, static_cast<std::uint8_t>(control->channel),
                               control->value);
      }
      return;
    }
    link.deliver(bytes);
  }
  // What the viewport's write image holds now; empty before there is one.
  bytes_t picture() {
    const imaging::screen_renderer_ref_t renderer = screen.image().renderer();
    if (!renderer) return {};
    imaging::image_t shown;
    try {
      shown = renderer->lock_viewport_image(1, 0);
    } catch (const base::exception_t&) {
      return {};
    }
    bytes_t out;
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = shown.pixel(0, y);
      out.insert(out.end(), row, row + width * 4);
    }
    renderer->unlock_viewport_image(1, 0);
    return out;
  }

  base::event_dispatcher_t dispatcher{2};
  test::fake_packet_link_t link;
  imaging::frame_slice_decoder_t decoder;
  watched_surface_t surface;
  remote_screen_t screen;
};

// The controlled side: the desktop component over a scripted capture, its
// packets kept by a sink.
struct controlled_t {
  controlled_t() {
    deps.dispatcher = &dispatcher;
    deps.workers = &workers;
    deps.display = &capture_display;
    deps.sink = &sink;
    deps.session = &session;
    deps.slice_count = 2;
    desktop = std::make_unique<desktop_component_t>(deps);
    dispatcher.start();
    desktop->set_quality_level(9, true);
    desktop->set_chroma_mode(true);
    desktop->set_stream_enabled(true);
    base::test::on_control_thread(dispatcher, [this] { desktop->start(); });
  }
  ~controlled_t() {
    base::test::on_control_thread(dispatcher, [this] { desktop->stop(); });
    dispatcher.stop();
  }

  base::event_dispatcher_t dispatcher{3};
  base::wake_pipe_t workers;
  platform::test::scripted_screen_capture_t capture;
  imaging::capture_display_t capture_display{capture};
  test::recording_sink_t sink;
  quiet_session_t session;
  desktop_component_deps_t deps;
  std::unique_ptr<desktop_component_t> desktop;
};

// Frame i: a grey level of its own with a noise block at its own place.
platform::captured_frame_t picture_of(int i, std::mt19937& engine, bytes_t& pixels) {
  auto frame = std::make_shared<platform::frame_t>(width, height, platform::pixel_format_t::bgrx);
  std::uniform_int_distribution<int> noise(0, 255);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = frame->pixels() + static_cast<std::size_t>(y) * frame->stride();
    for (std::int32_t x = 0; x < width; ++x) {
      const bool in_block = x >= 16 + 40 * i && x < 56 + 40 * i && y >= 8 * i && y < 48 + 8 * i;
      for (int c = 0; c < 3; ++c) {
        row[4 * x + c] = static_cast<std::uint8_t>(in_block ? noise(engine) : 40 * (i + 1) + c);
      }
      row[4 * x + 3] = 0xFF;
    }
  }
  pixels.clear();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame->pixels() + static_cast<std::size_t>(y) * frame->stride();
    pixels.insert(pixels.end(), row, row + width * 4);
  }
  platform::captured_frame_t out;
  out.frame = frame;
  out.whole = true;
  out.dirty = {platform::rect_t{0, 0, width, height}};
  return out;
}

// The picture's colours as the viewer keeps them (the fourth byte aside).
bool same_colours(const bytes_t& a, const bytes_t& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3 && a[i] != b[i]) return false;
  }
  return true;
}

TEST(recorded_session, a_session_recorded_through_the_relay_plays_back_to_the_same_frames) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr int picture_count = 4;
  base::test::temp_dir_t dir;
  one_display_t displays;
  platform::set_display_source(&displays);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = tqnet::test::settings_of(relay);

  std::vector<bytes_t> sources;
  std::vector<bytes_t> live;
  std::string path;
  std::uint64_t recorded_bytes = 0;
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t controlled(settings), viewing(settings);
    ASSERT_TRUE(
        tqnet::test::poll_until([&] { return controlled.registered() && viewing.registered(); }));
    tqnet::nyx_socket_ref_t listening = viewing.listening_socket();
    tqnet::test::connected_pair_t link = tqnet::test::connect_pair(
        controlled, viewing, *listening, tqnet::net_address_t(viewing.id()), 0);
    ASSERT_TRUE(link.caller);
    EXPECT_EQ(link.caller->route_kind(), tqnet::nyx_socket_t::route_relay);

    controlled_t desktop;
    // The viewing side records what it is shown.
    viewer_t viewer(dir.path(), false);
    auto writer = std::make_unique<session_recording_writer_t>(
        true, true,
        session_recording_writer_t::names_t{
            dir.path().c_str(), "session %i.korvane", {"owner", 1}, {"viewer", 2}},
        nullptr, nullptr);

    // Moves what the desktop sent across the relay and hands what arrived
    // to the viewer and the writer.
    auto pump = [&] {
      for (const test::sent_packet_t& sent : desktop.sink.take()) {
        link.caller->write_framed_packet(sent.bytes.data(),
                                         static_cast<std::uint32_t>(sent.bytes.size()));
      }
      for (fiber::msg_ref_t msg = tqnet::test::wait_event(link.callee.get(), "data_msg_t", 5); msg;
           msg = tqnet::test::wait_event(link.callee.get(), "data_msg_t", 5)) {
        auto* data = fiber::msg_cast<tqnet::packet_endpoint_t::data_msg_t>(msg);
        const bytes_t bytes(data->data.data(), data->data.data() + data->data.size());
        writer->feed(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
        viewer.take(bytes);
      }
    };

    std::mt19937 engine(59);
    for (int i = 0; i < picture_count; ++i) {
      bytes_t pixels;
      ASSERT_TRUE(desktop.capture.push(picture_of(i, engine, pixels)));
      sources.push_back(pixels);
      bool shown = false;
      for (int round = 0; round < 400 && !shown; ++round) {
        pump();
        shown = same_colours(viewer.picture(), pixels);
      }
      ASSERT_TRUE(shown) << "picture " << i << " never reached the viewer";
    }
    live = viewer.surface.frames();
    recorded_bytes = writer->bytes_written();
    writer->finish();
    path = writer->path().c_str();
    writer.reset();

    link.caller->join_worker();
    link.callee->join_worker();
    listening->join_worker();
  });
  platform::set_display_source(nullptr);
  ASSERT_FALSE(path.empty());
  EXPECT_GT(recorded_bytes, 0u);
  // Each captured picture was presented once, in order, and nothing else.
  ASSERT_EQ(live.size(), static_cast<std::size_t>(picture_count));
  for (int i = 0; i < picture_count; ++i) {
    EXPECT_TRUE(same_colours(live[i], sources[i])) << "live frame " << i;
  }

  // Playback into a second viewer, at the recording's own pace.
  std::vector<bytes_t> played;
  bytes_t last_played;
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    viewer_t viewer(dir.path(), true);
    session_player_t player;
    ASSERT_EQ(player.open(path.c_str()), 0);
    player.start();
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* inject = fiber::msg_cast<inject_msg_t>(msg)) {
        viewer.take(bytes_t(inject->packet.data(), inject->packet.data() + inject->packet.size()));
      } else if (auto* time = fiber::msg_cast<inject_time_msg_t>(msg)) {
        ended = time->position_ms >= player.duration();
      }
    }
    EXPECT_TRUE(ended) << "the playback never reached its end";
    // The clock reaches the end as the last picture goes in: what is still on
    // its way (its packets, its present) is waited for, bounded.
    fiber::timer_t settle;
    settle.start(5000);
    for (int i = 0; i < 5000 && viewer.surface.frames().size() < live.size(); ++i) {
      fiber::timer_t tick;
      tick.start(10);
      bool waited = false;
      while (!waited) {
        const fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&settle, msg)) {
          i = 5000;
          break;
        }
        if (auto* inject = fiber::msg_cast<inject_msg_t>(msg)) {
          viewer.take(
              bytes_t(inject->packet.data(), inject->packet.data() + inject->packet.size()));
        }
        waited = fiber::msg_match<fiber::timer_t::expired_t>(&tick, msg);
      }
    }
    played = viewer.surface.frames();
    last_played = viewer.picture();
  });
  EXPECT_TRUE(same_colours(last_played, sources.back()));
  ASSERT_EQ(played.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    EXPECT_TRUE(played[i] == live[i]) << "presented frame " << i << " differs";
  }
}

}  // namespace
}  // namespace app
