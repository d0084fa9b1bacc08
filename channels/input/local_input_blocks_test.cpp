#include "channels/input/local_input_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace app {
namespace {

struct sink_t : i_local_input_mode_sink_t {
  void send_local_input_mode(local_input_mode_t mode) override { sent.push_back(mode); }
  std::vector<int> sent;
};

struct step_t {
  char op;  // b block, p privacy, u unblock, r reset
  std::uint64_t session;
};

struct case_t {
  const char* name;
  std::vector<step_t> steps;
  std::vector<int> sent;
  int mode;
};

TEST(local_input_blocks_test, request_sequences_give_the_strongest_live_mode) {
  const case_t cases[] = {
      {"two blocks then one unblock keep the block", {{'b', 1}, {'b', 1}, {'u', 1}}, {1}, 1},
      {"the second unblock frees", {{'b', 1}, {'b', 1}, {'u', 1}, {'u', 1}}, {1, 0}, 0},
      {"an unblock with nothing blocked frees", {{'u', 1}}, {0}, 0},
      {"privacy over a block", {{'b', 1}, {'p', 1}}, {1, 2}, 2},
      {"privacy taken back leaves the block", {{'b', 1}, {'p', 1}, {'u', 1}}, {1, 2, 1}, 1},
      {"privacy is sent again each time", {{'p', 1}, {'p', 1}}, {2, 2}, 2},
      {"a reset frees even when nothing was blocked", {{'r', 1}}, {0}, 0},
      {"a reset drops every request of its session", {{'b', 1}, {'p', 1}, {'r', 1}}, {1, 2, 0}, 0},
      // Two sessions: the end of one leaves the other's block in force.
      {"one session's reset leaves the other's block", {{'b', 1}, {'b', 2}, {'r', 2}}, {1, 1}, 1},
      {"one session's unblock leaves the other's block", {{'b', 1}, {'b', 2}, {'u', 1}}, {1}, 1},
      {"a session's unblock does not take another's request",
       {{'b', 1}, {'u', 2}, {'u', 2}},
       {1},
       1},
      {"the other session's privacy ends, the block stays",
       {{'b', 1}, {'p', 2}, {'r', 2}},
       {1, 2, 1},
       1},
      {"both ended", {{'b', 1}, {'b', 2}, {'r', 1}, {'r', 2}}, {1, 1, 0}, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    sink_t sink;
    local_input_blocks_t blocks(sink);
    for (const step_t& s : c.steps) {
      switch (s.op) {
        case 'b':
          blocks.block(s.session);
          break;
        case 'p':
          blocks.block_privacy(s.session);
          break;
        case 'u':
          blocks.unblock(s.session);
          break;
        default:
          blocks.reset(s.session);
      }
    }
    EXPECT_EQ(sink.sent, c.sent);
    EXPECT_EQ(static_cast<int>(blocks.mode()), c.mode);
  }
}

TEST(local_input_blocks_test, sessions_on_their_own_threads_end_free) {
  sink_t sink;
  local_input_blocks_t blocks(sink);
  std::vector<std::thread> threads;
  for (std::uint64_t session = 1; session <= 4; ++session) {
    threads.emplace_back([&blocks, session] {
      for (int i = 0; i < 200; ++i) {
        blocks.block(session);
        if (i % 3 == 0) blocks.block_privacy(session);
        blocks.unblock(session);
      }
      blocks.reset(session);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(blocks.requests(), 0u);
  EXPECT_EQ(blocks.mode(), local_input_free);
  ASSERT_FALSE(sink.sent.empty());
  EXPECT_EQ(sink.sent.back(), 0);
}

}  // namespace
}  // namespace app
