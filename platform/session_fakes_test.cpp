// The fakes that tests of the session side stand on behave as the real
// backends promise: start failures reach the sink, frames arrive in order,
// a failed stream sends nothing more, other programs' clipboard writes count.
#include <gtest/gtest.h>

#include "platform/capture/capture_test_util.h"
#include "platform/clipboard/clipboard_test_util.h"
#include "platform/input/input_test_util.h"

namespace {

TEST(session_fakes, scripted_capture_streams_like_the_real_one) {
  platform::test::scripted_screen_capture_t factory;
  platform::test::recording_capture_sink_t sink;
  factory.start_error = "no main monitor";
  EXPECT_EQ(factory.start({}, sink), nullptr);
  EXPECT_EQ(sink.errors_locked(), (std::vector<std::string>{"no main monitor"}));

  factory.start_error.clear();
  platform::capture_options_t options;
  options.monitor_name = "screen_4";
  auto stream = factory.start(options, sink);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(factory.last_options.monitor_name, "screen_4");
  ASSERT_TRUE(factory.push_solid(64, 32, 0x7f));
  ASSERT_TRUE(factory.push_solid(64, 32, 0x10, {{0, 0, 16, 16}}));
  auto last = sink.next_frame_after(1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->sequence, 2u);
  EXPECT_FALSE(last->whole);
  EXPECT_EQ(last->dirty, (std::vector<platform::rect_t>{{0, 0, 16, 16}}));
  EXPECT_TRUE(factory.fail("the display server connection was lost"));
  EXPECT_FALSE(factory.push_solid(64, 32, 0));
  EXPECT_EQ(sink.errors_locked().size(), 2u);
  stream.reset();
  EXPECT_FALSE(factory.running());
}

TEST(session_fakes, memory_clipboard_counts_every_change) {
  platform::test::memory_clipboard_t clipboard;
  EXPECT_EQ(clipboard.change_count(), 0u);
  EXPECT_TRUE(clipboard.write({std::string("text"), {}, {}}));
  clipboard.external_write({std::nullopt, {"/home/u/a.txt"}, {}});
  EXPECT_EQ(clipboard.change_count(), 2u);
  EXPECT_EQ(clipboard.read().files, (std::vector<std::string>{"/home/u/a.txt"}));
  clipboard.refuse_writes = true;
  EXPECT_FALSE(clipboard.write({std::string("x"), {}, {}}));
  EXPECT_EQ(clipboard.change_count(), 2u);
}

TEST(session_fakes, recording_injector_keeps_the_order_and_refuses_on_request) {
  using kind_t = platform::input_event_t::kind_t;
  platform::test::recording_input_injector_t injector;
  const std::vector<platform::input_event_t> events = {
      {kind_t::pointer_move, 0, false, 10, 20},
      {kind_t::button, 1, true, 0, 0},
      {kind_t::key, 0x61, true, 0, 0},
  };
  for (const auto& e : events) EXPECT_TRUE(injector.inject(e));
  injector.refuse = true;
  EXPECT_FALSE(injector.inject({kind_t::wheel, 0, false, 0, 1}));
  EXPECT_EQ(injector.events, events);
}

}  // namespace
