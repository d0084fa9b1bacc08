/*
 * Checks the endpoint that speaks to a peer's file transfer, from its packets up to whole
 * downloads. Most tests keep each sent packet as bytes in a recording sink, read it back by
 * position, and feed hand-made answers and reports to handle_answer and handle_report. A fresh
 * endpoint gives its first request id 1000 and its first packet number 0, so the tests predict
 * both. The last test instead joins the endpoint to a dispatcher over a local endpoint, and
 * replies run straight back into handle_answer. There the remote endpoint must exist before the
 * first reply arrives.
 */
#include "filetransfer/remote_file_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "filetransfer/endpoint_test_util.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/file_request_dispatcher.h"
#include "filetransfer/local_file_transfer.h"
#include "filetransfer/walk_test_util.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using kind = file_request_dispatcher_t;
using test::bytes_t;

// Keeps what the endpoint sends as it travels, read back from its bytes.
class wire_t final : public i_packet_sink_t {
 public:
  // The packet is turned into bytes before the lock is taken, so the lock covers only the vector,
  // and the tests look at copies rather than at the sender's packet.
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override {
    EXPECT_EQ(queue, remote_file_transfer_t::send_queue);
    EXPECT_EQ(channel, default_channel);
    const bytes_t bytes = test::packet_bytes(packet);
    std::lock_guard<std::mutex> hold(mutex);
    sent.push_back(bytes);
  }
  packet_statistics_t statistics() const override { return {}; }

  // An index past the end or a packet of the other type gives an empty reference, so a test can
  // assert on it instead of reading the bytes with the wrong layout.
  base::auto_acquire_t<file_transfer_packet_28_t> request(std::size_t n) {
    std::lock_guard<std::mutex> hold(mutex);
    if (n >= sent.size() || sent[n][0] != 0x28) return {};
    return test::read_packet_as<file_transfer_packet_28_t>(sent[n]);
  }
  base::auto_acquire_t<file_transfer_packet_29_t> command(std::size_t n) {
    std::lock_guard<std::mutex> hold(mutex);
    if (n >= sent.size() || sent[n][0] != 0x29) return {};
    return test::read_packet_as<file_transfer_packet_29_t>(sent[n]);
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return sent.size();
  }

  std::mutex mutex;
  std::vector<bytes_t> sent;
};

file_transfer_packet_28_t answer_to(std::uint8_t answer_kind, std::uint32_t id,
                                    std::uint32_t result = 0) {
  file_transfer_packet_28_t packet(0, answer_kind, id);
  packet.value2 = result;
  return packet;
}

class remote_t : public ::testing::Test {
 protected:
  // The sink and the counter stand before the endpoint because it is built with their addresses;
  // members go in reverse order, so both outlive it.
  wire_t wire;
  file_sequence_counter_t sequence;
  remote_file_transfer_t remote{&wire, &sequence};
  test::pane_t pane;
  test::client_t client;
};

TEST_F(remote_t, requests_and_commands_take_ids_and_numbers_in_order) {
  remote.list(&pane, "*.txt");
  remote.close_file(77);
  remote.change_dir(&pane, "a\\b");
  // This receive sends nothing and takes no id: nine calls leave eight packets, and receive_into
  // gets 1003 directly after change_dir's 1002.
  remote.receive(nullptr, make_name_list());
  const std::uint32_t into = remote.receive_into(nullptr, make_name_list(), "/in");
  remote.delete_files(test::name_list({"x", "y"}));
  remote.read_block(1005, 4096, 0, &client);
  remote.report_files(3, {});
  remote.watch(nullptr);

  ASSERT_EQ(wire.count(), 8u);
  struct expected_t {
    std::uint8_t kind;
    std::uint32_t id;
  } const expected[] = {{kind::kind_list, 1000},       {kind::kind_close_file, 1001},
                        {kind::kind_change_dir, 1002}, {kind::kind_receive, 1003},
                        {kind::kind_delete, 1004},     {kind::kind_read_block, 1005}};
  // Requests and commands draw on one sequence, so a packet's position on the wire is also its
  // channel number; the watch command, sent eighth, carries 7.
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    auto sent = wire.request(n);
    ASSERT_TRUE(sent) << n;
    EXPECT_EQ(sent->channel, n);
    EXPECT_EQ(sent->record_type, expected[n].kind);
    EXPECT_EQ(sent->request_id, expected[n].id);
  }
  EXPECT_EQ(wire.request(1)->value3, 77u);
  EXPECT_STREQ(wire.request(2)->path.c_str(), "a\\b");
  EXPECT_EQ(into, 1003u);
  EXPECT_STREQ(wire.request(3)->path.c_str(), "/in");
  EXPECT_EQ(wire.request(4)->paths.size(), 2u);
  EXPECT_EQ(wire.request(5)->value4, 4096u);
  EXPECT_EQ(wire.command(6)->record_type, command_file_report);
  EXPECT_EQ(wire.command(7)->record_type, command_watch);
  EXPECT_EQ(wire.command(7)->channel, 7);
  // Requests wait for their answers, commands do not.
  EXPECT_EQ(remote.pending_count(), 3u);
  // The three still waiting are list, change_dir and read_block. Closing, receive_into and
  // delete_files leave no entry behind.
  EXPECT_EQ(remote.delete_file(1005, &client), base::io_async_operation);
  EXPECT_EQ(remote.endpoint_kind(), file_transfer_t::endpoint_remote);
}

TEST_F(remote_t, answers_reach_their_callers_by_id_and_kind) {
  remote.list(&pane, "");
  // The first argument names the file entry, not the request. The request's own id is 1001 as
  // well, because list took 1000 just before.
  remote.read_block(1001, 10, 2, &client);
  remote.prepare(&client, test::name_list({"f"}));

  // Answered out of order, each by its id.
  file_transfer_packet_28_t block = answer_to(kind::kind_block_reply, 1001);
  // A block reply carries the entry id in value3, the offset in size and the flags in flag. The
  // client must see them again as id 1001, offset 3 and flags 2.
  block.value3 = 1001;
  block.size = 3;
  block.flag = 2;
  block.data.append("abc", 3);
  EXPECT_TRUE(remote.handle_answer(block));
  ASSERT_EQ(client.blocks.size(), 1u);
  EXPECT_EQ(client.blocks[0].id, 1001u);
  EXPECT_EQ(client.blocks[0].offset, 3u);
  EXPECT_EQ(client.blocks[0].flags, 2u);
  EXPECT_EQ(client.blocks[0].data, "abc");

  file_transfer_packet_28_t listing = answer_to(kind::kind_list_reply, 1000);
  listing.entries.append(file_info_t("one"));
  EXPECT_TRUE(remote.handle_answer(listing));
  EXPECT_EQ(pane.listed, std::vector<std::string>{"one"});

  // The answer of the wrong kind frees the entry and calls nobody.
  EXPECT_TRUE(remote.handle_answer(answer_to(kind::kind_list_reply, 1002)));
  // Id 1002 belongs to the prepare request, so the count of 1 is still the listing answered
  // before; a listing sent under that id must not reach the pane.
  EXPECT_EQ(pane.lists, 1);
  EXPECT_EQ(client.preparations, 0);
  EXPECT_EQ(remote.pending_count(), 0u);
  // Unknown ids are still answers; requests are not.
  EXPECT_TRUE(remote.handle_answer(answer_to(kind::kind_prepare_reply, 1002)));
  EXPECT_EQ(client.preparations, 0);
  // The result tells whether the packet is of an answer kind, not whether anybody was waiting for
  // it, so a false marks a packet that is a request.
  EXPECT_FALSE(remote.handle_answer(answer_to(kind::kind_list, 5)));
  EXPECT_FALSE(remote.handle_answer(answer_to(kind::kind_receive, 5)));
}

TEST_F(remote_t, cancelling_a_listener_tells_the_peer_for_each_request) {
  remote.list(&pane, "");
  remote.report_current_dir(&pane);
  remote.read_block(1001, 10, 0, &client);
  remote.create_dir(&pane, "n");
  // Four requests are out by now: list 1000, report_current_dir 1001, read_block 1002 and
  // create_dir 1003. The pane owns all but 1002.
  const std::size_t before = wire.count();
  remote.cancel_requests(&pane);
  ASSERT_EQ(wire.count(), before + 3);
  std::vector<std::uint32_t> ids;
  for (std::size_t n = before; n < before + 3; ++n) {
    auto cancel = wire.request(n);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->record_type, kind::kind_cancel);
    // Each cancel uses up a packet number of its own, here 4 to 6, but no new request id: it
    // repeats the id of the request it withdraws.
    EXPECT_EQ(cancel->channel, n);
    ids.push_back(cancel->request_id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1000, 1001, 1003}));
  EXPECT_TRUE(remote.handle_answer(answer_to(kind::kind_list_reply, 1000)));
  EXPECT_EQ(pane.lists, 0);
  EXPECT_EQ(remote.pending_count(), 1u);

  // A client's requests go without a word to the peer.
  remote.cancel_client_requests(&client);
  EXPECT_EQ(wire.count(), before + 3);
  EXPECT_EQ(remote.pending_count(), 0u);
  // A fresh request is made first so that stop has something to drop.
  remote.list(&pane, "");
  remote.stop();
  EXPECT_EQ(remote.pending_count(), 0u);
}

TEST_F(remote_t, the_peers_operations_are_filed_under_the_offset) {
  test::ops_t ops;
  remote.add_listener(&ops);
  file_op_t job(file_op_t::kind_receive);
  // Job 7 of the peer is known here as 1000007, which keeps it apart from the small numbers.
  // Reports add the offset of 1000000 and commands to the peer take it off again.
  job.set_id(7);
  remote.handle_report(*test::read_packet_as<file_transfer_packet_29_t>(
      test::packet_bytes(op_report_record(0, 1, job))));
  ASSERT_EQ(ops.notices.size(), 1u);
  EXPECT_EQ(ops.notices[0].event, 1u);
  EXPECT_EQ(ops.notices[0].record->id(), 1000007);
  ASSERT_EQ(remote.snapshot().size(), 1u);
  // A later report replaces the record.
  job.done_bytes = 5;
  remote.handle_report(op_report_record(0, 3, job));
  ASSERT_EQ(remote.snapshot().size(), 1u);
  EXPECT_EQ(remote.snapshot()[0]->done_bytes, 5u);

  // A number without the offset is not one of the peer's jobs, so the call is refused and nothing
  // goes on the wire.
  EXPECT_FALSE(remote.cancel_job(7));
  EXPECT_FALSE(remote.decide_receive(7, 1, 2, true));
  EXPECT_EQ(wire.count(), 0u);
  EXPECT_TRUE(remote.cancel_job(1000007));
  EXPECT_TRUE(remote.decide_receive(1000007, 1002, 2, true));
  // The false here does not mean that nothing was sent: this command is the third packet counted
  // below.
  EXPECT_FALSE(remote.decide_delete(1000007, 1, false));
  ASSERT_EQ(wire.count(), 3u);
  // Each image is the packet type, the packet number, the command number and the peer's own job
  // number 7, followed by the command's arguments. In the second one these are 1002, 2 and the
  // true as 1.
  EXPECT_EQ(test::packet_bytes(*wire.command(0)),
            test::bytes_builder_t().u8(0x29).u8(0).u8(5).u32(7).take());
  EXPECT_EQ(test::packet_bytes(*wire.command(1)),
            test::bytes_builder_t().u8(0x29).u8(1).u8(1).u32(7).u32(1002).u32(2).u8(1).take());
  EXPECT_EQ(test::packet_bytes(*wire.command(2)),
            test::bytes_builder_t().u8(0x29).u8(2).u8(6).u32(7).u32(1).u8(0).take());

  // A report whose record does not read is dropped.
  file_transfer_packet_29_t broken(0, command_op_report);
  broken.body.append("xy", 2);
  remote.handle_report(broken);
  EXPECT_EQ(ops.notices.size(), 2u);
  // So is one whose job number has no room for the offset, or is negative.
  for (const std::uint32_t id : {0x7fffffffu, 0xffffffffu}) {
    // The largest number that can take the offset is 2147483647 - 1000000 = 2146483647, so
    // 0x7fffffff would overflow. 0xffffffff becomes -1, which would land on 999999, below the
    // range of the peer's jobs.
    job.set_id(static_cast<std::int32_t>(id));
    remote.handle_report(op_report_record(0, 3, job));
  }
  EXPECT_EQ(ops.notices.size(), 2u);
  EXPECT_EQ(remote.snapshot().size(), 1u);
  remote.remove_listener(&ops);
}

// Follows all three list references without a null check, so a group with no changes has to arrive
// as an empty list; the removed group in the test below is such a case.
class changes_t : public dir_content_listener_t {
 public:
  void on_dir_content_changed(const entry_list_t& added, const entry_list_t& removed,
                              const entry_list_t& modified) override {
    ++calls;
    added_count = added->size();
    removed_count = removed->size();
    modified_count = modified->size();
  }
  int calls = 0;
  std::size_t added_count = 0, removed_count = 0, modified_count = 0;
};

TEST_F(remote_t, folder_changes_reach_the_watcher_only_while_watching) {
  changes_t changes;
  file_transfer_packet_29_t report(0, command_dir_changes);
  // The position in lists gives the meaning: 0 is added, 1 removed and 2 modified. The first
  // report comes before watch and must be dropped, which is why one call is expected after two
  // reports.
  report.lists[0].append(file_info_t("new"));
  report.lists[2].append(file_info_t("a"));
  report.lists[2].append(file_info_t("b"));
  remote.handle_report(report);
  remote.watch(&changes);
  remote.handle_report(report);
  EXPECT_EQ(changes.calls, 1);
  EXPECT_EQ(changes.added_count, 1u);
  EXPECT_EQ(changes.removed_count, 0u);
  EXPECT_EQ(changes.modified_count, 2u);
  remote.unwatch();
  remote.handle_report(report);
  EXPECT_EQ(changes.calls, 1);
  EXPECT_EQ(wire.command(1)->record_type, command_unwatch);
}

TEST(remote_file_transfer, an_unanswered_request_fails_its_caller) {
  wire_t wire;
  file_sequence_counter_t sequence;
  // The last argument is how long a request may wait for its answer; it is short so that both
  // requests run out during the test.
  remote_file_transfer_t remote(&wire, &sequence, 30ms);
  test::pane_t pane;
  test::client_t client;
  remote.list(&pane, "");
  remote.read_block(1009, 100, 2, &client);
  ASSERT_TRUE(pane.wait_for([&] { return pane.lists == 1; }));
  EXPECT_EQ(pane.list_result, base::io_internal_error);
  ASSERT_TRUE(client.wait_for([&] { return client.blocks.size() == 1; }));
  EXPECT_EQ(client.blocks[0].result, base::io_internal_error);
  // No answer came, so the id and flags can only be those kept with the request. Entry 1009 is
  // reported although the request itself had id 1001.
  EXPECT_EQ(client.blocks[0].id, 1009u);
  EXPECT_EQ(client.blocks[0].flags, 2u);
  EXPECT_TRUE(client.blocks[0].data.empty());
  // The peer is told to drop them; a late answer finds nothing.
  std::vector<std::uint32_t> cancelled;
  // Packets 0 and 1 are the two requests, so the search starts at 2. Nothing waits here for the
  // cancels, so each must have been sent before its caller was told of the failure.
  for (std::size_t n = 2; n < wire.count(); ++n) {
    auto cancel = wire.request(n);
    if (cancel && cancel->record_type == kind::kind_cancel) cancelled.push_back(cancel->request_id);
  }
  // Sorted because the order in which the two requests expire does not matter.
  std::sort(cancelled.begin(), cancelled.end());
  EXPECT_EQ(cancelled, (std::vector<std::uint32_t>{1000, 1001}));
  EXPECT_TRUE(remote.handle_answer(answer_to(kind::kind_list_reply, 1000)));
  EXPECT_EQ(pane.lists, 1);
}

// The peer's side in this process: what the endpoint sends is read back from
// its bytes and served by a dispatcher over a local endpoint, whose replies
// come back the same way.
class loop_t : public i_packet_sink_t {
 public:
  explicit loop_t(std::function<void(const bytes_t&)> deliver) : deliver_(std::move(deliver)) {}
  // Delivery happens inside the call, so a reply may come back before the sender returns. The
  // endpoint must therefore have filed a request before sending it, or its answer would find no
  // entry.
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    deliver_(test::packet_bytes(packet));
  }
  packet_statistics_t statistics() const override { return {}; }

 private:
  std::function<void(const bytes_t&)> deliver_;
};

// A file that cannot be opened gives an empty string, so a missing download shows up as a failed
// comparison.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class two_sides_t : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(peer_dir);
    test::make_dir(here_dir);
    // The pane lives only in this function, and its result is read at once: a local change_dir
    // answers before it returns. From here on the peer resolves relative names against peer_dir.
    test::pane_t enter;
    peer.change_dir(&enter, peer_dir.c_str());
    ASSERT_EQ(enter.changed_result, 0);
  }
  // Members are destroyed in reverse order, so both local endpoints outlive the loops, the server
  // and the remote endpoint. They are stopped here, while everything they may call still exists.
  void TearDown() override {
    here.stop();
    peer.stop();
  }

  base::test::temp_dir_t dir;
  std::string peer_dir = dir.path() + "/peer";
  std::string here_dir = dir.path() + "/here";
  local_file_transfer_t peer;
  local_file_transfer_t here;
  file_sequence_counter_t peer_sequence, here_sequence;
  std::unique_ptr<remote_file_transfer_t> remote;
  loop_t to_peer{[this](const bytes_t& bytes) {
    // Only requests go to the dispatcher; commands such as watch are dropped.
    if (bytes[0] != 0x28) return;
    auto packet = test::read_packet_as<file_transfer_packet_28_t>(bytes);
    ASSERT_TRUE(packet);
    // The dispatcher may decline a receive request, but no other kind.
    EXPECT_TRUE(server.dispatch(*packet) || packet->record_type == kind::kind_receive);
  }};
  loop_t to_here{[this](const bytes_t& bytes) {
    auto packet = test::read_packet_as<file_transfer_packet_28_t>(bytes);
    ASSERT_TRUE(packet);
    // Uses the remote endpoint without a check, so a test has to create it before anything is sent
    // to the peer.
    EXPECT_TRUE(remote->handle_answer(*packet));
  }};
  file_request_dispatcher_t server{&peer, &to_here, &peer_sequence};
};

TEST_F(two_sides_t, the_peers_folder_is_browsed_and_a_tree_downloaded) {
  remote = std::make_unique<remote_file_transfer_t>(&to_peer, &here_sequence);
  test::make_dir(peer_dir + "/tree");
  test::make_dir(peer_dir + "/tree/inner");
  const std::string big(300000, 'q');
  std::ofstream(peer_dir + "/tree/a.txt", std::ios::binary) << "alpha";
  std::ofstream(peer_dir + "/tree/inner/big.bin", std::ios::binary) << big;

  test::pane_t pane;
  remote->list(&pane, "");
  // Only the listing is waited for. The calls after it are checked at once, so their answers have
  // to arrive within the call.
  ASSERT_TRUE(pane.wait_for([&] { return pane.lists == 1; }));
  EXPECT_EQ(pane.listed, std::vector<std::string>{"tree"});
  remote->create_dir(&pane, "made");
  EXPECT_EQ(pane.created, 0);
  remote->rename(&pane, "made", "renamed");
  EXPECT_EQ(pane.renamed, 0);
  EXPECT_TRUE(std::filesystem::is_directory(peer_dir + "/renamed"));
  remote->change_dir(&pane, "tree");
  EXPECT_EQ(pane.changed_result, 0);
  EXPECT_EQ(pane.changed_path, peer_dir + "/tree");
  // Going back up matters for the download too, which asks for the bare name "tree" in the peer's
  // current folder.
  remote->go_to(&pane, file_transfer_t::place_parent);
  EXPECT_EQ(pane.changed_path, peer_dir);
  remote->report_current_dir(&pane);
  EXPECT_EQ(pane.current, peer_dir);

  test::ops_t ops;
  // Added before the job starts, so that even a very quick end is recorded for wait_end.
  here.add_listener(&ops);
  const auto job = static_cast<std::int32_t>(
      here.receive_into(remote.get(), test::name_list({"tree"}), here_dir.c_str()));
  file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->error, 0);
  EXPECT_EQ(read_all(here_dir + "/tree/a.txt"), "alpha");
  EXPECT_EQ(read_all(here_dir + "/tree/inner/big.bin"), big);
  here.remove_listener(&ops);
  // Polled outside the pane's lock, which answers take after the endpoint's.
  const auto until = std::chrono::steady_clock::now() + 20s;
  // The job can end while some of its requests still await their answers. The time limit turns a
  // lost answer into a failed check instead of a hang.
  while (remote->pending_count() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(remote->pending_count(), 0u);
}

}  // namespace
}  // namespace app
