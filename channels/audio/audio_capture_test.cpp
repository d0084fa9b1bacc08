#include "channels/audio/audio_capture.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "channels/audio/audio_sender.h"
#include "channels/audio/audio_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"

namespace app {
namespace {

class audio_capture_fixture : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher_.start(); }
  void TearDown() override {
    base::test::on_control_thread(dispatcher_, [&] { capture_.stop(); });
    dispatcher_.stop();
  }
  // Waits (bounded) until the component runs or stops as asked.
  bool wait_running(bool running) {
    for (int round = 0; round < 1000; ++round) {
      if (capture_.running() == running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void push_tone_frames(int frames) {
    for (int f = 0; f < frames; ++f) {
      const auto pcm = test::as_bytes(test::tone_samples(960, 1000, 8000, 960u * f));
      capture_.push_pcm(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    }
  }

  base::event_dispatcher_t dispatcher_{1};
  audio_capture_t capture_{&dispatcher_, 1};
};

TEST_F(audio_capture_fixture, runs_while_a_sender_is_attached) {
  test::fake_packet_link_t link;
  push_tone_frames(1);
  EXPECT_FALSE(capture_.running());
  {
    audio_sender_t first(&link, &capture_);
    ASSERT_TRUE(wait_running(true));
    {
      audio_sender_t second(&link, &capture_);
      push_tone_frames(2);
    }
    EXPECT_TRUE(capture_.running()) << "one sender is left";
    EXPECT_EQ(link.sent.size(), 4u);
  }
  ASSERT_TRUE(wait_running(false));
  const std::size_t before = link.sent.size();
  push_tone_frames(1);
  EXPECT_EQ(link.sent.size(), before);
}

TEST_F(audio_capture_fixture, frames_travel_as_numbered_packets) {
  test::fake_packet_link_t link;
  audio_sender_t sender(&link, &capture_);
  ASSERT_TRUE(wait_running(true));
  sender.send_start();
  push_tone_frames(257);
  ASSERT_EQ(link.sent.size(), 258u);
  // 0x43 {kind 2, generation 0, flags 1} on queue 3.
  EXPECT_EQ(link.sent[0].bytes, (std::vector<std::uint8_t>{0x43, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(link.sent[0].queue, 3);
  for (std::size_t i = 1; i < link.sent.size(); ++i) {
    const auto& bytes = link.sent[i].bytes;
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], static_cast<std::uint8_t>(i)) << "generation";
    const std::uint32_t length = std::uint32_t{bytes[2]} << 24 | std::uint32_t{bytes[3]} << 16 |
                                 std::uint32_t{bytes[4]} << 8 | bytes[5];
    EXPECT_EQ(length + 6, bytes.size());
    EXPECT_EQ(link.sent[i].queue, 1);
  }
  // 258 numbers: the last two wrapped to 0 and 1.
  EXPECT_EQ(link.sent[256].bytes[1], 0);
  EXPECT_EQ(link.sent[257].bytes[1], 1);
}

TEST_F(audio_capture_fixture, quality_reaches_the_encoder_once_running) {
  test::fake_packet_link_t link;
  capture_.set_quality(0);  // nothing to set yet
  audio_sender_t sender(&link, &capture_);
  ASSERT_TRUE(wait_running(true));
  // Frames of the lowest and the highest bitrate differ in size.
  std::size_t sizes[2] = {0, 0};
  const std::uint32_t qualities[2] = {0, 63};
  for (int i = 0; i < 2; ++i) {
    capture_.set_quality(qualities[i]);
    const std::size_t from = link.sent.size();
    push_tone_frames(10);
    for (std::size_t s = from; s < link.sent.size(); ++s) sizes[i] += link.sent[s].bytes.size();
  }
  EXPECT_LT(sizes[0] * 4, sizes[1]);
  capture_.set_quality(64);
  capture_.set_auto_bitrate();
}

TEST(audio_capture, supported_modes) {
  for (std::int32_t mode : {1, 2, 3}) EXPECT_TRUE(audio_capture_t::capture_supported(mode));
  for (std::int32_t mode : {0, 4, 5}) EXPECT_FALSE(audio_capture_t::capture_supported(mode));
}

}  // namespace
}  // namespace app
