#include "imaging/encoder/encoder_pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/event.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/capture_display.h"
#include "imaging/encoder/encoder_test_util.h"
#include "platform/capture/capture_test_util.h"

namespace imaging {
namespace {

using namespace std::chrono_literals;

// One monitor whose frames the test pushes, with the changes against the
// frame before as a capture would report them.
class fake_handle_t : public i_capture_handle_t {
 public:
  explicit fake_handle_t(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  display_area_t area() const override { return {}; }
  std::uint64_t id() const override { return 0; }

  void push(const image_t& frame, move_offset_t offset) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({frame, offset});
  }
  bool take_frame() override {
    std::lock_guard lock(mutex_);
    ++takes_;
    if (waiting_.empty()) {
      ++idle_takes_;
      idle_.notify_all();
      return false;
    }
    const auto [frame, offset] = waiting_.front();
    waiting_.pop_front();
    changes_ = test::compare_blocks(
        last_.has_pixels() ? last_ : test::blank_picture(frame.width(), frame.height()), frame,
        offset);
    offset_ = offset;
    last_ = frame;
    return true;
  }
  image_t lock_frame() override {
    std::lock_guard lock(mutex_);
    if (last_.has_pixels()) ++locks_;
    return last_;
  }
  void unlock_frame() override {
    std::lock_guard lock(mutex_);
    --locks_;
  }
  block_grid_t changed_blocks() override {
    return {changes_.changed, changes_.columns, changes_.rows};
  }
  block_grid_t moved_blocks() override { return {changes_.moved, changes_.columns, changes_.rows}; }
  move_offset_t move_offset() override { return offset_; }
  bool fill_tile_rates(std::vector<double>&, std::uint32_t, std::uint32_t) override {
    return false;
  }
  int takes() {
    std::lock_guard lock(mutex_);
    return takes_;
  }
  int locks() {
    std::lock_guard lock(mutex_);
    return locks_;
  }
  int idle_takes() {
    std::lock_guard lock(mutex_);
    return idle_takes_;
  }
  // True once a step found no frame after `count` such steps.
  bool wait_idle_after(int count) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, 5s, [&] { return idle_takes_ > count; });
  }

 private:
  std::string name_;
  std::mutex mutex_;
  std::deque<std::pair<image_t, move_offset_t>> waiting_;
  image_t last_;
  test::block_changes_t changes_;
  move_offset_t offset_;
  int takes_ = 0;
  int locks_ = 0;
  int idle_takes_ = 0;
  std::condition_variable idle_;
};

class fake_display_t : public i_capture_display_t {
 public:
  fake_display_t() : main(std::make_shared<fake_handle_t>("screen_0")) {}
  base::waitable_t* frame_waitable() override { return &frames; }
  std::shared_ptr<i_capture_handle_t> capture_monitor(const std::string& name) override {
    return name.empty() || name == "screen_0" ? main : nullptr;
  }
  std::shared_ptr<i_capture_handle_t> capture_monitor_area(const std::string& name,
                                                           const display_area_t&) override {
    return capture_monitor(name);
  }
  std::shared_ptr<i_capture_handle_t> capture_by_id(std::uint64_t) override { return nullptr; }
  void on_refresh_request() override { ++refresh_requests; }

  base::event_t frames;
  std::shared_ptr<fake_handle_t> main;
  std::atomic<int> refresh_requests{0};
};

// The peer: slices through the packet bytes into a decoder, one frame at a time.
class peer_t : public i_encoder_owner_t {
 public:
  void on_geometry(const picture_geometry_t& geometry, const std::string&) override {
    std::lock_guard lock(mutex_);
    geometries.push_back(geometry);
    decoder.resize(geometry.width, geometry.height);
    picture = test::blank_picture(geometry.width, geometry.height);
    previous = test::copy_of(picture);
  }
  void on_slice(const encoder_slice_t& slice, std::uint32_t count, const std::string&) override {
    std::lock_guard lock(mutex_);
    for (std::uint32_t i = 0; i < slice.count(); ++i) vp8_tiles += slice.record(i).vp8() ? 1 : 0;
    packets.push_back(app::test::packet_bytes(
        app::frame_update_packet_t(0, static_cast<std::uint8_t>(count), 0, slice_update(slice))));
    slices_in_frame = count;
  }
  void on_frame_done() override {
    std::unique_lock lock(mutex_);
    bool ok = packets.size() == slices_in_frame;
    for (const app::test::bytes_t& bytes : packets) {
      auto packet = app::test::read_packet_as<app::frame_update_packet_t>(bytes);
      ok = packet && ok;
      if (!packet) continue;
      read_slice_update(packet->update, slice);
      ok = decoder.decode_slice(*slice, picture, previous) && ok;
    }
    ok = decoder.end_frame() && ok;
    previous.copy_pixels_from(picture);
    packets.clear();
    frames.push_back(test::copy_of(picture));
    clean = clean && ok;
    lock.unlock();
    done.bump();
  }
  void on_reset() override { resets.bump(); }
  void on_suspended(bool suspended) override {
    std::lock_guard lock(mutex_);
    suspensions.push_back(suspended);
    if (suspended) suspended_steps.bump();
  }
  void on_captured(const picture_geometry_t&, const std::uint8_t* pixels) override {
    if (pixels != nullptr) captured.bump();
  }

  std::mutex mutex_;
  frame_decoder_t decoder;
  image_t picture;
  image_t previous;
  std::unique_ptr<encoder_slice_t> slice;
  std::vector<app::test::bytes_t> packets;
  std::uint32_t slices_in_frame = 0;
  std::uint32_t vp8_tiles = 0;
  std::vector<picture_geometry_t> geometries;
  std::vector<image_t> frames;
  std::vector<bool> suspensions;
  bool clean = true;
  base::test::counter_t done;
  base::test::counter_t resets;
  base::test::counter_t suspended_steps;
  base::test::counter_t captured;
};

struct pipeline_fixture_t : ::testing::Test {
  pipeline_fixture_t() : dispatcher(3) {
    dispatcher.start();
    pipeline = std::make_unique<encoder_pipeline_t>(&dispatcher, &workers, display, peer, 4);
    pipeline->settings().set_quality(level_quality(9, subsampling_444), false);
  }
  void start(bool suspended) {
    pipeline->settings().set_suspended(suspended);
    base::test::on_control_thread(dispatcher, [&] { pipeline->start(); });
  }
  ~pipeline_fixture_t() override {
    base::test::on_control_thread(dispatcher, [&] { pipeline->stop(); });
    dispatcher.stop();
  }
  // Pushes the frame and waits until the peer has drawn it.
  bool send(const image_t& frame, move_offset_t offset = {}) {
    const int before = peer.done.count();
    display.main->push(frame, offset);
    display.frames.signal();
    return peer.done.wait_for(before + 1);
  }
  image_t last_drawn() {
    std::lock_guard lock(peer.mutex_);
    return peer.frames.back();
  }

  base::event_dispatcher_t dispatcher;
  base::wake_pipe_t workers;
  fake_display_t display;
  peer_t peer;
  std::unique_ptr<encoder_pipeline_t> pipeline;
};

bool equal(const image_t& a, const image_t& b) {
  return test::same_pixels(a, b, 0, 0, 0, 0, a.width(), a.height());
}

TEST_F(pipeline_fixture_t, FramesReachThePeerPixelExactOnSharedWorkers) {
  start(false);
  std::mt19937 engine(46);
  const std::int32_t w = 400, h = 260;
  image_t frame = test::blank_picture(w, h);
  test::text_rect(frame, 0, 0, w, h, engine);
  ASSERT_TRUE(send(frame));
  EXPECT_TRUE(equal(last_drawn(), frame));
  for (int k = 0; k < 12; ++k) {
    move_offset_t offset;
    image_t next = test::copy_of(frame);
    if (k % 3 == 1) {
      offset = {0, -16};
      next = test::shifted(frame, offset, 0x203040);
    } else {
      test::text_rect(next, static_cast<std::int32_t>(engine() % w),
                      static_cast<std::int32_t>(engine() % h), 90, 50, engine);
    }
    frame = next;
    ASSERT_TRUE(send(frame, offset)) << k;
    EXPECT_TRUE(equal(last_drawn(), frame)) << k;
  }
  std::lock_guard lock(peer.mutex_);
  EXPECT_TRUE(peer.clean);
  ASSERT_EQ(peer.geometries.size(), 1u);
  EXPECT_EQ(peer.geometries[0], (picture_geometry_t{w, h, format_bgrx, w * 4}));
  EXPECT_TRUE(peer.suspensions.empty());  // never suspended while it ran
  EXPECT_EQ(display.main->locks(), 0);
  EXPECT_GE(pipeline->statistics().luma_saved, 0.0f);
}

// A frame that arrives while the step that found no frame is still ending
// is coded all the same: the wake-up it brought is kept for after.
TEST_F(pipeline_fixture_t, AFrameSignalledWhileBusyIsNotLost) {
  start(false);
  image_t a = test::blank_picture(128, 64);
  image_t b = test::blank_picture(128, 64);
  test::fill_rect(b, 0, 0, 64, 64, 0x808080);
  ASSERT_TRUE(display.main->wait_idle_after(-1));
  for (int k = 0; k < 150; ++k) {
    const int before = display.main->idle_takes();
    display.main->push(k % 2 ? a : b, {});
    display.frames.signal();
    ASSERT_TRUE(display.main->wait_idle_after(before)) << k;
  }
  EXPECT_TRUE(peer.done.wait_for(150));
}

TEST_F(pipeline_fixture_t, SuspensionPollsAndResumesWithoutASignal) {
  start(true);
  std::mt19937 engine(4);
  image_t frame = test::blank_picture(200, 130);
  test::text_rect(frame, 0, 0, 200, 130, engine);
  display.main->push(frame, {});
  display.frames.signal();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(display.main->takes(), 0);
  EXPECT_EQ(peer.done.count(), 0);
  // The 25 ms poll finds the frame once the pipeline runs again.
  pipeline->settings().set_suspended(false);
  ASSERT_TRUE(peer.done.wait_for(1));
  EXPECT_TRUE(equal(last_drawn(), frame));
  std::lock_guard lock(peer.mutex_);
  EXPECT_EQ(peer.suspensions, (std::vector<bool>{true, false}));
}

// The peer that let the stream go on waits for a frame: the resume steps at
// once, not at the suspended poll (here far longer than the wait).
TEST_F(pipeline_fixture_t, AResumeCodesTheWaitingFrameWithoutThePoll) {
  pipeline->set_suspended_poll_us(600'000'000);
  start(true);
  std::mt19937 engine(5);
  image_t frame = test::blank_picture(200, 130);
  test::text_rect(frame, 0, 0, 200, 130, engine);
  // The first step found the pipeline suspended and armed the poll; the
  // frame comes without a signal, so only the poll or the resume finds it.
  ASSERT_TRUE(peer.suspended_steps.wait_for(1));
  display.main->push(frame, {});
  pipeline->set_suspended(false);
  ASSERT_TRUE(peer.done.wait_for(1));
  EXPECT_TRUE(equal(last_drawn(), frame));
}

TEST_F(pipeline_fixture_t, ResetAndNewSubsamplingRenewTheConfiguration) {
  start(false);
  std::mt19937 engine(8);
  image_t frame = test::blank_picture(256, 128);
  test::text_rect(frame, 0, 0, 256, 128, engine);
  ASSERT_TRUE(send(frame));
  const int before_reset = peer.done.count();
  pipeline->request_reset();
  EXPECT_TRUE(peer.resets.wait_for(1));
  EXPECT_EQ(display.refresh_requests, 1);
  // The screen is still: the reset resends the picture the peer has at once.
  ASSERT_TRUE(peer.done.wait_for(before_reset + 1));
  EXPECT_TRUE(equal(last_drawn(), frame));
  image_t next = test::copy_of(frame);
  test::fill_rect(next, 10, 10, 20, 20, 0xFF0000);
  ASSERT_TRUE(send(next));
  EXPECT_TRUE(equal(last_drawn(), next));
  // 4:2:0 now: caches and slices renewed, every tile sent again.
  pipeline->settings().set_quality(level_quality(9, subsampling_420), false);
  test::fill_rect(next, 100, 10, 20, 20, 0x00FF00);
  ASSERT_TRUE(send(next));
  EXPECT_GE(test::psnr(last_drawn(), next), 35.0);
  std::lock_guard lock(peer.mutex_);
  EXPECT_EQ(peer.geometries.size(), 3u);
  EXPECT_TRUE(peer.clean);
}

// The backend's wiring: captured frames through the change detector, whose
// rates drive the pipeline.
struct capture_pipeline_t {
  explicit capture_pipeline_t(const image_quality_t& quality) : display(capture), dispatcher(3) {
    dispatcher.start();
    pipeline = std::make_unique<encoder_pipeline_t>(&dispatcher, &workers, display, peer, 4);
    pipeline->settings().set_quality(quality, false);
    pipeline->settings().set_suspended(false);
    base::test::on_control_thread(dispatcher, [&] { pipeline->start(); });
  }
  ~capture_pipeline_t() {
    base::test::on_control_thread(dispatcher, [&] { pipeline->stop(); });
    dispatcher.stop();
  }
  bool push(const image_t& picture) {
    auto frame = std::make_shared<platform::frame_t>(picture.width(), picture.height(),
                                                     platform::pixel_format_t::bgrx);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
      std::memcpy(frame->pixels() + std::size_t(y) * frame->stride(), picture.pixel(0, y),
                  static_cast<std::size_t>(picture.row_bytes()));
    }
    platform::captured_frame_t out;
    out.frame = frame;
    out.whole = true;
    out.dirty = {{0, 0, picture.width(), picture.height()}};
    return capture.push(out);
  }
  image_t last_drawn() {
    std::lock_guard lock(peer.mutex_);
    return peer.frames.empty() ? image_t() : peer.frames.back();
  }

  platform::test::scripted_screen_capture_t capture;
  capture_display_t display;
  base::event_dispatcher_t dispatcher;
  base::wake_pipe_t workers;
  peer_t peer;
  std::unique_ptr<encoder_pipeline_t> pipeline;
};

// Full-screen noise turns the tiles to VP8; once the screen stays still the
// peer's picture becomes the plane-coded one of the last frame, without
// another frame captured, also when a new quality arrives meanwhile.
class still_after_noise_t : public ::testing::TestWithParam<bool> {};

TEST_P(still_after_noise_t, AStillPictureAfterNoiseSharpensWithoutNewFrames) {
  const bool new_quality_when_still = GetParam();
  const image_quality_t quality = level_quality(7, subsampling_420);
  capture_pipeline_t run(quality);
  const std::int32_t w = 256, h = 128;
  std::mt19937 engine(68);
  image_t last = test::blank_picture(w, h);
  // 30 frames a second, for 1.6 s and on until the rates have rolled past
  // 20 and the tiles turned lossy (a busy machine encodes fewer of them).
  const auto begin = std::chrono::steady_clock::now();
  const auto vp8_seen = [&] {
    std::lock_guard lock(run.peer.mutex_);
    return run.peer.vp8_tiles > 0;
  };
  for (int k = 0; k < 48 || (!vp8_seen() && std::chrono::steady_clock::now() - begin < 20s); ++k) {
    std::this_thread::sleep_until(begin + k * 33ms);
    test::noise_rect(last, 0, 0, w, h, engine);
    ASSERT_TRUE(run.push(last));
  }
  const auto still = std::chrono::steady_clock::now();
  ASSERT_TRUE(vp8_seen()) << "the noise never went to VP8";
  if (new_quality_when_still) {
    // The link monitor's urgent quality once the link goes quiet, after the
    // last noise frame reached the peer (an older one is further off).
    for (int round = 0; round < 1000; ++round) {
      const image_t drawn = run.last_drawn();
      if (drawn.has_pixels() && test::psnr(drawn, last) >= 10) break;
      if (std::chrono::steady_clock::now() - still > 5s) break;
      std::this_thread::sleep_for(5ms);
    }
    run.pipeline->settings().set_quality(quality, true);
  }
  test::round_trip_t reference(w, h, quality, 1);
  ASSERT_TRUE(reference.send(test::blank_picture(w, h), last, {}, change_everything));
  bool sharp = false;
  for (int round = 0; round < 1000 && !sharp; ++round) {
    const image_t drawn = run.last_drawn();
    sharp = drawn.has_pixels() && equal(drawn, reference.picture());
    if (sharp || std::chrono::steady_clock::now() - still > 5s) break;
    std::this_thread::sleep_for(5ms);
  }
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - still).count();
  EXPECT_TRUE(sharp) << "the still picture stayed at " << test::psnr(run.last_drawn(), last)
                     << " dB against " << test::psnr(reference.picture(), last) << " dB";
  // 4:2:0 keeps a quarter of the noise's colour: that is the level's best.
  std::printf(
      "[ figures ] still picture sharp %.0f ms after the last frame (%.1f dB, as when "
      "still all along)\n",
      took, test::psnr(reference.picture(), last));
  std::lock_guard lock(run.peer.mutex_);
  EXPECT_TRUE(run.peer.clean);
}

INSTANTIATE_TEST_SUITE_P(EncoderPipelineOverCapture, still_after_noise_t, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("NewQualityWhenStill")
                                             : std::string("SameQuality");
                         });

}  // namespace
}  // namespace imaging
