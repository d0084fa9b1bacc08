#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"
#include "imaging/png/png_image.h"
#include "imaging/remote/frame_slice_decoder.h"
#include "imaging/remote/remote_image.h"
#include "imaging/remote/screenshot.h"
#include "imaging/remote/session_window_test_util.h"
#include "imaging/remote/wire_packets.h"
#include "imaging/render/gl_screen_renderer.h"
#include "imaging/render/render_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated now.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace imaging {
namespace {

using kind_t = image_packet_t::kind_t;

// Paints each listed tile of plane 1 with the packet's frame number and
// notes the frames it ends.
class fake_decoder_t final : public i_slice_decoder_t {
 public:
  bool decode_slice(image_packet_t& packet, image_t& plane1, image_t&) override {
    std::lock_guard<std::mutex> guard(lock);
    for (const tile_cells_t& tile : packet.tiles) {
      for (int y = tile.row * 64; y < std::min(plane1.height(), tile.row * 64 + 64); ++y) {
        for (int x = tile.column * 64; x < std::min(plane1.width(), tile.column * 64 + 64); ++x) {
          std::memset(plane1.pixel(x, y), packet.frame + 1, 4);
        }
      }
    }
    frames.push_back(packet.frame);
    return true;
  }
  bool end_frame() override {
    std::lock_guard<std::mutex> guard(lock);
    ++ended;
    return clean;
  }
  void resize(std::int32_t, std::int32_t) override {}
  void reset_decoder() override { ++resets; }
  void redraw(image_t&) override {}

  std::mutex lock;
  std::vector<int> frames;
  int ended = 0;
  int resets = 0;
  bool clean = true;
};

// Notes how many slices decode at once, overall and per stream index, and
// what began before which frame ended. Each slice waits a while for
// `together` slices to be decoding at once, so that slices that may overlap
// do.
class overlap_decoder_t final : public i_slice_decoder_t {
 public:
  explicit overlap_decoder_t(int together) : together_(together) {}
  bool decode_slice(image_packet_t& packet, image_t&, image_t&) override {
    const int index = packet.slice ? packet.slice->index : -1;
    std::unique_lock<std::mutex> held(lock);
    order.push_back("d" + std::to_string(packet.frame));
    ++running;
    most = std::max(most, running);
    if (index >= 0 && ++per_index[index] > 1) ++shared_stream;
    changed_.notify_all();
    changed_.wait_for(held, std::chrono::milliseconds(300), [&] { return running >= together_; });
    if (index >= 0) --per_index[index];
    --running;
    changed_.notify_all();
    return true;
  }
  bool end_frame() override {
    std::lock_guard<std::mutex> guard(lock);
    order.push_back("e");
    if (running != 0) ++ended_while_decoding;
    return true;
  }
  void resize(std::int32_t, std::int32_t) override {}
  void reset_decoder() override {}
  void redraw(image_t&) override {}

  std::mutex lock;
  std::vector<std::string> order;
  int running = 0;
  int most = 0;
  int per_index[256] = {};
  int shared_stream = 0;
  int ended_while_decoding = 0;

 private:
  const int together_;
  std::condition_variable changed_;
};

class fake_host_t final : public i_remote_image_host_t {
 public:
  bool is_playback() const override { return false; }
  void report_backlog(bool congested) override {
    std::lock_guard<std::mutex> guard(lock);
    backlog.push_back(congested);
  }
  void request_refresh() override { ++refreshes; }
  void attach_renderer(const screen_renderer_ref_t&) override { ++attached; }
  bool shown_monitor(std::int32_t& index) override {
    index = shown;
    return true;
  }
  void show_monitor(std::uint32_t index) override {
    shown = static_cast<std::int32_t>(index);
    shows.push_back(static_cast<int>(index));
  }
  std::string screenshot_directory() override { return directory; }
  void send_monitor_choice(std::uint32_t index) override {
    choices.push_back(static_cast<int>(index));
  }
  std::vector<int> choices;
  void first_image_shown() override { ++first_images; }
  std::atomic<int> first_images{0};

  std::mutex lock;
  std::vector<bool> backlog;
  std::atomic<int> refreshes{0};
  std::atomic<int> attached{0};
  std::int32_t shown = 0;
  std::vector<int> shows;
  std::string directory;
};

image_packet_ref_t packet(kind_t kind, std::uint8_t frame, std::uint8_t frame_size) {
  return image_packet_ref_t(new image_packet_t(kind, frame, frame_size));
}
image_packet_ref_t monitors(std::uint8_t frame, int count) {
  auto p = packet(kind_t::monitor_list, frame, 1);
  for (int i = 0; i < count; ++i) {
    monitor_record_t m;
    m.rect = {i * 128, 0, i * 128 + 128, 64};
    m.flag = i == 0;
    p->monitors.push_back(m);
  }
  return p;
}
image_packet_ref_t image_size(std::uint8_t frame, std::uint8_t viewport, int w, int h) {
  auto p = packet(kind_t::image_size, frame, 1);
  p->viewport = viewport;
  p->size = {w, h};
  return p;
}
image_packet_ref_t tiles(std::uint8_t frame, std::uint8_t size, std::vector<tile_cells_t> list) {
  auto p = packet(kind_t::tile_slice, frame, size);
  p->tiles = std::move(list);
  return p;
}
image_packet_ref_t control(std::uint8_t frame, std::uint8_t size, std::uint8_t flags) {
  auto p = packet(kind_t::stream_control, frame, size);
  p->control_flags = flags;
  return p;
}

class remote_image_test : public testing::Test {
 protected:
  void SetUp() override { dispatcher_.start(); }
  void TearDown() override {
    if (image_) base::test::on_control_thread(dispatcher_, [&] { image_->stop(); });
    image_.reset();
    dispatcher_.stop();
  }
  void make(bool present_inline = true, std::uint32_t decode_threads = 0,
            i_slice_decoder_t* decoder = nullptr) {
    image_ = std::make_unique<remote_image_t>(
        &dispatcher_, &host_, decoder != nullptr ? decoder : &decoder_,
        [this](bool fullscreen) {
          ++made_;
          made_fullscreen_.push_back(fullscreen);
          auto surface = std::make_unique<test::counting_surface_t>(
              platform::make_memory_render_surface(128, 64));
          surface->counts.fail_textures = fail_textures_;
          surfaces_.push_back(std::move(surface));
          return screen_renderer_ref_t(
              new gl_screen_renderer_t(surfaces_.back().get(), scale_unscaled));
        },
        false, present_inline, decode_threads);
    if (window_) image_->set_session_window(window_);
    base::test::on_control_thread(dispatcher_, [&] { image_->start(); });
  }
  // Monitor list and a 128 x 64 picture, frames `first` and the next.
  void set_up_screen(int count = 1, std::uint8_t first = 0) {
    image_->push_image_packet(monitors(first, count));
    image_->push_image_packet(image_size(static_cast<std::uint8_t>(first + 1), 0, 128, 64));
  }
  test::counting_surface_t& surface() { return *surfaces_.back(); }

  base::event_dispatcher_t dispatcher_{2};
  fake_decoder_t decoder_;
  fake_host_t host_;
  std::vector<std::unique_ptr<test::counting_surface_t>> surfaces_;
  int made_ = 0;
  std::vector<bool> made_fullscreen_;
  bool fail_textures_ = false;
  i_session_window_t* window_ = nullptr;
  std::unique_ptr<remote_image_t> image_;
};

TEST_F(remote_image_test, frames_are_decoded_and_presented_in_frame_order) {
  make();
  set_up_screen();
  // Frame 3 arrives before frame 2: it waits.
  image_->push_image_packet(tiles(3, 1, {{1, 0, 0xFFFF}}));
  EXPECT_TRUE(decoder_.frames.empty());
  image_->push_image_packet(tiles(2, 2, {{0, 0, 0x0001}}));
  image_->push_image_packet(tiles(2, 2, {{0, 0, 0x0002}}));
  EXPECT_EQ(decoder_.frames, (std::vector<int>{2, 2, 3}));
  EXPECT_EQ(decoder_.ended, 2);
  EXPECT_EQ(surface().counts.presents.load(), 2);
  // Only the first present is the first image.
  EXPECT_EQ(host_.first_images.load(), 1);
  // The view shows frame 3's tile on the right half and frame 2's cells.
  const image_t shown = image_->renderer()->lock_viewport_image(0, 0);
  EXPECT_EQ(*shown.pixel(100, 10), 4);
  EXPECT_EQ(*shown.pixel(5, 5), 3);
}

// A slice on stream `index` with the given tiles (column, row), the same
// tiles listed for the picture.
image_packet_ref_t coded(std::uint8_t frame, std::uint8_t size, std::uint8_t index,
                         const std::vector<std::pair<std::uint16_t, std::uint16_t>>& at) {
  std::vector<tile_cells_t> list;
  auto slice = std::make_shared<decoder_slice_t>(static_cast<std::uint32_t>(at.size() + 1));
  slice->index = index;
  for (const auto& [column, row] : at) {
    slice->push(column, row, 0xFFFF);
    list.push_back({column, row, 0xFFFF});
  }
  image_packet_ref_t p = tiles(frame, size, std::move(list));
  p->slice = std::move(slice);
  return p;
}

TEST_F(remote_image_test, the_slices_of_a_frame_decode_at_once_and_the_frame_ends_after_them) {
  overlap_decoder_t decoder(4);
  make(true, 4, &decoder);
  set_up_screen();
  // Streams 0 and 1 with one tile each of the two, 2 and 3 with none.
  const auto frame = [&](std::uint8_t number) {
    for (std::uint8_t i = 0; i < 4; ++i) {
      std::vector<std::pair<std::uint16_t, std::uint16_t>> at;
      if (i < 2) at.emplace_back(i, 0);
      image_->push_image_packet(coded(number, 4, i, at));
    }
  };
  frame(2);
  // The next frame takes the same streams and tiles again.
  frame(3);
  EXPECT_EQ(surface().counts.presents.load(), 2);
  std::lock_guard<std::mutex> guard(decoder.lock);
  EXPECT_EQ(decoder.most, 4);
  EXPECT_EQ(decoder.ended_while_decoding, 0);
  EXPECT_EQ(decoder.order,
            (std::vector<std::string>{"d2", "d2", "d2", "d2", "e", "d3", "d3", "d3", "d3", "e"}));
}

TEST_F(remote_image_test, slices_that_share_a_stream_or_a_tile_decode_one_after_the_other) {
  using at_t = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
  struct case_t {
    const char* name;
    std::uint8_t second_index;
    at_t second_tiles;
    int most;
  };
  // The first slice: stream 0, tile (0, 0).
  const std::vector<case_t> cases = {
      {"apart", 1, {{1, 0}}, 2},
      {"the same stream", 0, {{1, 0}}, 1},
      {"a tile shared", 1, {{1, 0}, {0, 0}}, 1},
  };
  for (const case_t& c : cases) {
    overlap_decoder_t decoder(2);
    make(true, 4, &decoder);
    set_up_screen();
    image_->push_image_packet(coded(2, 2, 0, {{0, 0}}));
    image_->push_image_packet(coded(2, 2, c.second_index, c.second_tiles));
    EXPECT_EQ(surface().counts.presents.load(), 1) << c.name;
    {
      std::lock_guard<std::mutex> guard(decoder.lock);
      EXPECT_EQ(decoder.most, c.most) << c.name;
      EXPECT_EQ(decoder.shared_stream, 0) << c.name;
      EXPECT_EQ(decoder.order, (std::vector<std::string>{"d2", "d2", "e"})) << c.name;
    }
    base::test::on_control_thread(dispatcher_, [&] { image_->stop(); });
    image_.reset();
  }
}

TEST_F(remote_image_test, a_frame_with_a_stream_control_is_never_presented) {
  make();
  set_up_screen();
  const int before = surface().counts.presents.load();
  image_->push_image_packet(control(2, 2, stream_off | stream_on));
  image_->push_image_packet(tiles(2, 2, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(surface().counts.presents.load(), before);
  EXPECT_EQ(decoder_.ended, 0);
  // Its mark goes with it: frame 2 of the next round is presented.
  image_->push_image_packet(tiles(3, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(surface().counts.presents.load(), before + 1);
}

TEST_F(remote_image_test, backlog_is_congested_at_the_11th_waiting_packet_and_clears_at_one) {
  make();
  set_up_screen();
  // Frame 2 is missing; frames 3.. wait for it.
  for (int frame = 3; frame < 13; ++frame) image_->push_image_packet(tiles(frame, 1, {}));
  EXPECT_FALSE(image_->is_congested());
  image_->push_image_packet(tiles(13, 1, {}));
  EXPECT_TRUE(image_->is_congested());
  image_->push_image_packet(tiles(2, 1, {}));
  EXPECT_FALSE(image_->is_congested());
  std::lock_guard<std::mutex> guard(host_.lock);
  EXPECT_EQ(host_.backlog, (std::vector<bool>{true, false}));
}

TEST_F(remote_image_test, a_presentation_switch_rebuilds_the_renderer_through_a_stream_restart) {
  make();
  set_up_screen();
  ASSERT_EQ(made_, 1);
  EXPECT_FALSE(image_->set_fullscreen(false));
  EXPECT_TRUE(image_->set_fullscreen(true));
  EXPECT_TRUE(image_->is_fullscreen());
  EXPECT_EQ(made_, 2);
  EXPECT_EQ(made_fullscreen_.back(), true);
  // The new renderer has the viewport already; the stream goes on.
  const screen_renderer_ref_t r = image_->renderer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->viewport_size(0), (base::extent_t{128, 64}));
  EXPECT_FALSE(image_->set_fullscreen(true));
  image_->push_image_packet(tiles(2, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(decoder_.frames, (std::vector<int>{2}));
  EXPECT_EQ(surface().counts.presents.load(), 1);
}

// The peer counts on across its restart: its new picture starts with the
// next frame, and its picture size, which may overtake the restart, waits
// for its turn.
TEST_F(remote_image_test, a_peer_restart_starts_the_picture_again_and_the_frames_count_on) {
  make();
  set_up_screen();
  image_->push_image_packet(image_size(4, 0, 64, 32));
  image_->push_image_packet(control(2, 1, stream_restart));
  EXPECT_EQ(decoder_.resets, 1);
  image_->push_image_packet(monitors(3, 1));
  image_->push_image_packet(tiles(5, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(decoder_.frames, (std::vector<int>{5}));
  EXPECT_EQ(image_->renderer()->viewport_size(0), (base::extent_t{64, 32}));
  EXPECT_EQ(image_->image_backlog(), 0u);
}

TEST_F(remote_image_test, the_window_hears_of_a_monitor_list_at_start_and_after_our_own_restart) {
  test::window_lines_t window;
  window_ = &window;
  make();
  set_up_screen(2);
  EXPECT_EQ(window.take(), (std::vector<std::string>{"state 8 0.0", "entry 0 ''", "mark 0",
                                                     "entry 1 ''", "size"}));
  image_->push_image_packet(tiles(2, 1, {{0, 0, 0xFFFF}}));
  image_->push_image_packet(tiles(3, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(window.take(), (std::vector<std::string>{"select marked"}));

  // The peer's restart: its next list is not announced again.
  image_->push_image_packet(control(4, 1, stream_restart));
  set_up_screen(2, 5);
  image_->push_image_packet(tiles(7, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(window.take(), (std::vector<std::string>{"size"}));

  // A restart of our own: announced again.
  image_->restart_streams();
  set_up_screen(1);
  image_->push_image_packet(tiles(2, 1, {{0, 0, 0xFFFF}}));
  EXPECT_EQ(window.take(), (std::vector<std::string>{"state 8 0.0", "entry 0 ''", "mark 0", "size",
                                                     "select marked"}));

  image_->set_highlight(true, {1, 2, 30, 40});
  image_->set_highlight(false, {});
  EXPECT_EQ(window.take(), (std::vector<std::string>{"highlight 1,40", "no highlight"}));
  EXPECT_FALSE(image_->is_view_active());
  window.active = true;
  EXPECT_TRUE(image_->is_view_active());
}

TEST_F(remote_image_test, a_broken_frame_asks_for_one_refresh_until_the_next_restart) {
  make();
  set_up_screen();
  decoder_.clean = false;
  image_->push_image_packet(tiles(2, 1, {{0, 0, 1}}));
  image_->push_image_packet(tiles(3, 1, {{0, 0, 1}}));
  EXPECT_EQ(host_.refreshes.load(), 1);
  image_->restart_streams();
  image_->push_image_packet(tiles(0, 1, {{0, 0, 1}}));
  EXPECT_EQ(host_.refreshes.load(), 2);
}

// A peer that sends later frames but never ends the one due: what waits
// stays within the bound, by count or by bytes; past it the backlog is
// dropped, a new picture asked for, and once more for every bound's worth
// dropped until the peer restarts. Its restart shows frames again, in the
// size it sent while the stream waited.
TEST_F(remote_image_test, a_frame_never_ended_keeps_the_backlog_bounded_until_the_peer_restarts) {
  const auto slice_packet = [](std::uint8_t frame) {
    auto p = tiles(frame, 1, {});
    p->slice = std::make_shared<decoder_slice_t>(64);
    return p;
  };
  const std::uint64_t slice_bytes = slice_packet(3)->held_bytes();
  const struct {
    const char* title;
    std::uint32_t items;
    std::uint64_t bytes;
    bool slices;
    std::uint32_t asked_at;
  } cases[] = {
      {"count", remote_image_t::max_image_backlog_items, remote_image_t::max_image_backlog_bytes,
       false, remote_image_t::max_image_backlog_items + 1},
      {"bytes", 500, std::uint64_t{1} << 20, true,
       static_cast<std::uint32_t>((std::uint64_t{1} << 20) / slice_bytes + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    host_.refreshes = 0;
    decoder_.frames.clear();
    make();
    if (c.items != remote_image_t::max_image_backlog_items) {
      image_->set_image_backlog_limit(c.items, c.bytes);
    }
    set_up_screen();
    image_->push_image_packet(tiles(2, 2, {{0, 0, 1}}));  // one of its two slices
    std::uint32_t asked_at = 0;
    for (std::uint32_t i = 1; i <= 2 * c.items && asked_at == 0; ++i) {
      const auto frame = static_cast<std::uint8_t>(3 + i % 250);
      image_->push_image_packet(c.slices ? slice_packet(frame) : tiles(frame, 1, {}));
      ASSERT_LE(image_->image_backlog(), c.items) << i;
      ASSERT_LE(image_->image_backlog_bytes(), c.bytes) << i;
      if (host_.refreshes > 0) asked_at = i;
    }
    EXPECT_EQ(asked_at, c.asked_at);
    EXPECT_EQ(image_->image_backlog(), 0u);
    EXPECT_FALSE(image_->is_congested());
    // Until the peer restarts nothing waits; a bound's worth dropped asks again.
    for (std::uint32_t i = 1; i < c.items; ++i) image_->push_image_packet(tiles(3, 1, {}));
    EXPECT_EQ(host_.refreshes.load(), 1);
    image_->push_image_packet(image_size(61, 0, 64, 32));
    EXPECT_EQ(host_.refreshes.load(), 2);
    EXPECT_EQ(image_->image_backlog(), 0u);
    const int presents = surface().counts.presents.load();
    image_->push_image_packet(control(59, 1, stream_restart));
    image_->push_image_packet(monitors(60, 1));
    image_->push_image_packet(tiles(62, 1, {{0, 0, 0xFFFF}}));
    image_->push_image_packet(tiles(63, 1, {{1, 0, 0xFFFF}}));
    EXPECT_EQ(decoder_.frames, (std::vector<int>{2, 62, 63}));
    EXPECT_EQ(surface().counts.presents.load(), presents + 2);
    EXPECT_EQ(image_->renderer()->viewport_size(0), (base::extent_t{64, 32}));
    EXPECT_EQ(image_->image_backlog(), 0u);
    EXPECT_EQ(host_.refreshes.load(), 2);
    base::test::on_control_thread(dispatcher_, [&] { image_->stop(); });
    image_.reset();
  }
}

// A cursor shape that never comes holds back every later one; past the
// bound they are dropped and the next shape starts the numbering again.
TEST_F(remote_image_test, cursor_shapes_behind_a_missing_one_stay_bounded) {
  make();
  const auto shape = [](std::uint8_t frame) {
    auto p = packet(kind_t::cursor_shape, frame, 1);
    p->cursor = cursor_ref_t(new cursor_image_t());
    return p;
  };
  // Shape 0 is missing.
  for (std::uint32_t i = 1; i <= remote_image_t::max_cursor_backlog_items; ++i) {
    image_->push_cursor_packet(shape(static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(image_->cursor_backlog(), remote_image_t::max_cursor_backlog_items);
  image_->push_cursor_packet(shape(100));
  EXPECT_EQ(image_->cursor_backlog(), 0u);
  image_->push_cursor_packet(shape(200));
  image_->push_cursor_packet(shape(201));
  image_->push_cursor_packet(shape(203));  // 202 is missing
  for (int round = 0; round < 400 && image_->cursor_backlog() != 1; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(image_->cursor_backlog(), 1u);
}

TEST_F(remote_image_test, a_viewport_that_never_sets_up_ends_in_an_error_state) {
  fail_textures_ = true;
  make();
  set_up_screen();
  EXPECT_FALSE(image_->healthy());
  EXPECT_FALSE(image_->renderer());
  EXPECT_EQ(made_, 1 + remote_image_t::viewport_setup_tries);
  // Later packets find no renderer and end nothing.
  image_->push_image_packet(tiles(2, 1, {{0, 0, 1}}));
}

TEST_F(remote_image_test, frames_through_the_presenter_thread) {
  make(false);
  set_up_screen();
  for (int frame = 2; frame < 40; ++frame) {
    image_->push_image_packet(tiles(static_cast<std::uint8_t>(frame), 1, {{0, 0, 0xFFFF}}));
  }
  for (int round = 0; round < 200 && surface().counts.presents < 38; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  base::test::on_control_thread(dispatcher_, [&] { image_->stop(); });
  EXPECT_EQ(decoder_.ended, 38);
  EXPECT_EQ(surface().counts.presents.load(), 38);
  EXPECT_EQ(host_.first_images.load(), 1);
}

TEST_F(remote_image_test, screenshots_are_numbered_upward_and_read_back_as_presented) {
  base::test::temp_dir_t dir;
  host_.directory = dir.path();
  make();
  set_up_screen();
  // A file by the first name stays as it is.
  {
    std::FILE* f = std::fopen((dir.path() + "/korvane00000.png").c_str(), "w");
    std::fclose(f);
  }
  image_->request_screenshot();
  image_->push_image_packet(tiles(2, 1, {{1, 0, 0xFFFF}}));
  EXPECT_EQ(image_->last_screenshot(), dir.path() + "/korvane00001.png");
  const image_t saved = read_png(image_->last_screenshot());
  const image_t shown = image_->renderer()->lock_viewport_image(0, 0);
  ASSERT_EQ(saved.width(), 128);
  ASSERT_EQ(saved.height(), 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      ASSERT_EQ(std::memcmp(saved.pixel(x, y), shown.pixel(x, y), 3), 0) << x << "," << y;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/korvane00000.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // Every name taken: nothing is written or replaced.
  std::string error;
  EXPECT_EQ(write_screenshot(dir.path(), shown, &error, 1), "");
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(::stat((dir.path() + "/korvane00000.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(remote_image_test, the_first_screenshot_makes_its_missing_folder_owner_only) {
  base::test::temp_dir_t dir;
  image_t picture(4, 2, format_bgrx);
  std::string error;
  const std::string folder = dir.path() + "/screenshots";
  EXPECT_EQ(write_screenshot(folder, picture, &error), folder + "/korvane00000.png") << error;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  // Without its parent nothing is made and the reason is given.
  EXPECT_EQ(write_screenshot(dir.path() + "/none/screenshots", picture, &error), "");
  EXPECT_NE(error.find("none/screenshots"), std::string::npos);
}

TEST_F(remote_image_test, following_the_cursor_and_the_focus_waits_for_the_timeouts) {
  make();
  set_up_screen(3);
  image_->set_follow_remote_cursor(true);
  image_->set_follow_remote_focus(true);
  // Inside the monitor shown: no switch.
  image_->on_cursor_position(10, 10, 0);
  EXPECT_TRUE(host_.shows.empty());
  // Past its right edge onto monitor 1: at once, the first time.
  image_->on_cursor_position(130, 10, 0);
  EXPECT_EQ(host_.shows, (std::vector<int>{1}));
  // Outside every monitor: nothing.
  image_->on_cursor_position(-500, 10, 0);
  // The focus on the monitor shown: nothing; elsewhere, nothing before the timeouts.
  image_->set_monitor_switch_timeouts(60'000, 60'000, 60'000);
  image_->focus_changed(1);
  image_->focus_changed(2);
  EXPECT_EQ(host_.shows, (std::vector<int>{1}));
  image_->set_monitor_switch_timeouts(0, 0, 0);
  image_->focus_changed(2);
  EXPECT_EQ(host_.shows, (std::vector<int>{1, 2}));
  // Each switch asks the peer for that monitor's picture and shows its viewport.
  ASSERT_GE(host_.choices.size(), 2u);
  EXPECT_EQ(std::vector<int>(host_.choices.end() - 2, host_.choices.end()),
            (std::vector<int>{1, 2}));
  EXPECT_EQ(image_->selected_monitor(), 2u);
  EXPECT_EQ(image_->renderer()->current_viewport(), 2);
}

// The session applies its time-outs as it starts: the peer's first focus
// report for another monitor still switches at once, a second one waits.
TEST_F(remote_image_test, the_first_switch_after_the_timeouts_are_applied_comes_at_once) {
  make();
  set_up_screen(3);
  image_->set_follow_remote_focus(true);
  image_->set_monitor_switch_timeouts(60'000, 60'000, 60'000);
  image_->focus_changed(1);
  EXPECT_EQ(host_.shows, (std::vector<int>{1}));
  image_->focus_changed(2);
  image_->set_monitor_switch_timeouts(60'000, 60'000, 60'000);
  image_->focus_changed(2);
  EXPECT_EQ(host_.shows, (std::vector<int>{1}));
}

TEST_F(remote_image_test, picture_sizes_past_the_limit_are_refused) {
  make();
  image_->push_image_packet(monitors(0, 1));
  image_->push_image_packet(image_size(1, 0, 100000, 100000));
  image_->push_image_packet(image_size(2, 0, -5, 10));
  EXPECT_EQ(image_->renderer()->viewport_size(0), (base::extent_t{0, 0}));
  image_->push_image_packet(image_size(3, 0, 64, 32));
  EXPECT_EQ(image_->renderer()->viewport_size(0), (base::extent_t{64, 32}));
  EXPECT_FALSE(image_size_from(app::session_packet_0a_b_t(4, 0x80000000u, 10, 0)));
  app::frame_update_packet_t empty(5, 0, 0, {});
  EXPECT_FALSE(tile_packet_from(empty));
}

// A peer names a few monitors, and all their pictures together stay within
// the bound: a list or a size past it leaves the view as it was.
TEST_F(remote_image_test, monitor_lists_and_viewport_sizes_past_the_bounds_are_refused) {
  make();
  image_->set_viewport_pixel_limit(128 * 64 * 3);
  set_up_screen(remote_image_t::max_monitors);
  EXPECT_EQ(image_->renderer()->viewport_count(), remote_image_t::max_monitors);
  image_->push_image_packet(monitors(2, remote_image_t::max_monitors + 1));
  EXPECT_EQ(image_->renderer()->viewport_count(), remote_image_t::max_monitors);
  EXPECT_EQ(image_->renderer()->viewport_size(0), (base::extent_t{128, 64}));
  // Two more pictures of that size fill the bound; a third, or a larger
  // second one, would pass it.
  image_->push_image_packet(image_size(3, 1, 128, 64));
  image_->push_image_packet(image_size(4, 2, 128, 65));
  image_->push_image_packet(image_size(5, 3, 1, 1));
  EXPECT_EQ(image_->renderer()->viewport_size(1), (base::extent_t{128, 64}));
  EXPECT_EQ(image_->renderer()->viewport_size(2), (base::extent_t{0, 0}));
  EXPECT_EQ(image_->renderer()->viewport_size(3), (base::extent_t{1, 1}));
  // A viewport may shrink, and the room it leaves is there for another.
  image_->push_image_packet(image_size(6, 0, 64, 64));
  image_->push_image_packet(image_size(7, 2, 64, 63));
  EXPECT_EQ(image_->renderer()->viewport_size(2), (base::extent_t{64, 63}));
}

TEST_F(remote_image_test, monitor_choice_flags_and_a_short_monitor_list) {
  make();
  set_up_screen(2);
  image_->select_monitor(1);
  EXPECT_EQ(host_.choices, (std::vector<int>{1}));
  EXPECT_EQ(image_->selected_monitor(), 1u);
  EXPECT_EQ(image_->renderer()->current_viewport(), 1);
  EXPECT_FALSE(image_->monitor_flag(3));
  image_->set_monitor_flag(3, true);
  EXPECT_TRUE(image_->monitor_flag(3));
  // A new, shorter list: a position outside it names no monitor.
  image_->push_image_packet(monitors(2, 1));
  image_->set_follow_remote_cursor(true);
  EXPECT_NO_THROW(image_->on_cursor_position(500, 10, 0));
  // Night mode redraws every viewport.
  EXPECT_NO_THROW(image_->set_night_mode(true));
}

TEST(remote_image_settings, view_mode_setting_values) {
  const std::pair<std::int64_t, view_scale_mode_t> cases[] = {
      {0, scale_unscaled}, {1, scale_shrink}, {2, scale_fit},
      {3, scale_stretch},  {4, scale_shrink}, {-1, scale_shrink}};
  for (const auto& [value, mode] : cases) EXPECT_EQ(view_mode_from_setting(value), mode) << value;
}

TEST_F(remote_image_test, the_show_cursor_option_decides_which_positions_draw_the_cursor) {
  make();
  image_->set_show_remote_cursor_option(0);  // before any renderer: applied at the first present
  set_up_screen();
  image_->push_image_packet(tiles(2, 1, {{0, 0, 1}}));
  screen_renderer_ref_t r = image_->renderer();
  image_->on_cursor_position(5, 5, 0);
  EXPECT_FALSE(r->is_live());
  image_->set_show_remote_cursor_option(2);
  image_->set_show_remote_cursor_option(2);
  r->set_live(false);
  image_->on_cursor_position(5, 5, 1);  // state byte set: not applied
  EXPECT_FALSE(r->is_live());
  image_->on_cursor_position(5, 5, 0);
  EXPECT_TRUE(r->is_live());
  image_->on_local_input();
  EXPECT_FALSE(r->is_live());
  image_->set_show_remote_cursor_option(1);
  image_->on_cursor_position(5, 5, 9);
  EXPECT_TRUE(r->is_live());
  r->set_live(false);
}

// The renderer draws the remote cursor at the pointer place it was given
// last, the picture's corner before any: until the peer names one, the
// cursor stays off whatever the option, and the corner shows the picture.
TEST_F(remote_image_test, the_remote_cursor_is_drawn_only_once_the_peer_placed_it) {
  const struct {
    std::uint32_t option;
    bool before_renderer;
  } cases[] = {{1, true}, {2, true}, {1, false}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "option " << c.option << (c.before_renderer ? " early" : ""));
    make();
    if (c.before_renderer) image_->set_show_remote_cursor_option(c.option);
    set_up_screen();
    if (!c.before_renderer) image_->set_show_remote_cursor_option(c.option);
    image_->push_image_packet(tiles(2, 1, {{0, 0, 1}}));
    image_->push_image_packet(tiles(3, 1, {{0, 0, 2}}));
    screen_renderer_ref_t r = image_->renderer();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->is_live());
    image_->set_show_remote_cursor_option(c.option);
    EXPECT_FALSE(r->is_live());
    image_->on_cursor_position(40, 20, 0);
    EXPECT_TRUE(r->is_live());
    // Placed once, the option alone switches it again.
    image_->set_show_remote_cursor_option(0);
    EXPECT_FALSE(r->is_live());
    image_->set_show_remote_cursor_option(c.option);
    EXPECT_TRUE(r->is_live());
    r->set_live(false);
    base::test::on_control_thread(dispatcher_, [&] { image_->stop(); });
    image_.reset();
  }
}

TEST_F(remote_image_test, thumbnails_are_420_by_300) {
  base::test::temp_dir_t dir;
  make();
  set_up_screen();
  image_->push_image_packet(tiles(2, 1, {{0, 0, 0xFFFF}}));
  ASSERT_TRUE(image_->write_thumbnail(dir.path() + "/peer.png"));
  const image_t thumb = read_png(dir.path() + "/peer.png");
  EXPECT_EQ(thumb.width(), 420);
  EXPECT_EQ(thumb.height(), 300);
}

// The whole road: the encoder's slices through the remote image's real
// decoder into the renderer, lossless at level 9 4:4:4.
// The remote image over the real slice decoder, set up for a w x h picture
// through the session packets' own classes.
struct road_t {
  road_t(int w, int h, std::uint32_t decode_threads = 0)
      : surface(
            std::make_unique<test::counting_surface_t>(platform::make_memory_render_surface(w, h))),
        image(
            &dispatcher, &host, &decoder,
            [this](bool) {
              return screen_renderer_ref_t(new gl_screen_renderer_t(surface.get(), scale_unscaled));
            },
            false, true, decode_threads) {
    dispatcher.start();
    base::test::on_control_thread(dispatcher, [&] { image.start(); });
    app::display_list_packet_t list;
    list.channel = 0;
    list.displays.push_back({true, {0, 0, w, h}});
    image.push_image_packet(monitor_list_from(list));
    image.push_image_packet(image_size_from(app::session_packet_0a_b_t(1, w, h, 0)));
  }
  ~road_t() {
    base::test::on_control_thread(dispatcher, [&] { image.stop(); });
    dispatcher.stop();
  }
  void push_slice(const encoder_slice_t& slice, std::uint8_t frame, std::uint8_t count) {
    app::frame_update_packet_t wire(frame, count, 0, slice_update(slice));
    image.push_image_packet(tile_packet_from(wire));
  }

  base::event_dispatcher_t dispatcher{2};
  fake_host_t host;
  frame_slice_decoder_t decoder;
  std::unique_ptr<test::counting_surface_t> surface;
  remote_image_t image;
};

TEST(remote_image_road, coded_frames_show_exactly_their_source) {
  constexpr int w = 200;
  constexpr int h = 136;
  road_t road(w, h);
  remote_image_t& image = road.image;
  fake_host_t& host = road.host;
  const auto& surface = road.surface;
  frame_coder_t coder(2);
  encoder_settings_t settings;
  settings.suspended = false;
  settings.quality = level_quality(9, subsampling_444);
  settings.lossy_detection = false;
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, settings.quality, false);
  image_t before = test::blank_picture(w, h);
  std::uint8_t frame = 2;
  std::mt19937 engine(48);
  for (int round = 0; round < 3; ++round) {
    image_t now = test::copy_of(before);
    test::noise_rect(now, 10 + round * 30, 5 + round * 20, 70, 50, engine);
    test::text_rect(now, 120, 90 - round * 10, 60, 30, engine);
    const test::block_changes_t changes = test::compare_blocks(before, now, {});
    const frame_input_t input = test::frame_input_of(now, changes);
    std::vector<image_packet_ref_t> packets;
    coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t count) {
      app::frame_update_packet_t wire(frame, static_cast<std::uint8_t>(count), 0,
                                      slice_update(slice));
      packets.push_back(tile_packet_from(wire));
    });
    for (const auto& p : packets) image.push_image_packet(p);
    ++frame;
    const image_t shown = image.renderer()->lock_viewport_image(0, 0);
    EXPECT_TRUE(test::same_pixels(shown, now, 0, 0, 0, 0, w, h)) << "round " << round;
    // The view shows it too.
    const auto px = surface->read();
    EXPECT_EQ(std::memcmp(&px[(50u * w + 40) * 4], now.pixel(40, 50), 3), 0) << "round " << round;
    before = now;
  }
  EXPECT_EQ(host.refreshes.load(), 0);
}

// Slices decoded at once draw what they draw one after the other: VP8 and
// deflated tiles, planes kept and taken from the stores, blocks moved, in
// eight slices a frame.
TEST(remote_image_road, slices_decoded_at_once_show_what_one_thread_shows) {
  constexpr int w = 640;
  constexpr int h = 256;
  road_t one(w, h);
  road_t many(w, h, 6);
  // One coder for both: its VP8 and deflate effort follow the time they
  // take, so two coders under load code one picture apart.
  frame_coder_t coder(8);
  encoder_settings_t settings;
  settings.suspended = false;
  settings.quality = level_quality(7, subsampling_420);
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, settings.quality, false);
  image_t before = test::blank_picture(w, h);
  std::uint8_t frame = 2;
  std::mt19937 engine(76);
  int slices = 0;
  for (int round = 0; round < 6; ++round) {
    image_t now = test::copy_of(before);
    move_offset_t offset{};
    if (round % 3 == 2) {
      // The picture moves down by 16 rows.
      offset = {0, 16};
      for (int y = h - 1; y >= 16; --y)
        std::memcpy(now.pixel(0, y), before.pixel(0, y - 16), w * 4);
      test::text_rect(now, 0, 0, w, 16, engine);
    } else {
      test::noise_rect(now, 20 + round * 40, 10 + round * 20, 300, 120, engine);
      test::text_rect(now, 360, 140 - round * 10, 250, 100, engine);
    }
    const test::block_changes_t changes = test::compare_blocks(before, now, offset);
    const frame_input_t input = test::frame_input_of(now, changes, offset);
    settings.all_lossy = round % 2 == 1;
    // Each road reads a wire packet of its own: a packet's buffers are
    // taken as it is read.
    std::vector<image_packet_ref_t> to_one, to_many;
    coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t count) {
      for (std::vector<image_packet_ref_t>* packets : {&to_one, &to_many}) {
        app::frame_update_packet_t wire(frame, static_cast<std::uint8_t>(count), 0,
                                        slice_update(slice));
        packets->push_back(tile_packet_from(wire));
      }
    });
    slices += static_cast<int>(to_many.size());
    for (const auto& p : to_one) one.image.push_image_packet(p);
    for (const auto& p : to_many) many.image.push_image_packet(p);
    ++frame;
    const image_t a = one.image.renderer()->lock_viewport_image(0, 0);
    const image_t b = many.image.renderer()->lock_viewport_image(0, 0);
    EXPECT_TRUE(test::same_pixels(a, b, 0, 0, 0, 0, w, h)) << "round " << round;
    // Drawn at all: far nearer the source than a blank picture. The moves
    // here are made by hand, not found by the capture: only the two
    // roads are compared then.
    if (offset == move_offset_t{}) {
      EXPECT_GT(test::psnr(b, now), test::psnr(test::blank_picture(w, h), now) + 5)
          << "round " << round;
    }
    before = now;
  }
  // Frames of more than one slice, or nothing was decoded at once.
  EXPECT_GT(slices, 12);
  EXPECT_EQ(one.host.refreshes.load(), 0);
  EXPECT_EQ(many.host.refreshes.load(), 0);
}

// A peer's frames that would make the viewer allocate without bound: VP8
// tiles whose key frames claim 16383 x 16383, and one frame of far more
// moved tiles than the picture holds. Each frame is dropped and a refresh
// asked for; the next good frame draws.
TEST(remote_image_road, frames_beyond_the_picture_ask_for_a_refresh) {
  constexpr int w = 256;
  constexpr int h = 128;  // a grid of 5 x 3 tile positions
  road_t road(w, h);
  vp8_encoder_t encoder(40);
  std::vector<std::uint8_t> luma(4096, 90), chroma(1024, 128);
  base::byte_buffer_t record;
  encoder.encode_tile(luma.data(), chroma.data(), chroma.data(), record, true);
  std::uint8_t* bytes = record.peek(record.size());
  for (int i : {10, 12}) {
    bytes[i] = 0xff;
    bytes[i + 1] = 0x3f;
  }
  encoder_slice_t vp8_slice(4);
  vp8_slice.set_quality(level_quality(9, subsampling_420));
  for (std::uint16_t column = 0; column < 4; ++column) {
    vp8_slice.push(column, 0, static_cast<std::int32_t>(0xFFFF0000u));
    vp8_slice.record(column).flags = tile_flag_vp8;
    vp8_slice.out(2).append(record.peek(record.size()), record.size());
  }
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  road.push_slice(vp8_slice, 2, 1);
  EXPECT_EQ(road.host.refreshes.load(), 1);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (std::size_t{64} << 20));
#endif

  // Frame 3: 30 slices, each naming every tile position as moved.
  encoder_slice_t moved(15);
  moved.set_quality(level_quality(9, subsampling_444));
  for (std::uint16_t row = 0; row < 3; ++row) {
    for (std::uint16_t column = 0; column < 5; ++column) moved.push(column, row, 0xFFFF);
  }
  const frame_decoder_t& decoder = road.decoder.decoder();
  for (int i = 0; i < 30; ++i) {
    moved.index = static_cast<std::uint8_t>(i);
    road.push_slice(moved, 3, 30);
    if (i < 29) {
      ASSERT_LE(decoder.luma_store().pending_count(), 15u) << i;
      ASSERT_LE(decoder.chroma_store().pending_count(), 15u) << i;
    }
  }
  EXPECT_EQ(decoder.luma_store().pending_count(), 0u);  // the frame ended
}

}  // namespace
}  // namespace imaging
