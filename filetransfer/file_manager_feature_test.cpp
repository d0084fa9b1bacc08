/*
 * Runs the feature against a real temporary directory, with the test playing the peer. Packets
 * pass through their wire bytes in both directions: the peer's are written and read back before
 * delivery, and the feature's are kept as bytes by the sink. The tests mostly judge by counting
 * and decoding those sent records, since a refused request leaves no reply. Preparations are
 * answered from a worker thread, so tests wait for a count where a reply is due and sleep briefly
 * where none may come.
 */
#include "filetransfer/file_manager_feature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "filetransfer/endpoint_test_util.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/walk_test_util.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using kind = file_request_dispatcher_t;
using test::bytes_t;

// Keeps what the feature sends as wire bytes, so tests can look at single bytes such as the type
// and the sequence number. The mutex is needed because the worker sends while the test reads.
class sent_t final : public i_packet_sink_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back(test::packet_bytes(packet));
  }
  packet_statistics_t statistics() const override { return {}; }
  // Polls, bounded: the preparation is answered from the endpoint's worker.
  bool wait_count(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // all() locks and copies on each round, so the lock is free during the sleep and the worker
    // can add its record.
    while (all().size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<bytes_t> all() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }
  // Empty when nothing was sent or the last record is of another type, so callers test the result
  // before using it.
  base::auto_acquire_t<file_transfer_packet_28_t> last_28() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (sent_.empty() || sent_.back()[0] != 0x28) return {};
    return test::read_packet_as<file_transfer_packet_28_t>(sent_.back());
  }

 private:
  std::mutex mutex_;
  std::vector<bytes_t> sent_;
};

// The round trip through bytes gives the feature a packet of its own, as read from the wire, and
// catches a field that would not survive the trip.
base::auto_acquire_t<tqnet::packet_t> from_peer(const file_transfer_packet_28_t& packet) {
  return base::auto_acquire_t<tqnet::packet_t>(
      test::read_packet_as<file_transfer_packet_28_t>(test::packet_bytes(packet)).get());
}

class feature_t : public ::testing::Test {
 public:
  void start(const char* switch_text, std::uint16_t peer_os = 0) {
    provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
    // Null leaves the setting absent, which is a different case from any text.
    if (switch_text != nullptr) provider.set(7, "tq.features.file_manager", switch_text);
    feature = std::make_unique<file_manager_feature_t>(&sink, &provider, peer_os);
    test::pane_t pane;
    // This first call of local() also creates the endpoint. The result is checked straight after
    // it, without a wait.
    feature->local().change_dir(&pane, root.c_str());
    ASSERT_EQ(pane.changed_result, 0);
    // Ten bytes, more than the four that the block test asks for.
    std::ofstream(root + "/f.bin", std::ios::binary) << "0123456789";
  }
  void TearDown() override { feature.reset(); }
  // The peer's next record, numbered in its own order.
  void peer(file_transfer_packet_28_t packet) {
    packet.channel = peer_sequence++;
    feature->deliver(from_peer(packet));
  }
  file_transfer_packet_28_t prepare_of(std::uint32_t id, const char* name) {
    file_transfer_packet_28_t packet(0, kind::kind_prepare, id);
    packet.paths.append(name);
    return packet;
  }

  base::test::temp_dir_t dir;
  std::string root = dir.path();
  config::config_provider_t provider;
  sent_t sink;
  std::unique_ptr<file_manager_feature_t> feature;
  std::uint8_t peer_sequence = 0;
};

// Walks one pull from refusal to the end: everything is refused before an offer, then one
// preparation and the reads of its file pass, and the offer is spent.
TEST_F(feature_t, the_peer_reads_only_what_this_side_offered) {
  start("true");
  // Browsing and changing this machine is refused.
  file_transfer_packet_28_t make(0, kind::kind_create_dir, 1);
  make.path = "made";
  file_transfer_packet_28_t rename(0, kind::kind_rename, 2);
  rename.path = "f.bin";
  rename.second_path = "g.bin";
  file_transfer_packet_28_t remove(0, kind::kind_delete, 3);
  remove.paths.append("f.bin");
  for (const file_transfer_packet_28_t& packet :
       {file_transfer_packet_28_t(0, kind::kind_list, 4),
        file_transfer_packet_28_t(0, kind::kind_current_dir, 5),
        file_transfer_packet_28_t(0, kind::kind_go_to, 6), make, rename, remove,
        prepare_of(7, "f.bin")}) {
    // The seven records take the numbers 0 to 6. The last is a preparation of the very file that
    // is offered further down, refused here because no offer exists yet.
    peer(packet);
  }
  EXPECT_TRUE(sink.all().empty());
  EXPECT_FALSE(std::filesystem::exists(root + "/made"));
  EXPECT_TRUE(std::filesystem::exists(root + "/f.bin"));

  // An upload offers the selection once.
  feature->remote().receive_into(&feature->local(), test::name_list({"f.bin"}), "/there");
  // The one record is this side's own upload request, which the counts below include.
  ASSERT_EQ(sink.all().size(), 1u);
  // A name outside the offer is refused without a reply and leaves the offer in place for the next
  // preparation.
  peer(prepare_of(8, "other"));
  EXPECT_EQ(sink.all().size(), 1u);
  peer(prepare_of(9, "f.bin"));
  ASSERT_TRUE(sink.wait_count(2));
  auto prepared = sink.last_28();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->record_type, kind::kind_prepare_reply);
  ASSERT_EQ(prepared->entries.size(), 1u);
  // The reply passed through the feature's send(), which made this id readable before the record
  // reached the sink.
  const std::uint32_t file_id = prepared->entries[0].entry_id();

  file_transfer_packet_28_t read(0, kind::kind_read_block, 10);
  read.value3 = file_id;
  // value4 is the length asked for, hence the four bytes expected in the reply.
  read.value4 = 4;
  peer(read);
  // No wait here: the block is answered inside the deliver call.
  auto block = sink.last_28();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->record_type, kind::kind_block_reply);
  EXPECT_EQ(block->data.size(), 4u);
  // An id that the preparation never listed. The count stays at 3: upload request, preparation
  // reply, block.
  read.value3 = file_id + 1;
  peer(read);
  EXPECT_EQ(sink.all().size(), 3u);
  // The offer was used up.
  peer(prepare_of(11, "f.bin"));
  EXPECT_EQ(sink.all().size(), 3u);
}

// Notes the size of each list in the order of arrival, which shows in what order the answers were
// taken.
class order_t : public test::pane_t {
 public:
  void on_list(std::int32_t result, const entry_list_t& entries) override {
    sizes.push_back(entries->size());
    test::pane_t::on_list(result, entries);
  }
  std::vector<std::size_t> sizes;
};

TEST_F(feature_t, records_are_taken_in_their_order_and_answers_even_when_off) {
  start("false");
  order_t pane;
  // These three requests get the ids 1000, 1001 and 1002, which the answers below repeat.
  for (int n = 0; n < 3; ++n) feature->remote().list(&pane, "");
  // Answer 2 comes early and waits until 1 is handled. Each answer holds as many entries as its
  // number, so the sizes 0, 1, 2 prove the order.
  for (std::uint8_t sequence : {0, 2, 1}) {
    file_transfer_packet_28_t answer(sequence, kind::kind_list_reply, 1000 + sequence);
    for (int n = 0; n < sequence; ++n) answer.entries.append(file_info_t("e"));
    feature->deliver(from_peer(answer));
  }
  EXPECT_EQ(pane.sizes, (std::vector<std::size_t>{0, 1, 2}));
  // Switched off, even an offered selection is not served.
  feature->remote().receive_into(&feature->local(), test::name_list({"f.bin"}), "");
  // Counted after the upload request went out, so that a further record could only be a reply to
  // the preparation.
  const std::size_t before = sink.all().size();
  file_transfer_packet_28_t prepare = prepare_of(9, "f.bin");
  // Follows the answers 0 to 2. With another number the record would just wait, and the test would
  // pass without reaching the switch. peer() is not used, as its own count still stands at 0.
  prepare.channel = 3;
  feature->deliver(from_peer(prepare));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink.all().size(), before);
}

// A switch without a value, or with no boolean, serves; only an off one
// does not.
TEST(feature_switch, an_offered_selection_is_served_unless_the_switch_is_off) {
  const struct {
    const char* text;
    bool served;
  } rows[] = {{nullptr, true}, {"yes", true}, {"true", true}, {"false", false}, {"0", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(none)");
    // The fixture serves as a plain object, so each row gets a fresh provider, sink, directory and
    // offer list. TestBody is pure virtual in the base and has to be defined.
    struct one_t : feature_t {
      void TestBody() override {}
    } one;
    one.start(row.text);
    one.feature->remote().receive_into(&one.feature->local(), test::name_list({"f.bin"}), "");
    const std::size_t before = one.sink.all().size();
    one.peer(one.prepare_of(9, "f.bin"));
    if (row.served) {
      EXPECT_TRUE(one.sink.wait_count(before + 1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(one.sink.all().size(), before);
    }
    // The framework does not run TearDown for an object made by hand, so the feature is ended
    // here, before the sink and the provider it points to.
    one.feature.reset();
  }
}

// One request is answered and one left open when the process is replaced. The open one must fail,
// and the numbers must restart in both directions.
TEST_F(feature_t, a_replaced_peer_process_fails_what_was_asked_and_both_count_from_0) {
  start("true");
  order_t pane;
  feature->remote().list(&pane, "");
  feature->remote().list(&pane, "");
  // The old process answered the first, with its number 0, then died.
  file_transfer_packet_28_t answer(0, kind::kind_list_reply, 1000);
  feature->deliver(from_peer(answer));
  ASSERT_EQ(pane.lists, 1);
  feature->peer_process_replaced();
  // The second list is called back with an error and no entries, within the call itself.
  EXPECT_EQ(pane.lists, 2);
  EXPECT_EQ(pane.list_result, base::io_internal_error);
  EXPECT_EQ(feature->remote().pending_count(), 0u);
  // The new process numbers from 0, and so does this side's next record.
  feature->remote().list(&pane, "");
  ASSERT_EQ(sink.all().size(), 3u);
  // Byte 1 is the sequence number. The first two requests used 0 and 1, so without the reset this
  // would be 2.
  EXPECT_EQ(sink.all().back()[1], 0);
  // The sequence restarts but the request ids go on: the third request is 1002.
  file_transfer_packet_28_t fresh(0, kind::kind_list_reply, 1002);
  fresh.entries.append(file_info_t("e"));
  feature->deliver(from_peer(fresh));
  EXPECT_EQ(pane.sizes, (std::vector<std::size_t>{0, 0, 1}));
}

TEST_F(feature_t, a_windows_peer_has_its_backslashes_read_as_slashes_a_linux_peer_not) {
  for (const auto& [os, name] : {std::pair<std::uint16_t, const char*>{1, "a/b"}, {2, "a\\b"}}) {
    // The new feature expects number 0 and its remote endpoint hands out ids from 1000 again, so
    // the peer's count is set back with it.
    feature.reset();
    peer_sequence = 0;
    start("true", os);
    test::pane_t pane;
    feature->remote().list(&pane, "");
    file_transfer_packet_28_t answer(0, kind::kind_list_reply, 1000);
    // The same name is sent in both rounds: code 1 turns a\b into a/b, code 2 leaves it alone.
    answer.entries.append(file_info_t("a\\b"));
    peer(answer);
    EXPECT_EQ(pane.listed, std::vector<std::string>{name}) << os;
  }
}

TEST_F(feature_t, local_operations_are_reported_but_local_only_deletes) {
  start("true");
  file_op_ref_t receive(new file_op_t(file_op_t::kind_receive));
  file_op_ref_t local_delete(new file_op_t(file_op_t::kind_delete));
  local_delete->set_local_only(true);
  file_op_ref_t shared_delete(new file_op_t(file_op_t::kind_delete));
  feature->on_file_op_event(1, receive);
  feature->on_file_op_event(6, local_delete);
  feature->on_file_op_event(6, shared_delete);
  const auto sent = sink.all();
  ASSERT_EQ(sent.size(), 2u);
  // The first byte is the type, the second the sequence number and the fourth the event.
  EXPECT_EQ(bytes_t(sent[0].begin(), sent[0].begin() + 4), (bytes_t{0x29, 0, 0, 1}));
  // Number 1, not 2: the local-only delete between the two drew no number.
  EXPECT_EQ(bytes_t(sent[1].begin(), sent[1].begin() + 4), (bytes_t{0x29, 1, 0, 6}));
}

}  // namespace
}  // namespace app
