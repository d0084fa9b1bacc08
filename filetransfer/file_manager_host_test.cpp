/*
 * Tests the host through its envelopes, with a link that records what the session servers send
 * back. Most tests send directory requests with chosen sequence numbers and read the request ids
 * of the replies, which show both what was served and in what order. Replies may come from other
 * threads, so the link wakes waiting tests through a condition variable. The last test closes the
 * loop: it adds the other side's endpoints and joins the two by pipes, so that an upload and a
 * delete run in both directions.
 */
#include "filetransfer/file_manager_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "filetransfer/delete_job.h"
#include "filetransfer/endpoint_test_util.h"
#include "filetransfer/file_manager_reports.h"
#include "filetransfer/pipe_test_util.h"
#include "filetransfer/walk_test_util.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using kind = file_request_dispatcher_t;
using test::bytes_t;
using test::pipe_t;

// The backend's link: keeps each envelope the servers send.
class backend_link_t final : public i_packet_link_t {
 public:
  struct sent_t {
    std::uint32_t session;
    std::uint32_t flags;
    std::uint8_t queue;
    bytes_t payload;
  };
  // The servers wrap their records in envelopes before sending, hence the cast. Session, flags and
  // queue are read from the envelope; the arguments of the call are ignored.
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    const auto& envelope = static_cast<const channel_envelope_packet_t&>(packet);
    const std::uint8_t* at = envelope.payload.peek(envelope.payload.size());
    sent_t item{envelope.channel_id, envelope.flags, envelope.queue,
                bytes_t(at, at + envelope.payload.size())};
    std::function<void(const sent_t&)> forward;
    {
      std::lock_guard<std::mutex> hold(mutex);
      sent.push_back(item);
      // The callback is copied under the lock and called after it, so it runs without blocking
      // tests that read the records and may itself use the link.
      forward = on_sent;
      changed.notify_all();
    }
    if (forward) forward(item);
  }
  packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t&) override {}
  void remove_handler(const base::prot::packet_handler_t&) override {}

  // The request ids of the 0x28 replies to one session, once `count` came.
  std::vector<std::uint32_t> reply_ids(std::uint32_t session, std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    std::vector<std::uint32_t> ids;
    changed.wait_for(hold, 20s, [&] {
      // The predicate runs again at each wake-up and counts from the start, so ids from the last
      // round have to go.
      ids.clear();
      for (const sent_t& item : sent) {
        if (item.session != session || item.payload[0] != 0x28) continue;
        ids.push_back(test::read_packet_as<file_transfer_packet_28_t>(item.payload)->request_id);
      }
      return ids.size() >= count;
    });
    return ids;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return sent.size();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<sent_t> sent;
  std::function<void(const sent_t&)> on_sent;
};

// Wraps the record's bytes as they would arrive from the session, with the session id in the
// envelope's channel field.
channel_envelope_packet_t envelope_of(std::uint32_t session, const tqnet::packet_t& packet) {
  channel_envelope_packet_t envelope;
  const bytes_t bytes = test::packet_bytes(packet);
  envelope.payload.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  envelope.channel_id = session;
  return envelope;
}

file_transfer_packet_28_t make_dir_request(std::uint8_t sequence, std::uint32_t id,
                                           const std::string& name) {
  file_transfer_packet_28_t packet(sequence, kind::kind_create_dir, id);
  packet.path = name.c_str();
  return packet;
}

class host_t : public ::testing::Test {
 protected:
  void SetUp() override { provider.add_layer(7, std::make_unique<config_test::memory_layer_t>()); }
  // Ends the servers while the link and the provider they use still exist.
  void TearDown() override { host.reset(); }

  void start(const char* switch_text, bool permitted = true) {
    // Null writes nothing, so the setting stays as the test left it.
    if (switch_text != nullptr) provider.set(7, "tq.features.file_manager", switch_text);
    allowed = permitted;
    // The function reads the flag at each call; it is atomic because servers may ask from another
    // thread.
    host = std::make_unique<file_manager_host_t>(&link, &provider,
                                                 [this](std::int32_t) { return allowed.load(); });
  }
  // The session's server in the temporary folder.
  void enter(std::int32_t session) {
    test::pane_t pane;
    host->find(session)->local().change_dir(&pane, root.c_str());
    ASSERT_EQ(pane.changed_result, 0);
  }
  std::int32_t take(std::uint32_t session, const tqnet::packet_t& packet) {
    return host->handle_ipc_packet(envelope_of(session, packet));
  }

  base::test::temp_dir_t dir;
  std::string root = dir.path();
  config::config_provider_t provider;
  backend_link_t link;
  std::atomic<bool> allowed{true};
  std::unique_ptr<file_manager_host_t> host;
};

TEST_F(host_t, each_session_takes_its_records_in_its_own_order) {
  start("true");
  // Session 1 sends 0 1 3 2 4, session 2 sends 1 0, interleaved.
  EXPECT_EQ(take(1, make_dir_request(0, 10, "a0")), 0x28);
  enter(1);
  // Number 1 comes before 0 and has to wait, yet it already creates the server, so enter() works
  // and b1 is made in the temporary folder.
  EXPECT_EQ(take(2, make_dir_request(1, 21, "b1")), 0x28);
  enter(2);
  take(1, make_dir_request(1, 11, "a1"));
  take(1, make_dir_request(3, 13, "a3"));
  take(2, make_dir_request(0, 20, "b0"));
  take(1, make_dir_request(2, 12, "a2"));
  take(1, make_dir_request(4, 14, "a4"));
  // The first of session 1 was served before it was moved to the folder.
  EXPECT_EQ(link.reply_ids(1, 5), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(link.reply_ids(2, 2), (std::vector<std::uint32_t>{20, 21}));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a3"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/b1"));
  for (const auto& item : link.sent) {
    EXPECT_EQ(item.flags, 0u);
    EXPECT_EQ(item.queue, kind::reply_queue);
  }
  EXPECT_EQ(host->session_count(), 2u);

  // Another type is the caller's and makes no server.
  file_transfer_packet_29_t other(0, 1);
  channel_envelope_packet_t envelope = envelope_of(3, other);
  // Rewrites the type byte inside the payload, which turns a good record into one of a foreign
  // type.
  envelope.payload.peek(1)[0] = 0x2a;
  EXPECT_EQ(host->handle_ipc_packet(envelope), 0x2a);
  // An empty payload has no type byte to read.
  EXPECT_EQ(host->handle_ipc_packet(channel_envelope_packet_t()), -1);
  EXPECT_EQ(host->session_count(), 2u);

  host->remove_session(2);
  // The second removal finds nothing and must leave session 1 alone.
  host->remove_session(2);
  EXPECT_EQ(host->session_count(), 1u);
}

TEST_F(host_t, a_record_that_does_not_read_passes_its_turn) {
  start("true");
  take(1, make_dir_request(0, 10, "x"));
  enter(1);
  channel_envelope_packet_t broken;
  broken.channel_id = 1;
  // The type and the number, 1, are intact, but the rest does not read as a record.
  const std::uint8_t bytes[] = {0x28, 1, kind::kind_create_dir, 0x80};
  broken.payload.append(bytes, sizeof bytes);
  // Number 2 is sent ahead and waits. The broken 1 then passes its turn, which frees 2, so the
  // reply to 12 arrives although 1 is never answered.
  take(1, make_dir_request(2, 12, "y"));
  host->handle_ipc_packet(broken);
  EXPECT_EQ(link.reply_ids(1, 2), (std::vector<std::uint32_t>{10, 12}));
}

TEST_F(host_t, a_session_with_too_many_waiting_loses_its_server) {
  start("true");
  take(1, make_dir_request(0, 10, "x"));
  take(2, make_dir_request(0, 20, "y"));
  // Each carries number 2 while 1 is expected. Equal numbers are not merged, so these fill the
  // list to its limit of 250.
  for (std::size_t n = 0; n < file_manager_host_t::waiting_limit; ++n) {
    take(1, file_transfer_packet_28_t(2, kind::kind_current_dir, 100));
  }
  EXPECT_TRUE(host->find(1));
  // One more than the limit: session 1 loses its server, and session 2, with its own list, is
  // untouched.
  take(1, file_transfer_packet_28_t(2, kind::kind_current_dir, 100));
  EXPECT_FALSE(host->find(1));
  EXPECT_TRUE(host->find(2));
}

TEST_F(host_t, the_switch_off_or_no_permission_serves_nothing_an_unset_switch_serves) {
  // A switch without a value, or with no boolean, is on.
  struct row_t {
    const char* text;
    bool permitted;
    bool served;
  } const rows[] = {{nullptr, true, true},  {"yes", true, true}, {"true", true, true},
                    {"false", true, false}, {"0", true, false},  {"true", false, false},
                    {nullptr, false, false}};
  std::uint32_t session = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(none)");
    host.reset();
    // The provider lives through the whole loop, so the last row's text must go, or a null row
    // would run with it.
    provider.remove("tq.features.file_manager");
    start(row.text, row.permitted);
    // The link keeps the records of earlier rows, so a refused row is judged by growth from here,
    // and a served one by its own session number.
    const std::size_t before = link.count();
    ++session;
    // An absolute path, as the session was never moved into the temporary folder.
    take(session, make_dir_request(0, 10, root + "/made"));
    if (row.served) {
      // Answered: the request was taken.
      EXPECT_EQ(link.reply_ids(session, 1), (std::vector<std::uint32_t>{10}));
      continue;
    }
    // The numbers go on from 0, so these requests really come up for serving and are turned away,
    // not merely left waiting.
    take(session, file_transfer_packet_28_t(1, kind::kind_list, 11));
    file_transfer_packet_28_t remove(2, kind::kind_delete, 12);
    remove.paths.append("kept");
    take(session, remove);
    // There is no event to wait for when nothing may be sent; the pause gives a wrong reply time
    // to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(link.count(), before);
    EXPECT_FALSE(std::filesystem::exists(root + "/made"));
  }
}

TEST_F(host_t, each_new_session_reads_the_switch_anew) {
  start("true");
  take(1, make_dir_request(0, 10, root + "/on"));
  EXPECT_EQ(link.reply_ids(1, 1), (std::vector<std::uint32_t>{10}));
  // Switched off while the backend runs: the next session is not served,
  // the running one keeps what it had.
  provider.set(7, "tq.features.file_manager", "false");
  const std::size_t before = link.count();
  take(2, make_dir_request(0, 20, root + "/off"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(link.count(), before);
  // Number 1 is the next in session 1; the refused record of session 2 took no turn from it.
  take(1, make_dir_request(1, 11, root + "/still"));
  EXPECT_EQ(link.reply_ids(1, 2), (std::vector<std::uint32_t>{10, 11}));
  // And back on for a third.
  provider.set(7, "tq.features.file_manager", "true");
  take(3, make_dir_request(0, 30, root + "/again"));
  EXPECT_EQ(link.reply_ids(3, 1), (std::vector<std::uint32_t>{30}));
  EXPECT_FALSE(std::filesystem::exists(root + "/off"));
}

// Pauses with stamp 5, tries to resume with the older 3, then resumes with 7; the read must stay
// unanswered until the last.
TEST_F(host_t, paused_reads_follow_only_newer_stamps) {
  start("true");
  std::ofstream(root + "/f.bin", std::ios::binary) << "abcdef";
  // Serves to create the session, so that enter() finds its server.
  take(1, file_transfer_packet_28_t(0, kind::kind_current_dir, 1));
  enter(1);
  file_transfer_packet_28_t prepare(1, kind::kind_prepare, 2);
  prepare.paths.append("f.bin");
  take(1, prepare);
  // Both replies must be in before the file id is taken from the last record sent.
  ASSERT_EQ(link.reply_ids(1, 2).size(), 2u);
  std::uint32_t file_id = 0;
  {
    std::lock_guard<std::mutex> hold(link.mutex);
    file_id = test::read_packet_as<file_transfer_packet_28_t>(link.sent.back().payload)
                  ->entries[0]
                  .entry_id();
  }
  host->set_reads_paused(true, 1, 5);
  file_transfer_packet_28_t read(2, kind::kind_read_block, 3);
  read.value3 = file_id;
  read.value4 = 2;
  // Accepted while paused: it is kept and not refused, as the reply after the resume shows.
  take(1, read);
  host->set_reads_paused(false, 1, 3);
  std::this_thread::sleep_for(30ms);
  // Still the two earlier replies, so stamp 3 did not lift the pause set with 5.
  EXPECT_EQ(link.count(), 2u);
  host->set_reads_paused(false, 1, 7);
  // The held read, request 3, is answered without being sent again.
  EXPECT_EQ(link.reply_ids(1, 3).back(), 3u);
  // A stamp of 0 before any was applied is ignored too.
  host->set_reads_paused(true, 9, 0);
}

// A file that cannot be opened gives an empty string, so comparing with expected content also
// proves that it exists.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// B's side of the session in this process: a remote endpoint to A's host
// and a dispatcher over B's local endpoint for what A's jobs pull back.
TEST_F(host_t, an_upload_and_a_delete_on_the_peer_with_its_reports) {
  start("true");
  const std::string b_dir = root + "/b";
  const std::string a_dir = root + "/a";
  test::make_dir(b_dir);
  test::make_dir(a_dir);
  test::make_dir(b_dir + "/up");
  const std::string big(200000, 'u');
  std::ofstream(b_dir + "/up/big.bin", std::ios::binary) << big;
  std::ofstream(a_dir + "/old.txt", std::ios::binary) << "old";

  local_file_transfer_t b_local;
  {
    test::pane_t pane;
    // Relative names such as "up" are resolved against this folder when A pulls them.
    b_local.change_dir(&pane, b_dir.c_str());
  }
  file_sequence_counter_t b_sequence;
  // The two directions need each other, so both pipes are declared first: to_a is filled before
  // the sink that writes to it, and to_b after the endpoints it delivers to.
  std::unique_ptr<pipe_t> to_a;
  std::unique_ptr<pipe_t> to_b;
  std::mutex host_mutex;
  to_a = std::make_unique<pipe_t>([&](const bytes_t& bytes) {
    channel_envelope_packet_t envelope;
    envelope.payload.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    envelope.channel_id = 1;
    // The host takes no lock of its own, so its calls are serialised here.
    std::lock_guard<std::mutex> hold(host_mutex);
    host->handle_ipc_packet(envelope);
  });
  class sink_t final : public i_packet_sink_t {
   public:
    explicit sink_t(pipe_t* pipe) : pipe_(pipe) {}
    void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
      pipe_->push(test::packet_bytes(packet));
    }
    packet_statistics_t statistics() const override { return {}; }

   private:
    pipe_t* pipe_;
  } b_sink(to_a.get());
  // The remote endpoint and the dispatcher share one counter because the host orders everything
  // from a session by one sequence; two counters would produce duplicate numbers.
  remote_file_transfer_t b_remote(&b_sink, &b_sequence);
  file_request_dispatcher_t b_server(&b_local, &b_sink, &b_sequence);
  test::ops_t peer_ops;
  b_remote.add_listener(&peer_ops);
  to_b = std::make_unique<pipe_t>([&](const bytes_t& bytes) {
    if (bytes[0] == 0x28) {
      auto packet = test::read_packet_as<file_transfer_packet_28_t>(bytes);
      // False means that the record answers no request of B, so it is a request from A, such as
      // the pull of a block, and goes to the dispatcher.
      if (!b_remote.handle_answer(*packet)) b_server.dispatch(*packet);
    } else {
      b_remote.handle_report(*test::read_packet_as<file_transfer_packet_29_t>(bytes));
    }
  });
  {
    std::lock_guard<std::mutex> hold(link.mutex);
    // Set under the link's mutex, under which send() reads it. The payload alone is passed on,
    // without its envelope.
    link.on_sent = [&](const backend_link_t::sent_t& item) { to_b->push(item.payload); };
  }

  test::pane_t pane;
  b_remote.change_dir(&pane, a_dir.c_str());
  // The answer has to cross both pipes, so unlike a local change of folder it needs a wait.
  ASSERT_TRUE(pane.wait_for([&] { return pane.changed_result == 0; }));
  // Started from B but carried out by A, which receives the files out of b_local.
  b_remote.receive(&b_local, test::name_list({"up"}));
  file_op_ref_t end;
  EXPECT_TRUE(peer_ops.wait_for([&] {
    for (const auto& notice : peer_ops.notices) {
      // The record is kept beyond the wait, so its id can be checked below.
      if (notice.event == local_file_transfer_t::event_receive_finished) end = notice.record;
    }
    return static_cast<bool>(end);
  }));
  // An operation reported by the peer appears under an id of at least peer_id_offset.
  EXPECT_GE(end->id(), file_op_t::peer_id_offset);
  EXPECT_EQ(read_all(a_dir + "/up/big.bin"), big);

  // The delete on A asks first; B answers through its remote endpoint.
  b_remote.delete_files(test::name_list({"old.txt"}));
  auto seen = [&](std::uint32_t event) {
    return peer_ops.wait_for([&] {
      for (const auto& notice : peer_ops.notices) {
        if (notice.event == event) return true;
      }
      return false;
    });
  };
  // 0 stands for no decision asked yet; the wait ends once a notice supplies the id.
  std::int32_t job = 0;
  ASSERT_TRUE(peer_ops.wait_for([&] {
    for (const auto& notice : peer_ops.notices) {
      if (notice.event == local_file_transfer_t::event_delete_decision) job = notice.record->id();
    }
    return job != 0;
  }));
  // The file must survive until the decision is given.
  EXPECT_TRUE(std::filesystem::exists(a_dir + "/old.txt"));
  // The id goes back just as the notice gave it.
  b_remote.decide_delete(static_cast<std::uint32_t>(job), delete_job_t::decision_delete, false);
  ASSERT_TRUE(seen(local_file_transfer_t::event_delete_finished));
  EXPECT_FALSE(std::filesystem::exists(a_dir + "/old.txt"));
  {
    std::lock_guard<std::mutex> hold(link.mutex);
    for (const auto& item : link.sent) EXPECT_EQ(item.flags, 0u);
  }

  // B stops answering, then each link stops delivering before what it delivers to ends.
  b_local.stop();
  b_remote.stop();
  {
    std::lock_guard<std::mutex> hold(link.mutex);
    // Cleared first, because the callback pushes into to_b, which is destroyed next.
    link.on_sent = nullptr;
  }
  to_b.reset();
  // Its function calls the host, so this pipe has to end before the host does.
  to_a.reset();
  host.reset();
  // peer_ops is declared after b_remote and so is destroyed before it; removing it keeps b_remote
  // from holding a pointer to a dead listener.
  b_remote.remove_listener(&peer_ops);
}

}  // namespace
}  // namespace app
