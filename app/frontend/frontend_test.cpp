/*
 * Runs a frontend against a scripted service over an IPC link and checks what crosses it in both
 * directions. The fixture builds the frontend with its settings in memory, links the two ends and
 * has the service's end record chosen packet classes. One kind of check calls the frontend and
 * waits until the packets have arrived at the service's end. The other sends packets from the
 * service and waits for the text lines that the hearers or the test frontend note down. As the two
 * ends work asynchronously, a test waits for a count of lines or packets before it compares
 * anything, and it uses the order of the link to show that an earlier packet had no effect.
 */
#include "app/frontend/frontend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/info_store.h"
#include "app/frontend/frontend_test_util.h"
#include "app/invitations/invitation_store.h"
#include "app/ipc/ipc_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "base/logging/log_file.h"
#include "base/logging/log_test_util.h"
#include "base/time/time_values.h"
#include "config/store/config_location.h"
#include "config/store/text_layer.h"
#include "protocol/service/account_packets.h"
#include "protocol/service/session_queue_updates.h"

namespace app {
namespace {

using test::heard_lines_t;

// The codes of these two results show up in the expected lines of the session test: success prints
// as 1 and failure as 7.
const result_t success = result_t::from_result_code(result_success);
const result_t failure = result_t::from_result_code(result_invalid_argument);

// Each id is preceded by a space, so {3, 4} becomes " 3 4" and can be appended directly to a word.
// An empty list adds nothing, not even a space.
std::string ids_text(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (std::uint64_t id : ids) out += " " + std::to_string(id);
  return out;
}

// Turns each call into one line of text, so a test can compare what was called, with which key
// values and in which order. Both interfaces write to the same list, which lets one object serve
// the roster tests and the open-session test. Calls whose data a test does not look at note only
// their name.
class roster_hearer_t : public i_roster_sink_t, public i_open_session_listener_t {
 public:
  void on_rosters_received(const std::vector<roster_t>& r) override {
    note("rosters " + std::to_string(r.size()));
  }
  void on_roster_added(const roster_t& r) override { note("added " + std::to_string(r.id)); }
  void on_roster_deleted(const roster_reply_packet_t&) override { note("deleted"); }
  void on_roster_updated(const roster_reply_packet_t&) override { note("updated"); }
  void on_items_received(const roster_reply_packet_t& r) override {
    note("items " + std::to_string(r.entries.size()));
  }
  void on_items_added(const std::vector<std::uint64_t>& ids) override {
    note("items added" + ids_text(ids));
  }
  void on_items_deleted(const roster_reply_packet_t&) override { note("items deleted"); }
  void on_item_updated(const roster_reply_packet_t&) override { note("item updated"); }
  void on_tags_received(const roster_reply_packet_t& r) override {
    note("tags " + std::to_string(r.roster_tags.size()));
  }
  void on_tags_renamed(const roster_reply_packet_t&) override { note("tags renamed"); }
  void on_items_moved(const std::vector<std::uint64_t>& ids) override {
    note("items moved" + ids_text(ids));
  }
  void on_items_tagged(const roster_reply_packet_t&) override { note("items tagged"); }
  void on_items_untagged(const roster_reply_packet_t&) override { note("items untagged"); }
  void on_tags_deleted(const roster_reply_packet_t&) override { note("tags deleted"); }
  void on_batch_done(const std::vector<roster_change_t>& c) override {
    note("batch " + std::to_string(c.size()));
  }
  void on_rosters_changed(const std::vector<std::uint64_t>& ids) override {
    note("rosters changed" + ids_text(ids));
  }
  void on_sessions_received(const result_t& result,
                            const std::vector<service_peer_record_t>& sessions) override {
    // The result's code comes first and the number of sessions second, so "sessions 1 0" is a
    // success with an empty list.
    note("sessions " + std::to_string(result.code) + " " + std::to_string(sessions.size()));
  }
  void on_result_received(const result_t& result) override {
    note("session result " + std::to_string(result.code));
  }

  heard_lines_t heard;

 private:
  void note(const std::string& line) { heard.note(line); }
};

// The discovery counterpart of the hearer above. It notes the client id of a single host but only
// the size of a list, so the contents of a list are checked through the frontend's own snapshot.
class discovery_hearer_t : public i_discovery_listener_t {
 public:
  void on_host_received(const discovery_host_t& host) override {
    heard.note("host " + std::to_string(host.client_id()));
  }
  void on_hosts_received(const std::vector<discovery_host_t>& hosts) override {
    heard.note("hosts " + std::to_string(hosts.size()));
  }
  void on_state_changed(std::uint32_t state) override {
    heard.note("state " + std::to_string(state));
  }
  heard_lines_t heard;
};

// Book 5 is known as "old".
class known_books_t : public i_roster_records_t {
 public:
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool find_roster(std::uint64_t id, roster_t& out) override {
    // For an unknown id `out` is left alone and false is returned, which makes send_roster_batch
    // use an empty record as the old value.
    if (id != 5) return false;
    out.id = 5;
    out.name = "old";
    return true;
  }

 private:
  std::recursive_mutex mutex_;
};

// A host list that announces two hosts and carries one.
class cut_hosts_packet_t : public tqnet::fields_packet_t<cut_hosts_packet_t, 0x4100> {
 public:
  template <class io_t>
  void fields(io_t& io) {
    // The count is written ahead of the records and promises one more than follows. A reader that
    // trusts it runs out of data at the second host, which is the case the discovery test needs.
    std::uint32_t count = 2;
    discovery_host_t host;
    host.roster_item.client_id = 77;
    io.u32(count).rec(host);
  }
};

// Names the packet classes the service's end is to keep. The tests compare positions and whole id
// lists over these classes together, so adding a class here can shift the indexes that tests use.
void record_frontend_requests(test::service_end_t& end, ipc_endpoint_t& link) {
  end.record<roster_items_packet_t>(link);
  end.record<service_packet_07_t>(link);
  end.record<service_packet_16_t>(link);
  end.record<service_packet_19_t>(link);
  end.record<service_packet_23_t>(link);
  end.record<service_packet_31_t>(link);
  end.record<service_packet_33_t>(link);
  end.record<service_packet_38_t>(link);
  end.record<discovery_subscribe_packet_t>(link);
  end.record<usage_event_packet_t>(link);
}

class frontend_test : public test::ipc_test_t {
 protected:
  // The steps depend on each other. The namespace has to exist before the service can be made from
  // its scope, the settings layer before prepare() writes to it, and the dispatcher has to run
  // before connect_service can be called on its control thread.
  void SetUp() override {
    test::ipc_test_t::SetUp();
    base::install_log_file(false);
    // The old path is kept so that TearDown can put it back. Each test logs to a file in its own
    // temporary directory, and log_text() therefore finds only lines written since this point.
    previous_log_ = base::log_path();
    log_path_ = log_dir_ / "frontend.trace";
    base::set_log_path(base::string_t(log_path_.c_str()));
    frontend_ = std::make_unique<test::test_frontend_t>(queue_);
    ASSERT_TRUE(frontend_->ipc_namespace()->create(prefix_, false));
    // user.conf in memory: the test's settings.
    frontend_->provider()->add_layer(config::config_location_user,
                                     std::make_unique<config::config_text_layer_t>("", 0));
    // The hook runs while there is neither a service nor a running dispatcher, so a derived
    // fixture can store settings that must be there from the start.
    prepare();
    service_ = std::make_unique<test::scripted_service_t>(frontend_->ipc_namespace()->scope());
    frontend_->start_dispatcher();
    bool linked = false;
    base::test::on_control_thread(frontend_->dispatcher(), [&] {
      // The service is named by this process's own id, since both ends live in the test process.
      linked = frontend_->connect_service(base::upid_t(base::current_pid()), service_->upid());
    });
    ASSERT_TRUE(linked);
    ASSERT_TRUE(service_->accept(
        [this](test::service_end_t& end, ipc_endpoint_t& link) { install(end, link); }));
  }
  // Before the frontend starts, with user.conf in place.
  virtual void prepare() {}
  // The packet classes the service's end records.
  virtual void install(test::service_end_t& end, ipc_endpoint_t& link) {
    // Derived fixtures override this to record other classes. A fixture that records only one
    // class can count on index 0 being its packet.
    record_frontend_requests(end, link);
  }
  // The frontend shuts down while the service's end still exists, then the service goes, then the
  // frontend object. The log path is restored after that, so lines written during the shutdown
  // still go to the test's own file.
  void TearDown() override {
    frontend_->shut_down();
    service_.reset();
    frontend_.reset();
    base::set_log_path(previous_log_);
    test::ipc_test_t::TearDown();
  }

  std::string log_text() { return base::test::read_file(log_path_); }
  template <class packet_class_t>
  packet_class_t* received(std::size_t index) {
    // The index counts the recorded packets of all classes in order of arrival, not those of the
    // class asked for. The result is null when there is no such packet, so a test checks the
    // pointer before it reads fields whose presence is in question.
    return service_->end.at<packet_class_t>(index);
  }
  // The frontend handled everything the service sent before this: the
  // link delivers in order, so a marker's answer comes after them.
  void settle() {
    roster_hearer_t marker;
    // An open-session listener serves as the marker because its answers need no roster sink.
    // settle() can therefore be used in tests that have not set a sink yet.
    frontend_->add_open_session_listener(&marker);
    ASSERT_TRUE(service_->send(service_packet_34_t(0, 0, success)));
    EXPECT_TRUE(marker.heard.wait_for(1));
    // The frontend holds a plain pointer to the marker, which is a local object, so it has to be
    // taken out before the function ends.
    frontend_->remove_open_session_listener(&marker);
  }

  // Declared before the frontend, so they outlive it.
  roster_hearer_t hearer;
  discovery_hearer_t discoverer;
  base::test::temp_dir_t log_dir_;
  std::string log_path_;
  base::string_t previous_log_;
  platform::main_queue_t queue_;
  std::unique_ptr<test::test_frontend_t> frontend_;
  std::unique_ptr<test::scripted_service_t> service_;
};

// The same table of calls is run twice, first without a sink, where each call must refuse, and
// then with one, where each must send. Since the refused calls send nothing, packet i at the
// service's end belongs to row i.
TEST_F(frontend_test, every_roster_request_writes_its_packet_once_a_listener_is_set) {
  test::test_frontend_t& f = *frontend_;
  roster_t book{9, "work", 0};
  roster_item_t item;
  item.id = 3;
  item.name = "n";
  roster_query_t query;
  query.flags = 1;
  query.text = "q";
  const std::vector<std::uint64_t> ids = {4, 6};
  const std::vector<base::string_t> tags = {"t"};
  struct row_t {
    std::uint8_t req_type;
    std::function<bool()> call;
    // Looks at the fields that are particular to a request. The type and the book's id are
    // compared for all rows in the loop at the end.
    std::function<void(const roster_items_packet_t&)> check;
  };
  const std::vector<row_t> rows = {
      {1, [&] { return f.request_rosters(); }, [](const roster_items_packet_t&) {}},
      {2, [&] { return f.add_roster(book); },
       [](const roster_items_packet_t& p) { EXPECT_STREQ(p.name.c_str(), "work"); }},
      {3, [&] { return f.delete_roster(9); },
       [](const roster_items_packet_t& p) { EXPECT_EQ(p.roster_id, 9u); }},
      {4, [&] { return f.update_roster(book); },
       [](const roster_items_packet_t& p) {
         EXPECT_EQ(p.roster_id, 9u);
         EXPECT_STREQ(p.name.c_str(), "work");
       }},
      {5, [&] { return f.request_roster_items(9, query); },
       [](const roster_items_packet_t& p) {
         // The caller asked for flag 1 and request_roster_items adds the tags flag, 4. The text of
         // the query has to arrive unchanged.
         EXPECT_EQ(p.query.flags, 1u | 4u);
         EXPECT_STREQ(p.query.text.c_str(), "q");
       }},
      {8, [&] { return f.update_roster_item(9, item); },
       [](const roster_items_packet_t& p) { EXPECT_EQ(p.item.id, 3u); }},
      {11, [&] { return f.request_roster_tags(9, 77); },
       [](const roster_items_packet_t& p) { EXPECT_EQ(p.value, 77u); }},
      {14, [&] { return f.add_roster_item(9, item); },
       [](const roster_items_packet_t& p) { ASSERT_EQ(p.items.size(), 1u); }},
      {14,
       [&] {
         return f.add_roster_items(9, {item, item});
       },
       [](const roster_items_packet_t& p) { EXPECT_EQ(p.items.size(), 2u); }},
      {15, [&] { return f.delete_roster_items(9, ids); },
       [&](const roster_items_packet_t& p) { EXPECT_EQ(p.item_ids, ids); }},
      {17, [&] { return f.tag_roster_items(9, ids, tags); },
       [&](const roster_items_packet_t& p) {
         EXPECT_EQ(p.item_ids, ids);
         ASSERT_EQ(p.tags.size(), 1u);
       }},
      {18, [&] { return f.untag_roster_items(9, ids, tags); },
       [&](const roster_items_packet_t& p) { EXPECT_EQ(p.item_ids, ids); }},
      {19, [&] { return f.delete_roster_tags(9, tags); },
       [](const roster_items_packet_t& p) { EXPECT_EQ(p.tags.size(), 1u); }},
      {24, [&] { return f.send_roster_batch({}, {}, {}); }, [](const roster_items_packet_t&) {}},
  };
  // Without a listener nothing goes out.
  for (const row_t& row : rows) EXPECT_FALSE(row.call()) << int(row.req_type);
  // Subscribing does not go through send_roster_request and has its own check for a sink, so it is
  // tried separately.
  EXPECT_FALSE(f.subscribe_server_notices(1));
  f.set_roster_sink(&hearer);
  for (const row_t& row : rows) EXPECT_TRUE(row.call()) << int(row.req_type);
  // All packets are awaited at once. Only then is it certain that the indexes in the loop exist.
  ASSERT_TRUE(service_->end.wait_for(static_cast<int>(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* packet = received<roster_items_packet_t>(i);
    ASSERT_NE(packet, nullptr) << i;
    EXPECT_EQ(packet->req_type, rows[i].req_type) << i;
    EXPECT_EQ(packet->roster_id,
              rows[i].req_type == 1 || rows[i].req_type == 24 || rows[i].req_type == 2 ? 0u : 9u)
        << i;
    rows[i].check(*packet);
  }
}

TEST_F(frontend_test, a_batch_names_the_known_book_as_the_old_value_of_an_update) {
  known_books_t books;
  frontend_->set_roster_sink(&hearer);
  frontend_->set_roster_records(&books);
  // One added, two updated and one removed book make four changes. The removal is sent ahead of
  // the updates, so the kinds read 2, 3, 4, 4 and book 2 is found at index 1.
  ASSERT_TRUE(frontend_->send_roster_batch({{1, "new", 0}}, {{5, "renamed", 0}, {6, "x", 0}},
                                           {{2, "gone", 0}}));
  ASSERT_TRUE(service_->end.wait_for(1));
  auto* batch = received<roster_items_packet_t>(0);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->changes.size(), 4u);
  const std::vector<std::uint32_t> kinds = {batch->changes[0].kind, batch->changes[1].kind,
                                            batch->changes[2].kind, batch->changes[3].kind};
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{2, 3, 4, 4}));
  EXPECT_EQ(batch->changes[1].second.id, 2u);
  // Book 5 is known to the records, so its update carries "old" as the former name and "renamed"
  // as the new one.
  EXPECT_STREQ(batch->changes[2].first.name.c_str(), "old");
  EXPECT_STREQ(batch->changes[2].second.name.c_str(), "renamed");
  // Book 6 is unknown to the records. Its update is sent all the same, with an empty former record
  // whose id is 0.
  EXPECT_EQ(batch->changes[3].first.id, 0u);
}

TEST_F(frontend_test, roster_answers_reach_the_listener_by_req_type) {
  frontend_->set_roster_sink(&hearer);
  auto reply = [](std::uint8_t req_type) {
    roster_reply_packet_t packet(req_type);
    // The result has to be a success, since on_roster_reply would otherwise report a failure and
    // never reach the sink.
    packet.result = success;
    return packet;
  };
  auto with_results = [&](std::uint8_t req_type) {
    roster_reply_packet_t packet = reply(req_type);
    // One entry succeeded and one failed inside an answer that succeeded as a whole. The rows for
    // 14 and 16 expect both ids, which shows that the sink is given failed entries too.
    packet.item_results = {{11, success, ""}, {12, failure, "no"}};
    return packet;
  };
  roster_reply_packet_t books = reply(1);
  books.rosters = {{1, "a", 0}, {2, "b", 0}};
  roster_reply_packet_t added = reply(2);
  added.rosters = {{8, "c", 0}};
  roster_reply_packet_t one_item = reply(6);
  // Type 6 is the single addition, whose id is taken from the first entry and not from the entry
  // results.
  one_item.entries.resize(1);
  one_item.entries[0].item.id = 42;
  struct row_t {
    roster_reply_packet_t packet;
    std::string line;
  };
  const std::vector<row_t> rows = {
      {books, "rosters 2"},
      {added, "added 8"},
      {reply(3), "deleted"},
      {reply(4), "updated"},
      {reply(5), "items 0"},
      {one_item, "items added 42"},
      {reply(7), "items deleted"},
      {reply(8), "item updated"},
      {reply(11), "tags 0"},
      {reply(13), "tags renamed"},
      {with_results(14), "items added 11 12"},
      {with_results(15), "items deleted"},
      {with_results(16), "items moved 11 12"},
      {with_results(17), "items tagged"},
      {with_results(18), "items untagged"},
      {with_results(19), "tags deleted"},
      {with_results(20), "tags renamed"},
      {reply(24), "batch 0"},
  };
  for (const row_t& row : rows) {
    ASSERT_TRUE(service_->send(row.packet));
    // Answers are sent one at a time, and the row's position gives the number of lines to expect:
    // row 0 waits for one line, row 1 for two. The position comes from the address of the element,
    // so the loop must go over references into the vector and not over copies.
    ASSERT_TRUE(hearer.heard.wait_for(static_cast<int>(&row - rows.data()) + 1)) << row.line;
    EXPECT_EQ(hearer.heard.last(), row.line);
  }
  // Entry 12 is the failed one of with_results. The line is written for types 17 and 20, whose
  // entry results are logged during the dispatch.
  EXPECT_NE(log_text().find("Roster entry 12"), std::string::npos);
}

TEST_F(frontend_test, odd_and_failed_roster_answers_are_logged_and_the_link_goes_on) {
  // Before a listener is set an answer changes nothing.
  roster_reply_packet_t early(1);
  // With a success as its result, the missing sink is the only reason for the answer to be
  // dropped.
  early.result = success;
  ASSERT_TRUE(service_->send(early));
  // Without this wait the sink could be set before the frontend reads the early answer. That
  // answer would then reach the sink and add a line to those compared at the end.
  settle();
  frontend_->set_roster_sink(&hearer);

  // These types carry a success but have no case in the dispatch, so they get as far as its
  // default branch and are only logged.
  for (const std::uint8_t odd : {21, 9, 25}) {
    roster_reply_packet_t packet(odd);
    packet.result = success;
    ASSERT_TRUE(service_->send(packet));
  }
  // A failed request for entries is the quiet case: it leaves a log line but shows no message and
  // does not call the sink. That is why the first message awaited belongs to the failed deletion
  // after it.
  roster_reply_packet_t failed_list(5);
  failed_list.result = failure;
  ASSERT_TRUE(service_->send(failed_list));
  roster_reply_packet_t failed_delete(3);
  failed_delete.result = failure;
  ASSERT_TRUE(service_->send(failed_delete));
  ASSERT_TRUE(frontend_->heard.wait_for(1));
  roster_reply_packet_t failed_add(6);
  failed_add.result = failure;
  ASSERT_TRUE(service_->send(failed_add));
  // Both messages must be out before the translation is changed below, or one of them could be
  // built with the new text.
  ASSERT_TRUE(frontend_->heard.wait_for(2));
  // A translation that does not take the arguments is not used as a format.
  frontend_->set_translation("%s%s%n");
  // Sends the same failure again under the changed translation. The message needs a number and a
  // text, which "%s%s%n" does not match, so the built-in English format is expected in its place.
  ASSERT_TRUE(service_->send(failed_delete));
  ASSERT_TRUE(frontend_->heard.wait_for(3));
  // The link still serves answers.
  roster_reply_packet_t books(1);
  books.result = success;
  ASSERT_TRUE(service_->send(books));
  ASSERT_TRUE(hearer.heard.wait_for(1));

  // Of all the answers sent, only the last reaches the sink. The early one, the three odd ones and
  // the failed ones must not have added a line.
  EXPECT_EQ(hearer.heard.lines(), std::vector<std::string>{"rosters 0"});
  const auto messages = frontend_->heard.lines();
  ASSERT_EQ(messages.size(), 3u);
  const std::string reason = failure.to_text().c_str();
  // The noted line holds the title, the text and the last two arguments of show_message, separated
  // by bars. The title appears as its key because no translation is set at that point.
  EXPECT_EQ(messages[0],
            "message tq.global.error|Address book operation 3 failed: " + reason + "|1|2");
  EXPECT_EQ(messages[1],
            "message tq.global.error|The entry could not be added: "
            "tq.abook.dlg.error.item.existing|1|2");
  // The title is passed on without being formatted, so there the odd translation shows up as it
  // is. The text, which is formatted, has fallen back to English.
  EXPECT_EQ(messages[2], "message %s%s%n|Address book operation 3 failed: " + reason + "|1|2");
  const std::string log = log_text();
  EXPECT_NE(log.find("Received invalid roster response (21)."), std::string::npos);
  EXPECT_NE(log.find("Received invalid roster response (9)."), std::string::npos);
  EXPECT_NE(log.find("Received invalid roster response (25)."), std::string::npos);
  // Shows that the failure without a message was logged, with both the name and the number of its
  // type.
  EXPECT_NE(log.find("req_get_roster_items (5) failed"), std::string::npos);
}

// Without a support-queue component the service's support-queue packets
// are taken and dropped; they are no unknown packets.
TEST_F(frontend_test, support_queue_packets_without_a_component_are_dropped_quietly) {
  // The sink is here for the roster answer sent last. The link keeps the order, so once that
  // answer has been heard, the two support-queue packets before it have been read.
  frontend_->set_roster_sink(&hearer);
  ASSERT_TRUE(service_->send(session_queue_update_packet_t(session_queue_update_packet_t::ready)));
  ASSERT_TRUE(service_->send(session_queue_reply_packet_t(12, 3)));
  roster_reply_packet_t books(1);
  books.result = success;
  ASSERT_TRUE(service_->send(books));
  ASSERT_TRUE(hearer.heard.wait_for(1));
  const std::string log = log_text();
  // The log is attached to the failure text, so a failed check shows which packet was not
  // recognised.
  EXPECT_EQ(log.find("unknown packet id 0x7a"), std::string::npos) << log;
  EXPECT_EQ(log.find("unknown packet id 0x79"), std::string::npos) << log;
}

TEST_F(frontend_test, server_notices_of_kind_one_ask_for_the_books_again) {
  // Without a listener: neither a request nor a call.
  ASSERT_TRUE(service_->send(service_packet_37_t(0, std::vector<std::uint64_t>{3})));
  // Makes sure the first notice is read while there is no sink. The order of the recorded packets
  // further down then also proves that it led to no request.
  settle();
  frontend_->set_roster_sink(&hearer);
  ASSERT_TRUE(frontend_->subscribe_server_notices(frontend_t::notice_rosters_changed));
  ASSERT_TRUE(frontend_->unsubscribe_server_notices(frontend_t::notice_rosters_changed));
  service_packet_37_t other(0, std::vector<std::uint64_t>{});
  // The kind is overwritten after construction. This notice goes out ahead of the real one, so any
  // line or request it caused would show up first.
  other.kind = service_packet_37_t::kind_embedded;
  ASSERT_TRUE(service_->send(other));
  ASSERT_TRUE(service_->send(service_packet_37_t(0, std::vector<std::uint64_t>{3, 4})));
  ASSERT_TRUE(hearer.heard.wait_for(1));
  // Three packets are due: the subscription, its removal and one request for the books. The
  // request stands at index 2, so the notice sent before the sink was set has asked for nothing.
  ASSERT_TRUE(service_->end.wait_for(3));
  EXPECT_EQ(hearer.heard.lines(), std::vector<std::string>{"rosters changed 3 4"});
  auto* subscribe = received<service_packet_38_t>(0);
  auto* unsubscribe = received<service_packet_38_t>(1);
  ASSERT_TRUE(subscribe && unsubscribe);
  EXPECT_EQ(subscribe->value, 1u);
  // The two packets carry the same kind in `value`; 0 here means subscribe and 1 in the next check
  // means unsubscribe.
  EXPECT_EQ(subscribe->value64, 0u);
  EXPECT_EQ(unsubscribe->value64, 1u);
  auto* again = received<roster_items_packet_t>(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->req_type, req_get_rosters);
}

TEST_F(frontend_test, sessions_comments_wakeups_and_small_requests_send_their_packets) {
  // These calls must refuse: the first two because no open-session listener is set, the comments
  // because of a zero session or an empty text, and the wake-up because of its kind. None may send
  // a packet, which the comparison of the complete id list below confirms.
  EXPECT_FALSE(frontend_->request_open_sessions());
  EXPECT_FALSE(frontend_->select_open_session(5));
  EXPECT_FALSE(frontend_->save_session_comment(0, "c"));
  EXPECT_FALSE(frontend_->save_session_comment(7, ""));
  EXPECT_FALSE(frontend_->send_wakeup_kind(1));
  frontend_->add_open_session_listener(&hearer);
  EXPECT_TRUE(frontend_->request_open_sessions());
  // The number needs more than 32 bits, so the check further down would notice an id cut short on
  // its way.
  EXPECT_TRUE(frontend_->select_open_session(0x1122334455));
  EXPECT_TRUE(frontend_->save_session_comment(7, "note"));
  // This call sends kind 1 together with a value. The calls with kinds 2 and 3 use the same packet
  // class, which is why 0x19 appears three times in the list.
  EXPECT_TRUE(frontend_->send_wakeup_request(123456));
  EXPECT_TRUE(frontend_->send_wakeup_kind(2));
  EXPECT_TRUE(frontend_->send_wakeup_kind(3));
  frontend_->reconnect_relay();
  frontend_->on_config_reloaded(7);
  // Eight calls and eight packets: five return values from the refused calls must not be matched
  // by anything here.
  ASSERT_TRUE(service_->end.wait_for(8));
  EXPECT_EQ(service_->end.ids(),
            (std::vector<std::uint8_t>{0x31, 0x33, 0x23, 0x19, 0x19, 0x19, 0x16, 0x07}));
  EXPECT_TRUE(received<service_packet_31_t>(0)->data.size() == 0);
  EXPECT_EQ(received<service_packet_33_t>(1)->item, 0x1122334455u);
  auto* comment = received<service_packet_23_t>(2);
  EXPECT_EQ(comment->kind, 2u);
  EXPECT_EQ(comment->item, 7u);
  EXPECT_STREQ(comment->text.c_str(), "note");
  auto* wake = received<service_packet_19_t>(3);
  EXPECT_EQ(wake->kind, 1u);
  EXPECT_EQ(wake->value, 123456u);
  EXPECT_EQ(received<service_packet_19_t>(4)->kind, 2u);
  EXPECT_EQ(received<service_packet_19_t>(4)->value, 0u);
  EXPECT_EQ(received<service_packet_19_t>(5)->kind, 3u);
  EXPECT_EQ(received<service_packet_16_t>(6)->value, 0u);
  EXPECT_EQ(received<service_packet_07_t>(7)->value, 7u);

  // The answers reach the listener; one removed is not called.
  ASSERT_TRUE(service_->send(service_packet_32_t(0, 0, success)));
  ASSERT_TRUE(service_->send(service_packet_34_t(0, 0, failure)));
  ASSERT_TRUE(hearer.heard.wait_for(2));
  // The success prints its code 1 and an empty list; the failure prints its code 7. A failed
  // result still reaches an open-session listener, unlike a failed roster answer.
  EXPECT_EQ(hearer.heard.lines(), (std::vector<std::string>{"sessions 1 0", "session result 7"}));
  frontend_->remove_open_session_listener(&hearer);
  // Removing a listener that is no longer registered must do no harm.
  frontend_->remove_open_session_listener(&hearer);
  // With the last listener gone, the request refuses again as it did at the start.
  EXPECT_FALSE(frontend_->request_open_sessions());

  // The support queue's desktop session.
  EXPECT_TRUE(frontend_->connect_for_support("123", "req"));
  EXPECT_EQ(frontend_->heard.last(), "connect 123 125 1 req");
  // The support queue's session for a request carries its id.
  EXPECT_TRUE(frontend_->connect_for_request("123", "BcdFgh"));
  EXPECT_EQ(frontend_->heard.last(), "connect 123 125 0  request=BcdFgh");
}

TEST_F(frontend_test, discovery_keeps_hosts_by_client_id_and_follows_the_state) {
  discovery_hearer_t& hearer = discoverer;
  frontend_->set_discovery_listener(&hearer);
  // The feature is switched off before any state arrives, so that the first running state can be
  // shown to send no subscription.
  frontend_->provider()->set(config::config_location_user, frontend_t::key_discovery_feature,
                             "false");
  auto host = [](std::uint32_t client_id, const char* name) {
    discovery_host_t h;
    h.roster_item.client_id = client_id;
    h.comp_name = name;
    return h;
  };
  ASSERT_TRUE(service_->send(discovery_host_packet_t(host(30, "c"))));
  ASSERT_TRUE(service_->send(discovery_hosts_packet_t({host(20, "b"), host(30, "c2")})));
  ASSERT_TRUE(hearer.heard.wait_for(2));
  auto hosts = frontend_->discovery_hosts().snapshot();
  // Host 30 was announced twice, alone and in the list, but is kept once. The snapshot is ordered
  // by client id, which puts 20 first, and the later name "c2" has replaced "c".
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0]->client_id(), 20u);
  EXPECT_STREQ(hosts[1]->discovered_host.comp_name.c_str(), "c2");

  // A list that ends early is dropped whole.
  ASSERT_TRUE(service_->send(cut_hosts_packet_t()));
  // An unknown state clears nothing and still reaches the listener.
  ASSERT_TRUE(service_->send(discovery_state_packet_t(7)));
  // The third line must be the one for state 7. Had the cut list been passed on, its line would
  // have come in between, and the comparison at the end would fail.
  ASSERT_TRUE(hearer.heard.wait_for(3));
  EXPECT_EQ(frontend_->discovery_state(), 7u);
  EXPECT_EQ(frontend_->discovery_hosts().size(), 2u);
  // Running with the feature off: cleared, nothing asked.
  ASSERT_TRUE(service_->send(discovery_state_packet_t(0)));
  ASSERT_TRUE(hearer.heard.wait_for(4));
  // The frontend clears the hosts before it calls the listener, so once the state's line has been
  // heard the list is already empty and needs no further wait.
  EXPECT_EQ(frontend_->discovery_hosts().size(), 0u);
  // Stopped clears too; running with the feature on asks for the results.
  ASSERT_TRUE(service_->send(discovery_host_packet_t(host(5, "a"))));
  ASSERT_TRUE(service_->send(discovery_state_packet_t(1)));
  // Two more lines are due, one for host 5 and one for the stopped state. The host shows that the
  // list was filled again before it had to be cleared.
  ASSERT_TRUE(hearer.heard.wait_for(6));
  EXPECT_EQ(frontend_->discovery_hosts().size(), 0u);
  // Any boolean text the service takes switches it on here too.
  frontend_->provider()->set(config::config_location_user, frontend_t::key_discovery_feature, "t");
  ASSERT_TRUE(service_->send(discovery_state_packet_t(0)));
  ASSERT_TRUE(hearer.heard.wait_for(7));
  // Each settings change went out as 0x07; the running state asked once.
  ASSERT_TRUE(service_->end.wait_for(3));
  // The two settings changes account for the two 0x07, and the second running state for the one
  // 0x40. The first running state and the stopped state have sent nothing.
  EXPECT_EQ(service_->end.ids(), (std::vector<std::uint8_t>{0x07, 0x07, 0x40}));
  EXPECT_EQ(hearer.heard.lines(),
            (std::vector<std::string>{"host 30", "hosts 2", "state 7", "state 0", "host 5",
                                      "state 1", "state 0"}));
  // State 7 has no name of its own and is logged as unknown, although its number is stored and
  // passed on unchanged.
  EXPECT_NE(log_text().find("LAN discovery unknown"), std::string::npos);
}

TEST_F(frontend_test, usage_events_go_over_the_link_once_the_reporter_is_started) {
  // Reported before init has given the reporter a link, so this event must not turn up at the
  // service's end, not even later.
  frontend_->usage_reporter().report({1, 1}, "before", "");
  frontend_->usage_reporter().init(frontend_->ipc_endpoint(), "alice", frontend_->provider());
  ASSERT_TRUE(frontend_->usage_reporter().enabled());
  frontend_->usage_reporter().report({1, 1}, "opened", "");
  ASSERT_TRUE(service_->end.wait_for(1));
  bool seen = false;
  // The event is searched for by name, since other packets may arrive before it. Each round looks
  // through what has been received and then waits for one packet more, and the limit of five
  // rounds keeps the test from running on when the event never comes.
  for (int round = 0; round < 5 && !seen; ++round) {
    for (const auto& packet : service_->end.received()) {
      auto* usage = dynamic_cast<usage_event_packet_t*>(packet.get());
      // The recorded packets are of mixed classes, and a usage packet may be without an event, so
      // both are checked before the name is read.
      if (usage != nullptr && usage->event && std::string(usage->event->name.c_str()) == "opened") {
        seen = true;
      }
    }
    if (!seen) service_->end.wait_for(static_cast<int>(service_->end.received().size()) + 1);
  }
  EXPECT_TRUE(seen);
  for (const auto& packet : service_->end.received()) {
    auto* usage = dynamic_cast<usage_event_packet_t*>(packet.get());
    if (usage != nullptr && usage->event) {
      EXPECT_STRNE(usage->event->name.c_str(), "before");
    }
  }
}

TEST_F(frontend_test, the_remote_status_setting_and_the_link_end_reach_the_platform) {
  // Switching the remote status off is noted by the test frontend as "local roster", without any
  // packet from the service.
  frontend_->provider()->set(config::config_location_user,
                             service_client_t::key_remote_online_status, "0");
  ASSERT_TRUE(frontend_->heard.wait_for(1));
  EXPECT_EQ(frontend_->heard.last(), "local roster");
  // Only the service's end is closed here. The frontend has to notice this by itself and report
  // it.
  service_->close();
  ASSERT_TRUE(frontend_->heard.wait_for(2));
  EXPECT_EQ(frontend_->heard.last(), "link closed");
}

// The frontend opens the user's invitations at its start (the empty lists
// are written) and keeps them in user.conf until it shuts down.
TEST_F(frontend_test, the_user_s_invitations_are_kept_while_the_frontend_runs) {
  invitation_store_t* store = frontend_->invitations();
  ASSERT_NE(store, nullptr);
  base::string_t stored;
  ASSERT_TRUE(frontend_->provider()->get(invitation_store_t::created_key, stored));
  // "00" is the stored form of an empty list. It is present although nothing has been added, so
  // the frontend wrote it when it started.
  EXPECT_EQ(std::string(stored.c_str()), "00");
  // One hour ahead in microseconds. The product, 3,600,000,000, does not fit a signed 32-bit
  // integer, hence the unsigned long long factor.
  invitation_t invitation(5, {}, base::wall_clock_us() + 3600ull * 1000000);
  store->add_created(invitation);
  ASSERT_TRUE(frontend_->provider()->get(invitation_store_t::created_key, stored));
  EXPECT_NE(std::string(stored.c_str()), "00");
  frontend_->shut_down();
  // The store is gone after the shutdown, so the pointer taken at the start must not be used from
  // here on. TearDown calls shut_down a second time, which has to be harmless.
  EXPECT_EQ(frontend_->invitations(), nullptr);
}

// What the service reports goes into the store; a peer's answer changes
// only an invitation held for that peer, so a forged rejection (a token
// never issued, or another sender) leaves the store as it was.
TEST_F(frontend_test, invitation_reports_fill_the_store_and_forged_answers_are_dropped) {
  invitation_store_t* store = frontend_->invitations();
  ASSERT_NE(store, nullptr);
  const std::uint64_t later = base::wall_clock_us() + 3600ull * 1000000;
  const base::auto_blob_t ours = base::auto_blob_t::from_hex("0a0b0c0d");
  const base::auto_blob_t other = base::auto_blob_t::from_hex("01020304");
  // The store changes without a line that could be waited for, so it is polled, up to 500 times
  // with 10 ms between, about 5 seconds. The last call decides the result, so a change during the
  // final pause still counts.
  const auto wait_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  // Gives the store one invitation on each side: ours to 42 and one received from 77. The
  // different tokens let the forged answers mix a right sender with a wrong token and the other
  // way round.
  ASSERT_TRUE(service_->send(invitation_packet_t(invite_sent, invitation_t(42, ours, later))));
  ASSERT_TRUE(service_->send(invitation_packet_t(invite_received, invitation_t(77, other, later))));
  ASSERT_TRUE(
      wait_until([&] { return store->created().size() == 1 && store->received().size() == 1; }));

  // An answer counts only when both the sender and the token match a held invitation. The first
  // case has the right sender with the wrong token, the second the right token from another
  // sender, and the third the token received from 77 under the name of 78.
  struct case_t {
    const char* what;
    std::uint8_t event;
    std::uint32_t sender;
    const base::auto_blob_t* token;
  } const forged[] = {
      {"a token never issued", created_rejected, 42, &other},
      {"another sender", created_rejected, 43, &ours},
      {"a cancel of nothing received", received_canceled, 78, &other},
  };
  for (const case_t& c : forged) {
    SCOPED_TRACE(c.what);
    // The time is 0 in these answers and in the genuine ones below, as the match looks only at the
    // client id and the token.
    ASSERT_TRUE(service_->send(invitation_packet_t(c.event, invitation_t(c.sender, *c.token, 0))));
  }
  // A failure notice naming a peer that was never invited. It has to leave the store alone as
  // well.
  ASSERT_TRUE(service_->send(invitation_notice_packet_t(1, 4, invitation_t(43, ours, 0))));
  // Behind those, the genuine answers: once they took effect, the forged
  // ones (read first on the same link) had changed nothing.
  ASSERT_TRUE(service_->send(invitation_packet_t(received_canceled, invitation_t(77, other, 0))));
  ASSERT_TRUE(wait_until([&] { return store->received().empty(); }));
  // The forged rejections were sent before the cancel that has just taken effect, so they have
  // been handled by now. No further wait is needed to be sure that the invitation to 42 is still
  // there.
  ASSERT_EQ(store->created().size(), 1u);
  EXPECT_TRUE(store->created()[0].has_token(ours));
  // The right sender with the right token: this rejection does remove the invitation, which shows
  // that the forged ones failed for their contents and not for their kind.
  ASSERT_TRUE(service_->send(invitation_packet_t(created_rejected, invitation_t(42, ours, 0))));
  EXPECT_TRUE(wait_until([&] { return store->created().empty(); }));
}

TEST_F(frontend_test, address_menu_defaults) {
  EXPECT_EQ(frontend_->address_menu_default("a"), 0u);
  frontend_->provider()->set(config::config_location_user, frontend_t::key_address_menu_defaults,
                             "a:files;b:7;c:2;d:view");
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 0}};
  for (const auto& [address, action] : cases) {
    EXPECT_EQ(frontend_->address_menu_default(address), action) << address;
  }
  frontend_->set_address_menu_default("e", 2);
  EXPECT_EQ(frontend_->address_menu_default("e"), 2u);
  frontend_->set_address_menu_default("a", 1);
  // After 1 has been set for "a", the address reads as 0, the same as one without an entry; its
  // earlier "files" is no longer in effect.
  EXPECT_EQ(frontend_->address_menu_default("a"), 0u);
  base::string_t stored;
  ASSERT_TRUE(frontend_->provider()->get(frontend_t::key_address_menu_defaults, stored));
  EXPECT_EQ(std::string(stored.c_str()).find("e:2"), std::string(stored.c_str()).find("e:"));
}

// The account feature at start: the service is asked to refresh a stored
// token, or, with none stored, to hold no sign-in.
template <bool with_token>
class frontend_account_start_test : public frontend_test {
 protected:
  void prepare() override {
    // Without a token nothing is written, so the frontend starts with no stored account at all.
    if (!with_token) return;
    account::account_info_t info;
    info.state = 1;
    info.account_name = "ann@example.org";
    const std::uint8_t token[] = {7, 7, 7};
    info.token = base::auto_blob_t(token, 3);
    // A store made only for this write, on the same settings provider as the frontend. What it
    // saves is therefore what the frontend finds when the account feature starts.
    base::auto_acquire_t<account_info_store_t> store(
        new account_info_store_t(frontend_->provider(), nullptr));
    store->set_account_info(info);
  }
  void install(test::service_end_t& end, ipc_endpoint_t& link) override {
    // Only account requests are recorded, so whatever else the frontend sends disturbs neither
    // index 0 nor the count of one.
    end.record<account_request_packet_t>(link);
  }
  void expect_request(std::uint8_t kind, std::uint32_t token_size) {
    // Nothing before the start (the service takes client properties first).
    EXPECT_EQ(received<account_request_packet_t>(0), nullptr);
    // The account feature is started on the control thread, as connect_service is in SetUp.
    base::test::on_control_thread(frontend_->dispatcher(),
                                  [&] { frontend_->start_account_feature(); });
    ASSERT_TRUE(service_->end.wait_for(1));
    auto* request = received<account_request_packet_t>(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, kind);
    // This is the size of the token inside the request, not of the stored one. Both tests expect
    // 0.
    EXPECT_EQ(request->token.size(), token_size);
  }
};
using frontend_with_token_test = frontend_account_start_test<true>;
using frontend_without_token_test = frontend_account_start_test<false>;

TEST_F(frontend_with_token_test, the_start_asks_for_a_refresh_of_the_stored_token) {
  // Kind 12 is the refresh. The request itself carries no token, while the client holds the three
  // bytes that prepare() stored.
  expect_request(12, 0);
  EXPECT_EQ(frontend_->service_client().account_client()->get_account_token().size(), 3u);
}

TEST_F(frontend_without_token_test, the_start_without_a_token_asks_for_a_sign_out) {
  // Kind 4 is the sign-out, sent because no token is stored; the client's own token stays empty
  // too.
  expect_request(4, 0);
  EXPECT_EQ(frontend_->service_client().account_client()->get_account_token().size(), 0u);
}

}  // namespace
}  // namespace app
