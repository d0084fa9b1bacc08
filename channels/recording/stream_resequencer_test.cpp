#include "channels/recording/stream_resequencer.h"

#include <gtest/gtest.h>

#include "channels/recording/recording_test_util.h"

namespace app {
namespace {

using test::bytes_t;

struct collecting_sink_t : i_ordered_packet_sink_t {
  void on_data(const std::uint8_t* bytes, std::uint32_t length) override {
    out.emplace_back(bytes, bytes + length);
  }
  std::vector<bytes_t> out;
};

struct image_fixture_t {
  image_fixture_t(std::int32_t mode) : resequencer(image_stream_kind, mode, &sink) {
    register_image_stream(resequencer.registry(), true);
  }
  void feed(const bytes_t& bytes) {
    resequencer.process(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  std::vector<int> numbers() const {
    std::vector<int> result;
    for (const bytes_t& b : sink.out) result.push_back(test::sequence_in(b));
    return result;
  }
  collecting_sink_t sink;
  stream_resequencer_t resequencer;
};

TEST(stream_resequencer, waits_for_a_reset_and_keeps_what_follows_it) {
  image_fixture_t f(stream_resequencer_t::mode_off);
  f.feed(test::frame_bytes(30));
  EXPECT_EQ(f.resequencer.queued(), 0u) << "off takes nothing";
  f.resequencer.start_waiting();
  for (int n = 30; n <= 45; ++n) f.feed(test::frame_bytes(static_cast<std::uint8_t>(n)));
  // Controls of any kind and unnumbered packets are not kept while waiting.
  f.feed(test::control_bytes(image_stream_kind, 39, 2));
  f.feed(test::control_bytes(audio_stream_kind, 40, stream_reset_flag));
  f.feed(test::chat_bytes("early"));
  EXPECT_TRUE(f.sink.out.empty());
  f.feed(test::control_bytes(image_stream_kind, 40, stream_reset_flag));
  EXPECT_EQ(f.resequencer.mode(), stream_resequencer_t::mode_pass);
  EXPECT_EQ(f.numbers(), (std::vector<int>{0, 1, 2, 3, 4}));
  f.feed(test::frame_bytes(46));
  f.feed(test::chat_bytes("hello"));
  EXPECT_EQ(f.numbers(), (std::vector<int>{0, 1, 2, 3, 4, 5, -1}));
  EXPECT_EQ(f.sink.out.back(), test::chat_bytes("hello")) << "unnumbered bytes pass unchanged";
}

TEST(stream_resequencer, passing_renumbers_and_drops_other_streams_and_unknown_types) {
  image_fixture_t f(stream_resequencer_t::mode_pass);
  f.feed(test::size_bytes(7));
  f.feed(test::control_bytes(audio_stream_kind, 8, stream_reset_flag));
  f.feed(test::audio_bytes(9));
  f.feed(test::control_bytes(image_stream_kind, 9, 2));
  const bytes_t garbage = {0x0b, 1};
  f.feed(garbage);
  ASSERT_EQ(f.sink.out.size(), 2u);
  EXPECT_EQ(f.sink.out[0], test::size_bytes(7)) << "base 0 keeps the numbers";
  EXPECT_EQ(f.sink.out[1], test::control_bytes(image_stream_kind, 9, 2));
}

TEST(stream_resequencer, continues_after_a_restarted_source) {
  image_fixture_t f(stream_resequencer_t::mode_pass);
  for (int n = 0; n <= 9; ++n) f.feed(test::frame_bytes(static_cast<std::uint8_t>(n)));
  EXPECT_EQ(f.resequencer.last(), 9);
  f.resequencer.continue_after_restart();
  f.feed(test::frame_bytes(0));
  f.feed(test::frame_bytes(1));
  EXPECT_EQ(f.numbers().back(), 11);
  EXPECT_EQ(f.numbers()[10], 10);
}

TEST(stream_resequencer, a_stream_that_never_resets_holds_a_bounded_queue) {
  image_fixture_t f(stream_resequencer_t::mode_waiting);
  for (std::size_t i = 0; i < stream_resequencer_t::max_queued + 50; ++i) {
    f.feed(test::frame_bytes(static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(f.resequencer.queued(), stream_resequencer_t::max_queued);
  f.resequencer.set_mode(stream_resequencer_t::mode_off);
  EXPECT_EQ(f.resequencer.queued(), 0u);
}

}  // namespace
}  // namespace app
