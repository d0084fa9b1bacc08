#include "filetransfer/file_request_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "filetransfer/endpoint_test_util.h"
#include "filetransfer/local_file_transfer.h"
#include "filetransfer/null_file_transfer.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using kind = file_request_dispatcher_t;

// Keeps every reply as it would travel, read back from its bytes.
class reply_sink_t final : public i_packet_sink_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override {
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    base::prot::packet_registry_t registry;
    registry.add_factory(0x28, base::prot::make_packet_factory<file_transfer_packet_28_t>());
    registry.write_packet(packet, writer);
    base::prot::data_reader_be_t reader(buffer);
    auto read = registry.read_packet(reader);
    std::lock_guard<std::mutex> hold(mutex_);
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(queue, kind::reply_queue);
    EXPECT_EQ(channel, default_channel);
    replies_.emplace_back(static_cast<file_transfer_packet_28_t*>(read.get()));
    changed_.notify_all();
  }
  packet_statistics_t statistics() const override { return {}; }

  // The n-th reply, waiting a bounded time for it; null when none came.
  base::auto_acquire_t<file_transfer_packet_28_t> at(std::size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, 20s, [&] { return replies_.size() > n; });
    return replies_.size() > n ? replies_[n] : base::auto_acquire_t<file_transfer_packet_28_t>();
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<base::auto_acquire_t<file_transfer_packet_28_t>> replies_;
};

file_transfer_packet_28_t request(std::uint8_t record_kind, std::uint32_t id) {
  return file_transfer_packet_28_t(0, record_kind, id);
}

std::vector<std::string> names_in(const file_info_list_t& entries) {
  std::vector<std::string> names;
  for (const file_info_t& entry : entries) names.emplace_back(entry.name.c_str());
  return names;
}

// A local endpoint in a fresh folder, served through a dispatcher.
class served_t : public ::testing::Test {
 protected:
  void SetUp() override {
    test::pane_t pane;
    endpoint.change_dir(&pane, root.c_str());
    ASSERT_EQ(pane.changed_result, 0);
  }
  void TearDown() override { endpoint.stop(); }

  base::auto_acquire_t<file_transfer_packet_28_t> ask(const file_transfer_packet_28_t& record) {
    const std::size_t before = sink.count();
    EXPECT_TRUE(dispatcher.dispatch(record));
    return sink.at(before);
  }
  base::auto_acquire_t<file_transfer_packet_28_t> prepare(const std::string& name) {
    file_transfer_packet_28_t record = request(kind::kind_prepare, 40);
    record.paths.append(name.c_str());
    return ask(record);
  }

  base::test::temp_dir_t dir;
  std::string root = dir.path();
  local_file_transfer_t endpoint;
  reply_sink_t sink;
  file_sequence_counter_t sequence;
  file_request_dispatcher_t dispatcher{&endpoint, &sink, &sequence};
};

TEST_F(served_t, browsing_requests_get_their_replies) {
  auto reply = ask(request(kind::kind_list, 7));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_list_reply);
  EXPECT_EQ(reply->request_id, 7u);
  EXPECT_EQ(reply->value2, 0u);
  EXPECT_EQ(reply->entries.size(), 0u);

  file_transfer_packet_28_t mkdir = request(kind::kind_create_dir, 8);
  mkdir.path = "sub";
  reply = ask(mkdir);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_create_dir_reply);
  EXPECT_EQ(reply->value2, 0u);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/sub"));
  reply = ask(mkdir);
  EXPECT_EQ(reply->value2, std::uint32_t(base::io_already_exists));

  file_transfer_packet_28_t rename = request(kind::kind_rename, 9);
  rename.path = "sub";
  rename.second_path = "moved";
  reply = ask(rename);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_rename_reply);
  EXPECT_EQ(reply->value2, 0u);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/moved"));

  reply = ask(request(kind::kind_list, 10));
  EXPECT_EQ(names_in(reply->entries), std::vector<std::string>{"moved"});

  file_transfer_packet_28_t cd = request(kind::kind_change_dir, 11);
  cd.path = "moved";
  reply = ask(cd);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_dir_reply);
  EXPECT_EQ(reply->value2, 0u);
  EXPECT_EQ(std::string(reply->path.c_str()), root + "/moved");

  reply = ask(request(kind::kind_current_dir, 12));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_current_dir_reply);
  EXPECT_EQ(std::string(reply->path.c_str()), root + "/moved");

  file_transfer_packet_28_t up = request(kind::kind_go_to, 13);
  up.value5 = file_transfer_t::place_parent;
  reply = ask(up);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->record_type, kind::kind_dir_reply);
  EXPECT_EQ(reply->request_id, 13u);
  EXPECT_EQ(std::string(reply->path.c_str()), root);

  // Replies are numbered in the order they went.
  for (std::size_t n = 0; n < sink.count(); ++n) EXPECT_EQ(sink.at(n)->channel, n);
}

TEST_F(served_t, blocks_of_a_prepared_file_and_of_an_unknown_one) {
  std::ofstream(root + "/f.bin", std::ios::binary) << "0123456789";
  auto prepared = prepare("f.bin");
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->record_type, kind::kind_prepare_reply);
  EXPECT_EQ(prepared->request_id, 40u);
  EXPECT_EQ(prepared->value2, 0u);
  ASSERT_EQ(prepared->entries.size(), 1u);
  const std::uint32_t file_id = prepared->entries[0].entry_id();

  file_transfer_packet_28_t read = request(kind::kind_read_block, 41);
  read.value3 = file_id;
  read.value4 = 4;
  read.flag = 1;
  auto block = ask(read);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->record_type, kind::kind_block_reply);
  EXPECT_EQ(block->request_id, 41u);
  EXPECT_EQ(block->value2, 0u);
  EXPECT_EQ(block->value3, file_id);
  EXPECT_EQ(block->size, 4u);
  EXPECT_EQ(block->flag, 1);
  ASSERT_EQ(block->data.size(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data.peek(4)), 4), "0123");

  read.value3 = file_id + 77;
  block = ask(read);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->value2, std::uint32_t(base::io_invalid_handle));
  EXPECT_EQ(block->value3, file_id + 77);
  EXPECT_EQ(block->size, 0u);
  EXPECT_TRUE(block->data.empty());

  // Closing sends nothing; a read after it finds no file.
  file_transfer_packet_28_t close = request(kind::kind_close_file, 42);
  close.value3 = file_id;
  const std::size_t before = sink.count();
  EXPECT_TRUE(dispatcher.dispatch(close));
  EXPECT_EQ(sink.count(), before);
  read.value3 = file_id;
  EXPECT_EQ(ask(read)->value2, std::uint32_t(base::io_invalid_handle));
}

TEST_F(served_t, held_reads_wait_and_go_in_arrival_order) {
  std::ofstream(root + "/f.bin", std::ios::binary) << "abcdefgh";
  const std::uint32_t file_id = prepare("f.bin")->entries[0].entry_id();
  const std::size_t before = sink.count();
  dispatcher.set_hold(true);
  for (std::uint32_t id : {50u, 51u}) {
    file_transfer_packet_28_t read = request(kind::kind_read_block, id);
    read.value3 = file_id;
    read.value4 = 3;
    EXPECT_TRUE(dispatcher.dispatch(read));
  }
  EXPECT_EQ(dispatcher.held_count(), 2u);
  EXPECT_EQ(sink.count(), before);
  dispatcher.set_hold(true);
  EXPECT_EQ(sink.count(), before);

  dispatcher.set_hold(false);
  EXPECT_EQ(dispatcher.held_count(), 0u);
  auto first = sink.at(before);
  auto second = sink.at(before + 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->request_id, 50u);
  EXPECT_EQ(first->size, 3u);
  EXPECT_EQ(second->request_id, 51u);
  EXPECT_EQ(second->size, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->data.peek(3)), 3), "def");
}

TEST_F(served_t, replies_and_the_peers_commands_are_left_to_the_caller) {
  for (std::uint8_t record_kind : {0, 1, 3, 5, 7, 9, 11, 13, 14, 16, 18, 21, 200}) {
    EXPECT_FALSE(dispatcher.dispatch(request(record_kind, 1))) << int(record_kind);
  }
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(dispatcher.pending_count(), 0u);
}

// An endpoint that keeps list requests unanswered until told.
class keeping_endpoint_t : public null_file_transfer_t {
 public:
  void list(file_list_listener_t* listener, const base::string_t&) override {
    kept.push_back(listener);
  }
  void cancel_requests(file_list_listener_t* listener) override {
    std::erase(kept, listener);
    ++cancels;
  }
  std::vector<file_list_listener_t*> kept;
  int cancels = 0;
};

TEST(file_request_dispatcher, a_cancelled_request_gets_no_reply) {
  keeping_endpoint_t endpoint;
  reply_sink_t sink;
  file_sequence_counter_t sequence;
  file_request_dispatcher_t dispatcher(&endpoint, &sink, &sequence);
  EXPECT_TRUE(dispatcher.dispatch(request(kind::kind_list, 5)));
  EXPECT_TRUE(dispatcher.dispatch(request(kind::kind_list, 6)));
  EXPECT_EQ(dispatcher.pending_count(), 2u);

  EXPECT_TRUE(dispatcher.dispatch(request(kind::kind_cancel, 5)));
  EXPECT_EQ(endpoint.cancels, 1);
  EXPECT_EQ(dispatcher.pending_count(), 1u);
  ASSERT_EQ(endpoint.kept.size(), 1u);
  // Neither a second cancel of the same id nor one of an unknown id does anything.
  EXPECT_TRUE(dispatcher.dispatch(request(kind::kind_cancel, 5)));
  EXPECT_TRUE(dispatcher.dispatch(request(kind::kind_cancel, 99)));
  EXPECT_EQ(endpoint.cancels, 1);

  endpoint.kept[0]->on_list(0, make_entry_list());
  ASSERT_TRUE(sink.at(0));
  EXPECT_EQ(sink.at(0)->request_id, 6u);
  // The cancelled request took no number.
  EXPECT_EQ(sink.at(0)->channel, 0);
  EXPECT_EQ(sink.count(), 1u);
  EXPECT_EQ(dispatcher.pending_count(), 0u);
}

TEST(file_request_dispatcher, ending_cancels_what_is_pending) {
  keeping_endpoint_t endpoint;
  reply_sink_t sink;
  file_sequence_counter_t sequence;
  {
    file_request_dispatcher_t dispatcher(&endpoint, &sink, &sequence);
    dispatcher.dispatch(request(kind::kind_list, 1));
    dispatcher.dispatch(request(kind::kind_list, 2));
  }
  EXPECT_EQ(endpoint.cancels, 2);
  EXPECT_TRUE(endpoint.kept.empty());
  EXPECT_EQ(sink.count(), 0u);
}

TEST(file_sequence_counter, wraps_after_256) {
  file_sequence_counter_t sequence;
  for (int n = 0; n < 256; ++n) EXPECT_EQ(sequence.next_sequence(), n);
  EXPECT_EQ(sequence.next_sequence(), 0);
}

}  // namespace
}  // namespace app
