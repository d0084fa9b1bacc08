#include "session/incoming/desktop_component.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "imaging/cursor/cursor_image.h"
#include "imaging/encoder/capture_display.h"
#include "imaging/remote/frame_slice_decoder.h"
#include "imaging/remote/remote_image.h"
#include "imaging/remote/wire_packets.h"
#include "imaging/render/gl_screen_renderer.h"
#include "platform/capture/capture_test_util.h"
#include "platform/display/cursor_test_util.h"
#include "platform/display_source.h"
#include "platform/input/input_test_util.h"
#include "platform/input/local_input_monitor.h"
#include "platform/render/render_surface.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/feature_packets.h"
#include "session/incoming/channel_desktop_component.h"
#include "session/incoming/desktop_test_util.h"

namespace app {
namespace {

using test::sent_packet_t;

class fake_privacy_t final : public i_privacy_display_t {
 public:
  bool privacy_active() override { return active; }
  bool start_privacy() override {
    ++starts;
    return true;
  }
  void stop_privacy() override { ++stops; }
  bool active = false;
  int starts = 0;
  int stops = 0;
};

class fake_session_t final : public i_desktop_session_t {
 public:
  void on_stream_suspended(bool suspended) override { suspensions.push_back(suspended); }
  void on_display_selected(std::uint32_t index, const base::rect_t& area) override {
    selected.push_back(index);
    areas.push_back(area);
  }
  std::vector<bool> suspensions;
  std::vector<std::uint32_t> selected;
  std::vector<base::rect_t> areas;
};

// Two displays side by side, the right one the main display.
class two_displays_t final : public platform::i_display_source_t {
 public:
  int list(std::vector<platform::display_info_t>& out) override {
    out.clear();
    platform::display_info_t main;
    main.id = 1;
    main.width = 640;
    main.height = 480;
    main.is_main = true;
    platform::display_info_t left;
    left.id = 2;
    left.x = -320;
    left.width = 320;
    left.height = 240;
    left.pixels_wide = 320;
    left.pixels_high = 240;
    left.backing_scale = left_scale;
    out = {main, left};
    return 0;
  }
  int set_mode(std::uint32_t, const platform::display_mode_t&) override { return 0; }
  double left_scale = 1.0;
};

struct desktop_fixture_t : ::testing::Test {
  desktop_fixture_t() {
    platform::set_display_source(&displays);
    deps.dispatcher = &dispatcher;
    deps.workers = &workers;
    deps.display = &capture_display;
    deps.sink = &sink;
    deps.session = &session;
    deps.privacy = &privacy;
    deps.slice_count = 2;
    deps.now_ms = [this] { return now_ms; };
    desktop = std::make_unique<desktop_component_t>(deps);
  }
  ~desktop_fixture_t() override {
    if (dispatcher_started) {
      base::test::on_control_thread(dispatcher, [&] { desktop->stop(); });
      dispatcher.stop();
    }
    desktop.reset();
    platform::set_display_source(nullptr);
  }

  // The pipeline running with lossless coding and the stream on.
  void start_lossless_stream() {
    dispatcher.start();
    dispatcher_started = true;
    desktop->set_quality_level(9, true);
    desktop->set_chroma_mode(true);
    desktop->set_stream_enabled(true);
    base::test::on_control_thread(dispatcher, [&] { desktop->start(); });
  }

  two_displays_t displays;
  base::event_dispatcher_t dispatcher{3};
  bool dispatcher_started = false;
  base::wake_pipe_t workers;
  platform::test::scripted_screen_capture_t capture;
  imaging::capture_display_t capture_display{capture};
  test::recording_sink_t sink;
  fake_session_t session;
  fake_privacy_t privacy;
  std::uint64_t now_ms = 1000;
  desktop_component_deps_t deps;
  std::unique_ptr<desktop_component_t> desktop;
};

TEST_F(desktop_fixture_t, geometry_slices_and_frame_ends_share_one_sequence) {
  const imaging::encoder_slice_t slice(4);
  desktop->on_geometry({64, 64, 0, 256}, "");
  desktop->on_slice(slice, 2, "");
  desktop->on_slice(slice, 2, "screen_2");
  desktop->on_frame_done();
  desktop->on_slice(slice, 1, "screen_99");
  const std::vector<sent_packet_t> sent = sink.take();
  ASSERT_EQ(sent.size(), 4u);

  auto geometry = test::read_packet_as<session_packet_0a_b_t>(sent[0].bytes);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(sent[0].queue, 0);
  EXPECT_EQ(geometry->channel, 0) << "the value before the increment";
  EXPECT_EQ(geometry->first_value, 64u);
  // The displays are sorted by their left edges: the main display is second.
  EXPECT_EQ(geometry->flag_byte, 1);

  struct expected_t {
    std::uint8_t sequence;
    std::uint8_t count;
    std::uint8_t display;
  };
  const expected_t slices[] = {{1, 2, 1}, {1, 2, 0}, {2, 1, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto update = test::read_packet_as<frame_update_packet_t>(sent[i + 1].bytes);
    ASSERT_TRUE(update) << i;
    EXPECT_EQ(sent[i + 1].queue, 3) << i;
    EXPECT_EQ(update->channel, slices[i].sequence) << i;
    EXPECT_EQ(update->kind, slices[i].count) << i;
    EXPECT_EQ(update->display_index, slices[i].display) << i;
  }
  EXPECT_EQ(desktop->update_sequence(), 2u);
}

TEST_F(desktop_fixture_t, privacy_state_is_reported_on_change_only) {
  desktop->on_frame_done();
  EXPECT_TRUE(sink.take().empty());
  privacy.active = true;
  desktop->on_frame_done();
  desktop->on_frame_done();
  privacy.active = false;
  desktop->on_frame_done();
  const std::vector<sent_packet_t> sent = sink.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, test::packet_bytes(session_packet_14_b_t(4, true)));
  EXPECT_EQ(sent[0].queue, 1);
  EXPECT_EQ(sent[1].bytes, test::packet_bytes(session_packet_14_b_t(4, false)));

  // Privacy started here is stopped here, once.
  desktop->start_privacy();
  desktop->start_privacy();
  desktop->stop_privacy();
  desktop->stop_privacy();
  EXPECT_EQ(privacy.starts, 1);
  EXPECT_EQ(privacy.stops, 1);
}

TEST_F(desktop_fixture_t, pointer_records_are_thinned_to_one_per_8_ms) {
  const session_packet_49_t record(5);
  struct step_t {
    std::uint64_t at_ms;
    std::uint8_t kind;
    bool sent;
  };
  const step_t steps[] = {
      {1000, 1, true},                    // the first
      {1004, 1, false},                   // too soon
      {1008, 1, false},                   // 8 ms is not more than 8
      {1009, 1, true},  {1010, 2, true},  // the kind changed
      {1011, 2, false}, {1011, 0, true},  // kind 0 always
      {1012, 0, true},  {1013, 2, true},  // changed from 0
      {1015, 2, false},
  };
  for (const step_t& step : steps) {
    now_ms = step.at_ms;
    desktop->on_pointer_record(step.kind, record);
    const std::vector<sent_packet_t> sent = sink.take();
    EXPECT_EQ(sent.size(), step.sent ? 1u : 0u) << step.at_ms << " kind " << int(step.kind);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].queue, 1);
    }
  }
}

// The peer's request to report the local pointer (kind 23) reaches the
// local input monitor: although the monitor reports no pointer by itself
// (mode 0), its next pass tells its listeners (the pointer feature among
// them, which sends it to the peer) where the pointer is, and later moves.
TEST_F(desktop_fixture_t, the_peers_request_for_the_local_pointer_reaches_the_monitor) {
  using event_t = platform::test::recording_local_input_listener_t::event_t;
  platform::test::scripted_cursor_source_t cursor;
  cursor.image = platform::test::scripted_cursor_source_t::solid(8, 8, 0x40);
  cursor.where = platform::point_t{30, 40};
  platform::local_input_sources_t sources;
  sources.cursor = &cursor;
  platform::local_input_monitor_t monitor(sources);
  deps.monitor = &monitor;
  desktop = std::make_unique<desktop_component_t>(deps);
  platform::test::recording_local_input_listener_t listener;
  monitor.poll();
  monitor.add_listener(&listener);
  monitor.poll();
  listener.take();
  cursor.where = platform::point_t{31, 40};
  monitor.poll();
  EXPECT_TRUE(listener.take().empty());

  desktop->set_report_local_pointer(true);
  monitor.poll();
  const std::vector<event_t> events = listener.take();
  EXPECT_NE(std::find(events.begin(), events.end(), event_t{"pointer", 0, {31, 40}}), events.end());
  cursor.where = platform::point_t{32, 41};
  monitor.poll();
  EXPECT_EQ(listener.take(), (std::vector<event_t>{{"activity", 1, {32, 41}}}));
  monitor.remove_listener(&listener);
}

// What the local input monitor reports reaches the peer: the keyboard
// layout (0x1d), the disk activity (0x14 kind 0), the pointer the peer asked
// for (0x52), and after a reset the display under the pointer (0x09).
TEST_F(desktop_fixture_t, the_local_input_monitors_reports_reach_the_peer) {
  platform::test::scripted_cursor_source_t cursor;
  cursor.image = platform::test::scripted_cursor_source_t::solid(8, 8, 0x40);
  cursor.where = platform::point_t{30, 40};
  platform::test::scripted_layout_source_t layout;
  layout.layout = platform::keyboard_layout_t{};
  platform::local_input_sources_t sources;
  sources.cursor = &cursor;
  sources.layout = &layout;
  sources.layout_id = [](const platform::keyboard_layout_t&) { return std::uint32_t{28}; };
  platform::local_input_monitor_t monitor(sources);
  deps.monitor = &monitor;
  desktop = std::make_unique<desktop_component_t>(deps);
  monitor.add_listener(desktop.get());
  desktop->set_report_local_pointer(true);
  monitor.poll();
  monitor.remove_listener(desktop.get());
  std::vector<test::bytes_t> sent;
  for (const sent_packet_t& packet : sink.take()) sent.push_back(packet.bytes);
  const auto has = [&](const test::bytes_t& bytes) {
    return std::find(sent.begin(), sent.end(), bytes) != sent.end();
  };
  EXPECT_TRUE(has(test::packet_bytes(session_packet_1d_t(28))));
  EXPECT_TRUE(has(test::packet_bytes(session_packet_52_t(false, (std::uint64_t{40} << 32) | 30))));

  desktop->disk_activity_changed(true);
  desktop->on_reset();
  sent.clear();
  for (const sent_packet_t& packet : sink.take()) sent.push_back(packet.bytes);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], test::packet_bytes(session_packet_14_b_t(0, true)));
  EXPECT_EQ(sent[3], test::packet_bytes(session_packet_49_t(-1)));
}

TEST_F(desktop_fixture_t, display_list_selection_and_pointer_display) {
  desktop->on_reset();
  std::vector<sent_packet_t> sent = sink.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, test::packet_bytes(feature_control_packet_t(0, 0, 1)));
  auto list = test::read_packet_as<display_list_packet_t>(sent[1].bytes);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->channel, 1);
  ASSERT_EQ(list->displays.size(), 2u);
  EXPECT_FALSE(list->displays[0].flag);
  EXPECT_EQ(list->displays[0].rect.left, -320);
  EXPECT_TRUE(list->displays[1].flag);
  EXPECT_EQ(list->displays[1].scale_x, display_record_t::unit_scale);

  EXPECT_EQ(desktop->selected_display_name(), "screen_1");
  desktop->select_display(0);
  desktop->select_display(7);  // unknown: the selection stays
  EXPECT_EQ(session.selected, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(desktop->selected_display_name(), "screen_2");

  desktop->on_pointer_display("");
  desktop->on_pointer_display("screen_1");
  desktop->on_pointer_display("screen_99");
  sent = sink.take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes, test::packet_bytes(session_packet_49_t(-1)));
  EXPECT_EQ(sent[1].bytes, test::packet_bytes(session_packet_49_t(1)));
  EXPECT_EQ(sent[2].bytes, test::packet_bytes(session_packet_49_t(0)));
}

TEST_F(desktop_fixture_t, cursor_shapes_go_out_numbered_with_each_picture_once) {
  platform::cursor_image_t arrow;
  arrow.width = 4;
  arrow.height = 4;
  arrow.pixels.assign(4 * 4 * 4, 0x80);
  platform::cursor_image_t huge = arrow;
  huge.width = huge.height = 300;
  huge.pixels.assign(300 * 300 * 4, 0x80);
  desktop->cursor_changed(arrow);
  desktop->cursor_changed(arrow);
  desktop->cursor_changed(huge);  // larger than a peer takes: not sent
  desktop->screen_changed("screen_1");
  const std::vector<sent_packet_t> sent = sink.take();
  ASSERT_EQ(sent.size(), 3u);
  auto first = test::read_packet_as<cursor_packet_t>(sent[0].bytes);
  auto second = test::read_packet_as<cursor_packet_t>(sent[1].bytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->channel, 0);
  EXPECT_EQ(second->channel, 1);
  auto first_shape = imaging::cursor_image_t::from_record(*first->cursor);
  auto second_shape = imaging::cursor_image_t::from_record(*second->cursor);
  ASSERT_TRUE(first_shape && second_shape);
  EXPECT_EQ(first_shape->id(), second_shape->id());
  EXPECT_EQ(first_shape->width(), 4);
  // The repeated id travels without its picture.
  EXPECT_GT(sent[0].bytes.size(), sent[1].bytes.size());
  EXPECT_EQ(sent[2].bytes, test::packet_bytes(session_packet_49_t(1)));
}

// The whole road with the scripted capture: frames pushed by the platform
// capture arrive at the peer's decoder pixel for pixel.
TEST_F(desktop_fixture_t, captured_frames_reach_the_peer_decoder) {
  start_lossless_stream();
  test::slice_peer_t peer;
  const std::int32_t w = 256, h = 128;
  for (std::uint8_t value : {0x20, 0x80}) {
    const std::uint32_t frames = peer.frames;
    ASSERT_TRUE(capture.push_solid(w, h, value, {}));
    for (int i = 0; i < 500 && peer.frames == frames; ++i) {
      ASSERT_TRUE(peer.receive(sink.take()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(peer.frames, frames) << int(value);
    ASSERT_TRUE(peer.receiver);
    EXPECT_EQ(peer.receiver->picture.pixel(0, 0)[0], value);
    EXPECT_EQ(peer.receiver->picture.pixel(w - 1, h - 1)[2], value);
  }
}

// The controlling side's remote image over what the component sends, its
// requests for a new picture going to the component as option 18 would.
class remote_view_t final : public imaging::i_remote_image_host_t {
 public:
  remote_view_t(base::event_dispatcher_t* dispatcher, desktop_component_t* desktop, std::int32_t w,
                std::int32_t h)
      : dispatcher_(dispatcher),
        desktop_(desktop),
        surface_(platform::make_memory_render_surface(w, h)),
        image(
            dispatcher, this, &decoder_,
            [this](bool) {
              return imaging::screen_renderer_ref_t(
                  new imaging::gl_screen_renderer_t(surface_.get(), imaging::scale_unscaled));
            },
            false, true) {
    base::test::on_control_thread(*dispatcher_, [&] { image.start(); });
  }
  ~remote_view_t() override {
    base::test::on_control_thread(*dispatcher_, [&] { image.stop(); });
  }

  void take(const std::vector<sent_packet_t>& packets) {
    for (const sent_packet_t& packet : packets) {
      imaging::image_packet_ref_t item;
      if (packet.id == 0x08) {
        if (auto list = test::read_packet_as<display_list_packet_t>(packet.bytes)) {
          item = imaging::monitor_list_from(*list);
        }
      } else if (packet.id == 0x0a) {
        if (auto size = test::read_packet_as<session_packet_0a_b_t>(packet.bytes)) {
          item = imaging::image_size_from(*size);
          if (item) viewport_ = item->viewport;
        }
      } else if (packet.id == 0x0b) {
        if (auto update = test::read_packet_as<frame_update_packet_t>(packet.bytes)) {
          item = imaging::tile_packet_from(*update);
        }
      } else if (packet.id == 0x43) {
        auto control = test::read_packet_as<feature_control_packet_t>(packet.bytes);
        if (control && control->command == 0) {
          item = imaging::image_packet_ref_t(
              new imaging::image_packet_t(imaging::image_packet_t::kind_t::stream_control,
                                          static_cast<std::uint8_t>(control->channel), 1));
          item->control_flags = static_cast<std::uint8_t>(control->value);
        }
      }
      if (item) image.push_image_packet(item);
    }
  }
  // 0xRRGGBB at (x, y) of the viewport the last size named, 0 before any picture.
  std::uint32_t shown(int x, int y) {
    const imaging::screen_renderer_ref_t r = image.renderer();
    if (!r || viewport_ >= r->viewport_count()) return 0;
    const base::extent_t size = r->viewport_size(viewport_);
    if (size.width() <= x || size.height() <= y) return 0;
    return test::rgb_at(r->lock_viewport_image(1, viewport_), x, y);
  }

  bool is_playback() const override { return false; }
  void report_backlog(bool) override {}
  void request_refresh() override {
    ++refreshes;
    desktop_->request_reset();
  }
  void attach_renderer(const imaging::screen_renderer_ref_t&) override {}
  bool shown_monitor(std::int32_t& index) override {
    index = 0;
    return true;
  }
  void show_monitor(std::uint32_t) override {}
  std::string screenshot_directory() override { return {}; }

  // The 64 x 64 tiles showing 0xRRGGBB at their centre.
  int tiles_showing(std::uint32_t rgb, std::int32_t w, std::int32_t h) {
    int count = 0;
    for (int y = 32; y < h; y += 64) {
      for (int x = 32; x < w; x += 64) count += shown(x, y) == rgb ? 1 : 0;
    }
    return count;
  }

  int refreshes = 0;

 private:
  std::uint32_t viewport_ = 0;
  base::event_dispatcher_t* dispatcher_;
  desktop_component_t* desktop_;
  imaging::frame_slice_decoder_t decoder_;
  std::unique_ptr<platform::i_render_surface_t> surface_;

 public:
  imaging::remote_image_t image;
};

// A view whose image stream stalled (a frame it never got whole, so later
// ones piled up past its bound) asks for a new picture; the component's
// reset numbers its restart, display list, size and a whole picture on from
// its last frame, and the view shows that picture, though the screen did
// not change since the frame the view lost.
TEST_F(desktop_fixture_t, a_view_that_lost_its_stream_gets_a_whole_picture_after_a_reset) {
  start_lossless_stream();
  const std::int32_t w = 256, h = 128;
  remote_view_t view(&dispatcher, desktop.get(), w, h);
  view.image.set_image_backlog_limit(4, 0);
  const int tiles = (w / 64) * (h / 64);
  const auto wait_for = [&](std::uint32_t rgb) {
    for (int i = 0; i < 500 && view.tiles_showing(rgb, w, h) != tiles; ++i) {
      view.take(sink.take());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return view.tiles_showing(rgb, w, h) == tiles;
  };
  ASSERT_TRUE(capture.push_solid(w, h, 0x20, {}));
  ASSERT_TRUE(wait_for(0x202020));

  // The next frame never reaches the view whole: its first slice does, and
  // what follows waits for the rest.
  const std::uint32_t sequence = desktop->update_sequence();
  ASSERT_TRUE(capture.push_solid(w, h, 0x80, {}));
  std::vector<sent_packet_t> frame;
  for (int i = 0; i < 500 && desktop->update_sequence() == sequence; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  frame = sink.take();
  const auto first_slice =
      std::find_if(frame.begin(), frame.end(), [](const sent_packet_t& p) { return p.id == 0x0b; });
  ASSERT_NE(first_slice, frame.end());
  auto update = test::read_packet_as<frame_update_packet_t>(first_slice->bytes);
  ASSERT_TRUE(update);
  ASSERT_GT(update->kind, 1) << "a frame of one slice cannot be cut";
  view.take({*first_slice});
  ASSERT_LT(view.tiles_showing(0x808080, w, h), tiles);
  for (std::uint8_t ahead = 1; ahead <= 5; ++ahead) {
    view.take({{0x0a, 0,
                test::packet_bytes(session_packet_0a_b_t(
                    static_cast<std::uint8_t>(update->channel + ahead), w, h, 0))}});
  }
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(view.image.image_backlog(), 0u);

  // The screen stays as it is; the view gets it all the same.
  EXPECT_TRUE(wait_for(0x808080));
  EXPECT_EQ(view.image.image_backlog(), 0u);
  EXPECT_EQ(view.refreshes, 1);
}

// A w x h frame of 0xRRGGBB inside `inside`, grey 0x20 elsewhere.
platform::captured_frame_t coloured_frame(std::int32_t w, std::int32_t h, std::uint32_t rgb,
                                          platform::rect_t inside) {
  auto frame = std::make_shared<platform::frame_t>(w, h, platform::pixel_format_t::bgrx);
  for (std::int32_t y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(frame->pixels() + std::size_t(y) * frame->stride());
    for (std::int32_t x = 0; x < w; ++x) {
      const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
      row[x] = in ? 0xFF000000u | rgb : 0xFF202020u;
    }
  }
  platform::captured_frame_t out;
  out.frame = frame;
  out.whole = true;
  out.dirty = {{0, 0, w, h}};
  return out;
}

// An area of a display and a window are captured as streams of their own:
// the peer gets their size and pixels.
TEST_F(desktop_fixture_t, a_selected_area_or_window_is_what_the_peer_receives) {
  capture.windows[0x400001] = {40, 30, 136, 78};
  start_lossless_stream();
  test::slice_peer_t peer;
  // Pushes frames until the peer has decoded one more (bounded).
  const auto delivered = [&](const std::function<bool()>& push) {
    const std::uint32_t frames = peer.frames;
    if (!push()) return false;
    for (int i = 0; i < 500 && peer.frames == frames; ++i) {
      if (!peer.receive(sink.take())) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return peer.frames > frames && peer.receiver != nullptr;
  };
  ASSERT_TRUE(capture.wait_for_starts(1));
  ASSERT_TRUE(delivered([&] { return capture.push_solid(256, 128, 0x20, {}); }));

  // Display 0 is screen_2 (the displays are sorted by their left edges).
  desktop->select_display_area(0, base::rect_t{8, 16, 136, 80});
  // The start told of the main display (screen_1), watched from then on.
  EXPECT_EQ(session.selected, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(session.areas, (std::vector<base::rect_t>{{}, {8, 16, 136, 80}}));
  ASSERT_TRUE(capture.wait_for_starts(2));
  EXPECT_EQ(capture.options_of_last().monitor_name, "screen_2");
  EXPECT_EQ(capture.options_of_last().area, (platform::rect_t{8, 16, 136, 80}));
  // The monitor's frame has the colour inside the area only.
  ASSERT_TRUE(delivered([&] {
    return capture.push(coloured_frame(256, 128, 0x904010, {8, 16, 136, 80}));
  }));
  EXPECT_EQ(peer.receiver->picture.width(), 128);
  EXPECT_EQ(peer.receiver->picture.height(), 64);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 0, 0), 0x904010u);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 127, 63), 0x904010u);

  desktop->select_window(0x400001);
  ASSERT_TRUE(capture.wait_for_starts(3));
  EXPECT_EQ(capture.options_of_last().window, 0x400001u);
  // Grey as the first picture: tiles the peer holds from it still count.
  ASSERT_TRUE(delivered([&] { return capture.push_solid(96, 48, 0xc0, {}); }));
  EXPECT_EQ(peer.receiver->picture.width(), 96);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 0, 0), 0xc0c0c0u);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 95, 47), 0xc0c0c0u);
  // The window going away ends its stream; the component stays.
  EXPECT_TRUE(capture.close_window(0x400001));
  EXPECT_FALSE(capture.push_solid(96, 48, 0x10, {}));
}

// The recording variant sends what the plain component sends, each packet
// in an envelope of its own for the session host: the packet's queue, tag
// 0, the session's number, channel 0.
TEST_F(desktop_fixture_t, the_recording_variant_wraps_each_packet_for_the_session_host) {
  test::recording_sink_t link;
  desktop_component_deps_t recording_deps = deps;
  recording_deps.sink = &link;
  channel_desktop_component_t recording(recording_deps, 77);
  EXPECT_EQ(recording.session_number(), 77u);

  const imaging::encoder_slice_t slice(4);
  for (desktop_component_t* component :
       {desktop.get(), static_cast<desktop_component_t*>(&recording)}) {
    component->send_display_list();
    component->on_geometry({64, 64, 0, 256}, "");
    component->on_slice(slice, 1, "");
    component->send_pointer_position(1, 0x00050006);
  }
  const std::vector<sent_packet_t> plain = sink.take();
  const std::vector<sent_packet_t> wrapped = link.take();
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(wrapped.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(wrapped[i].id, 0x03) << i;
    EXPECT_EQ(wrapped[i].queue, plain[i].queue) << i;
    auto envelope = test::read_packet_as<channel_envelope_packet_t>(wrapped[i].bytes);
    ASSERT_TRUE(envelope) << i;
    EXPECT_EQ(envelope->queue, plain[i].queue) << i;
    EXPECT_EQ(envelope->tag, 0) << i;
    EXPECT_EQ(envelope->channel_id, 77u) << i;
    EXPECT_EQ(envelope->flags, 0u) << i;
    const std::uint32_t size = envelope->payload.size();
    const std::uint8_t* bytes = envelope->payload.peek(size);
    EXPECT_EQ(test::bytes_t(bytes, bytes + size), plain[i].bytes) << i;
  }
}

TEST_F(desktop_fixture_t, the_retina_switch_takes_effect_at_a_displays_next_refresh) {
  displays.left_scale = 2.0;
  test::recording_sink_t own;
  desktop_component_deps_t points = deps;
  points.sink = &own;
  points.backing_pixels = false;
  desktop_component_t component(points);
  component.select_display(0);
  // The left display's frame as the peer hears it after the geometry's refresh.
  const auto listed_width = [&] {
    component.on_geometry({64, 64, 0, 256}, "screen_2");
    component.send_display_list();
    const std::vector<sent_packet_t> sent = own.take();
    auto list = test::read_packet_as<display_list_packet_t>(sent.back().bytes);
    return list ? list->displays.at(0).rect.width() : -1;
  };
  EXPECT_EQ(listed_width(), 320);
  component.set_retina(true);
  EXPECT_EQ(listed_width(), 640);
  EXPECT_EQ(component.selected_display_name(), "screen_2");
  component.set_retina(false);
  EXPECT_EQ(listed_width(), 320);
}

}  // namespace
}  // namespace app
