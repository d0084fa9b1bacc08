#include "filetransfer/clipboard_block_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/log_test_util.h"

namespace app {
namespace {

using block_t = clipboard_block_sender_t;

struct sent_t {
  std::uint8_t kind;
  std::uint32_t sink;
  std::uint32_t number;
  std::uint32_t size;
  int priority;
};

// What the sender sent, waited for with a generous bound.
class fake_peer_t {
 public:
  block_t::send_t sender() {
    return [this](const clipboard_file_data_packet_t& packet, int priority) {
      std::lock_guard<std::mutex> guard(lock_);
      sent_.push_back({packet.kind, packet.value, packet.number, packet.data.size(), priority});
      changed_.notify_all();
    };
  }
  std::vector<sent_t> wait_for(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(20), [&] { return sent_.size() >= count; });
    return sent_;
  }
  // Nothing more arrives for a while: the sender holds back.
  std::vector<sent_t> settled(std::size_t count) {
    wait_for(count);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return wait_for(count);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<sent_t> sent_;
};

class clipboard_block_sender_test_t : public base::test::log_fixture {
 protected:
  std::string file_of(const char* name, std::size_t size) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    const std::string bytes(size, 'k');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fake_peer_t peer_;
};

TEST_F(clipboard_block_sender_test_t, files_go_in_blocks_and_an_empty_one_is_one_empty_block) {
  block_t sender(peer_.sender(), 7);
  sender.request(file_of("three", block_t::block_size * 3), 1);
  sender.request(file_of("empty", 0), 2);
  sender.request(file_of("short", 10), 3);
  const std::vector<sent_t> sent = peer_.wait_for(5);
  ASSERT_EQ(sent.size(), 5u);
  for (std::uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(sent[n].sink, 1u);
    EXPECT_EQ(sent[n].number, n);
    EXPECT_EQ(sent[n].size, block_t::block_size);
    EXPECT_EQ(sent[n].kind, 0);
    EXPECT_EQ(sent[n].priority, block_t::block_priority);
  }
  EXPECT_EQ(sent[3].sink, 2u);
  EXPECT_EQ(sent[3].number, 0u);
  EXPECT_EQ(sent[3].size, 0u);
  EXPECT_EQ(sent[4].sink, 3u);
  EXPECT_EQ(sent[4].size, 10u);
}

TEST_F(clipboard_block_sender_test_t, never_more_than_the_window_ahead_of_the_last_ack) {
  block_t sender(peer_.sender(), 7);
  sender.request(file_of("big", block_t::block_size * 30), 4);
  EXPECT_EQ(peer_.settled(block_t::window).size(), block_t::window);
  // Block 0 written: still 10 ahead.
  sender.ack(4, 0);
  EXPECT_EQ(peer_.settled(block_t::window).size(), block_t::window);
  sender.ack(4, 1);
  EXPECT_EQ(peer_.settled(block_t::window + 1).size(), block_t::window + 1);
  // Another file's acknowledgement moves nothing.
  sender.ack(9, 20);
  EXPECT_EQ(peer_.settled(block_t::window + 1).size(), block_t::window + 1);
  sender.ack(4, 5);
  EXPECT_EQ(peer_.settled(block_t::window + 5).size(), block_t::window + 5);
}

TEST_F(clipboard_block_sender_test_t, a_cancel_skips_the_current_file_and_drops_a_queued_one) {
  block_t sender(peer_.sender(), 7);
  sender.request(file_of("big", block_t::block_size * 30), 1);
  sender.request(file_of("queued", 5), 2);
  sender.request(file_of("last", 6), 3);
  ASSERT_EQ(peer_.settled(block_t::window).size(), block_t::window);
  sender.cancel(2);
  sender.cancel(1);
  const std::vector<sent_t> sent = peer_.settled(block_t::window + 1);
  ASSERT_EQ(sent.size(), block_t::window + 1);
  EXPECT_EQ(sent.back().sink, 3u);
  EXPECT_EQ(sent.back().size, 6u);
}

TEST_F(clipboard_block_sender_test_t, a_sent_file_stays_current_for_its_last_acks_and_finish) {
  block_t sender(peer_.sender(), 7);
  sender.request(file_of("small", 10), 1);
  ASSERT_EQ(peer_.settled(1).size(), 1u);
  // The peer wrote the block and says the file is whole, after the last block went.
  sender.ack(1, 0);
  sender.cancel(1);
  // The finish does not skip the next file.
  sender.request(file_of("next", block_t::block_size * 2), 2);
  const std::vector<sent_t> sent = peer_.wait_for(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].sink, 2u);
  EXPECT_EQ(sent[2].number, 1u);
  const std::string log = contents();
  EXPECT_EQ(log.find("not the current one"), std::string::npos) << log;
  EXPECT_EQ(log.find("neither current nor queued"), std::string::npos) << log;
  // Once the next file is taken, the first one's numbers are strangers.
  sender.ack(1, 0);
  EXPECT_NE(contents().find("not the current one"), std::string::npos) << contents();
}

TEST_F(clipboard_block_sender_test_t, an_unreadable_file_is_reported_and_a_later_request_runs) {
  block_t sender(peer_.sender(), 7);
  sender.request(dir_.path() + "/missing", 1);
  std::vector<sent_t> sent = peer_.wait_for(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 1);
  EXPECT_EQ(sent[0].sink, 1u);
  EXPECT_EQ(sent[0].priority, block_t::answer_priority);
  sender.request(file_of("after", 3), 2);
  sent = peer_.wait_for(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].kind, 0);
  EXPECT_EQ(sent[1].sink, 2u);
}

TEST_F(clipboard_block_sender_test_t, destruction_while_held_by_the_window_ends_at_once) {
  {
    block_t sender(peer_.sender(), 7);
    sender.request(file_of("big", block_t::block_size * 30), 1);
    ASSERT_EQ(peer_.wait_for(block_t::window).size(), block_t::window);
  }
  const std::vector<sent_t> sent = peer_.wait_for(block_t::window + 1);
  ASSERT_EQ(sent.size(), block_t::window + 1);
  EXPECT_EQ(sent.back().kind, 1);
}

}  // namespace
}  // namespace app
