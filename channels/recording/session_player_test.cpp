#include "channels/recording/session_player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "channels/recording/player_messages.h"
#include "channels/recording/recording_test_util.h"
#include "channels/recording/session_recording_writer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "platform/clock_source.h"

namespace app {
namespace {

using test::bytes_t;

// Recording bytes put together by hand.
struct file_builder_t {
  file_builder_t& u8(std::uint64_t v) { return put(v, 1); }
  file_builder_t& u16(std::uint64_t v) { return put(v, 2); }
  file_builder_t& u32(std::uint64_t v) { return put(v, 4); }
  file_builder_t& u64(std::uint64_t v) { return put(v, 8); }
  file_builder_t& raw(const bytes_t& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  file_builder_t& text(const std::string& t) {
    u32(t.size());
    return raw(bytes_t(t.begin(), t.end()));
  }
  file_builder_t& put(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A head with single-byte varints.
  file_builder_t& record(std::uint8_t flags, std::uint8_t time, const bytes_t& payload) {
    u16(3).u8(flags).u8(time).u8(payload.size());
    return raw(payload);
  }
  bytes_t bytes;
};

bytes_t header(std::uint16_t version, std::uint64_t flags, std::uint64_t duration = 20) {
  file_builder_t block;
  block.u16(version)
      .u64(duration)
      .u64(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u64(0)
      .text("a")
      .u32(1)
      .text("b")
      .u32(2);
  if (version == 2) block.u64(flags);
  file_builder_t file;
  file.raw({'k', 'o', 'r', 'v', 'a', 'n', 'e', 0}).u32(block.bytes.size()).raw(block.bytes);
  return file.bytes;
}

class session_player_test_t : public ::testing::Test {
 protected:
  std::string write(const bytes_t& bytes) {
    const std::string path = dir_ / ("f" + std::to_string(count_++) + ".korvane");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Runs `body` as the owner fiber on a scheduler of its own.
  void run(const std::function<void()>& body) {
    fiber::scheduler_t scheduler;
    fiber::test::hang_guard_t guard(scheduler, std::chrono::seconds(20));
    fiber::spawn(&scheduler, base::ret_method_t<void>([&] { body(); }));
    scheduler.run();
    ASSERT_NE(scheduler.exit_code(), fiber::test::hang_exit_code);
  }

  // What the owner receives until `stop` says so (at most 500 messages).
  static std::vector<std::string> collect(const std::function<bool(fiber::msg_t*)>& stop) {
    std::vector<std::string> seen;
    for (int i = 0; i < 500; ++i) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* inject = fiber::msg_cast<inject_msg_t>(msg)) {
        const bytes_t b = test::bytes_of(inject->packet);
        seen.push_back("inject " + std::to_string(b[0]) + " " +
                       std::to_string(test::sequence_in(b)));
      } else if (auto* status = fiber::msg_cast<inject_status_msg_t>(msg)) {
        seen.push_back("status " + std::to_string(status->status));
      } else if (fiber::msg_cast<get_renderer_state_msg_t>(msg)) {
        continue;
      } else {
        seen.push_back(msg->name().c_str());
      }
      if (stop(msg.get())) break;
    }
    return seen;
  }
  static bool is_end(fiber::msg_t* msg) {
    auto* time = fiber::msg_cast<inject_time_msg_t>(msg);
    return time && time->position_ms == 20;
  }

  base::test::temp_dir_t dir_;
  int count_ = 0;
};

TEST_F(session_player_test_t, open_answers_by_what_the_file_holds) {
  bytes_t wrong_magic = header(1, 0);
  wrong_magic[0] = 'x';
  bytes_t long_header = header(1, 0);
  long_header[11] += 40;
  struct case_t {
    std::string path;
    std::int32_t result;
    const char* what;
  };
  const case_t cases[] = {
      {dir_ / "missing.korvane", 1, "missing"},
      {write(wrong_magic), 3, "wrong magic"},
      {write({'k', 'o', 'r'}), 2, "shorter than the magic"},
      {write(long_header), 2, "header longer than the file"},
      {write(header(1, 0)), 0, "version 1"},
      {write(header(2, 1)), 0, "version 2, flag 1"},
      {write(header(2, 2)), 3, "version 2, flag 2"},
      {write(header(3, 0)), 3, "version 3"},
  };
  for (const case_t& c : cases) {
    session_player_t player;
    EXPECT_EQ(player.open(c.path.c_str()), c.result) << c.what;
  }
  session_player_t flagged;
  ASSERT_EQ(flagged.open(write(header(2, 1)).c_str()), 0);
  EXPECT_EQ(flagged.flags(), 1u);
  EXPECT_EQ(flagged.duration(), 20u);
}

TEST_F(session_player_test_t, plays_the_viewer_direction_in_order_and_ends_at_the_duration) {
  file_builder_t file;
  file.raw(header(1, 0));
  file.record(0, 0, test::frame_bytes(0));
  for (int i = 0; i < 40; ++i) file.record(1, 1, test::chat_bytes("from the viewer"));
  file.record(0, 5, test::frame_bytes(1));
  file.record(1, 6, test::frame_bytes(9));
  file.record(0, 10, test::frame_bytes(2));
  const std::string path = write(file.bytes);
  std::vector<std::string> seen;
  run([&] {
    session_player_t player;
    ASSERT_EQ(player.open(path.c_str()), 0);
    player.start();
    seen = collect(is_end);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"status 1", "inject 11 0", "inject 11 1", "inject 11 2",
                                            "inject_time_msg_t"}));
}

TEST_F(session_player_test_t, an_oversized_record_head_stops_the_reader_as_a_damaged_file) {
  file_builder_t file;
  file.raw(header(1, 0)).record(0, 0, test::frame_bytes(0)).u16(1025);
  const std::string path = write(file.bytes);
  std::vector<std::string> seen;
  run([&] {
    session_player_t player;
    ASSERT_EQ(player.open(path.c_str()), 0);
    player.start();
    seen = collect([](fiber::msg_t* msg) {
      auto* status = fiber::msg_cast<inject_status_msg_t>(msg);
      return status && status->status == 0;
    });
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"status 1", "inject 11 0", "status 0"}));
}

TEST_F(session_player_test_t, restart_after_the_player_fiber_ended_starts_both_fibers_again) {
  file_builder_t file;
  file.raw(header(1, 0)).record(0, 0, test::frame_bytes(0));
  const std::string path = write(file.bytes);
  std::vector<std::string> first;
  std::vector<std::string> again;
  run([&] {
    session_player_t player;
    ASSERT_EQ(player.open(path.c_str()), 0);
    player.start();
    first = collect(is_end);
    fiber::fiber_ref_t(player.player_fiber())->join();
    EXPECT_EQ(player.player_fiber(), nullptr);
    player.set_speed(2.0);
    EXPECT_EQ(player.speed(), 0.0) << "dropped without a player fiber";
    player.restart();
    EXPECT_NE(player.player_fiber(), nullptr);
    again = collect(is_end);
  });
  EXPECT_EQ(first, (std::vector<std::string>{"status 1", "inject 11 0", "inject_time_msg_t"}));
  EXPECT_EQ(again, (std::vector<std::string>{"reset_playback_ack_t", "status 1", "inject 11 0",
                                             "inject_time_msg_t"}));
}

TEST_F(session_player_test_t, a_written_session_plays_back_as_the_same_packets_at_their_times) {
  // Five frames 15 ms apart, one in two parts, with the viewer's answers between.
  std::vector<test::bytes_t> frames;
  std::string path;
  {
    platform::manual_clock_source_t clock;
    platform::scoped_clock_source_t use_clock(clock);
    session_recording_writer_t writer(
        true, true, {dir_.path().c_str(), "session %i.korvane", {"a", 1}, {"b", 2}}, nullptr,
        nullptr);
    for (std::uint8_t n = 0; n < 5; ++n) {
      const test::bytes_t frame = test::frame_bytes(n, n == 2 ? 2 : 1);
      frames.push_back(frame);
      writer.feed(frame.data(), static_cast<std::uint32_t>(frame.size()), 0);
      if (n == 2) writer.feed(frame.data(), static_cast<std::uint32_t>(frame.size()), 0);
      const test::bytes_t answer = test::chat_bytes("viewer");
      writer.feed(answer.data(), static_cast<std::uint32_t>(answer.size()), 1);
      clock.advance_ms(15);
    }
    path = writer.path().c_str();
  }
  std::vector<test::bytes_t> played;
  std::int64_t elapsed_us = 0;
  run([&] {
    session_player_t player;
    ASSERT_EQ(player.open(path.c_str()), 0);
    EXPECT_EQ(player.duration(), 60u);
    base::stopwatch_t watch;
    player.start();
    for (int i = 0; i < 50; ++i) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* inject = fiber::msg_cast<inject_msg_t>(msg))
        played.push_back(test::bytes_of(inject->packet));
      if (fiber::msg_cast<inject_time_msg_t>(msg) &&
          fiber::msg_cast<inject_time_msg_t>(msg)->position_ms == 60) {
        break;
      }
    }
    elapsed_us = watch.elapsed();
  });
  const std::vector<test::bytes_t> expected = {frames[0], frames[1], frames[2],
                                               frames[2], frames[3], frames[4]};
  EXPECT_EQ(played, expected);
  EXPECT_GE(elapsed_us, 55000) << "packets wait for their time";
}

}  // namespace
}  // namespace app
