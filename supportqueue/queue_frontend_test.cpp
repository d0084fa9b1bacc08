/*
 * The tests drive one session queue model from both sides. Calls on it come out as packets, which
 * a sender callback collects in a vector, and update and reply packets fed into it come out as
 * mirrored requests, queue lists and listener calls. A test host supplies settings and the
 * account, and records the messages shown and the sessions opened. The fixture wires host, model,
 * listener and sender together, while the plain tests build their own host and model. The last two
 * tests cover the text console: first its line parser, then a run on top of the fixture's model.
 */
#include "supportqueue/queue_frontend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "supportqueue/queue_console.h"
#include "supportqueue/queue_test_util.h"

namespace app {
namespace {

using update_t = session_queue_update_packet_t;
using reply_t = session_queue_reply_packet_t;

using host_t = session_queue_test_host_t;

// Notes every call, and looks into the model from inside them, as the
// windows do (the data lock must be free by then).
class listener_t : public i_session_queue_listener_t {
 public:
  explicit listener_t(session_queue_frontend_t& model) : model(model) {}
  void on_update() override { heard.push_back("update"); }
  void on_requests_added(const std::vector<base::string_t>& ids) override {
    std::string line = "added";
    // An id the model cannot find at this moment gets a "?" behind it. An expected "added a b"
    // therefore also proves that both requests were stored before the listener was told.
    for (const auto& id : ids)
      line += " " + std::string(id.c_str()) + (model.find_request(id) ? "" : "?");
    heard.push_back(line);
  }
  // Ids are noted as they come, with no lookup, so an id the model never held shows up here too.
  void on_requests_removed(const std::vector<base::string_t>& ids) override {
    std::string line = "removed";
    for (const auto& id : ids) line += " " + std::string(id.c_str());
    heard.push_back(line);
  }
  void on_ready() override { heard.push_back("ready"); }
  session_queue_frontend_t& model;
  std::vector<std::string> heard;
};

// Keeps just the sequence numbers, which is enough to tell which command was answered and how
// often.
class target_t : public i_session_queue_reply_handler_t {
 public:
  void on_reply(const reply_t& reply) override { got.push_back(reply.sequence); }
  std::vector<std::uint32_t> got;
};

// With source left at 0 the request belongs to its queue alone. The C string ends at its first
// NUL, so an id holding one has to be built by hand.
session_request_t record(const char* id, std::uint64_t queue, std::uint64_t source = 0) {
  session_request_t r;
  r.requestId = id;
  r.queueId = queue;
  r.sourceCid = source;
  r.status = 0;
  return r;
}

// Each test gets a fresh model that has not been started. What a test finds in sent or in the
// listener's list is thus its own doing, and the first command it sends carries sequence 2.
class session_queue_frontend_test : public ::testing::Test {
 protected:
  session_queue_frontend_test() : model(host), listener(model) {
    // Returning true tells the model that the packet went out. The copy in sent lets a test look
    // at the fields after the call is over.
    model.attach_sender([this](const session_queue_packet_t& packet) {
      sent.push_back(packet);
      return true;
    });
    model.add_listener(&listener);
  }
  void update(update_t packet) { model.handle_update(packet); }
  // Pairs are a queue id and a role: {7, 1} ends up among the supporter queues and {8, 2} among
  // the user queues.
  update_t with_refs(std::uint32_t kind, std::vector<std::pair<std::uint64_t, std::uint8_t>> refs) {
    update_t packet(kind);
    for (const auto& [id, role] : refs) {
      session_queue_ref_t ref;
      ref.queueId = id;
      ref.role = role;
      packet.refs.push_back(ref);
    }
    return packet;
  }
  update_t with_ids(std::uint32_t kind, std::vector<const char*> ids) {
    update_t packet(kind);
    for (const char* id : ids) packet.ids.push_back(id);
    return packet;
  }

  // Members are built in the order they are declared. The model takes the host and the listener
  // takes the model, so this order must stay.
  host_t host;
  session_queue_frontend_t model;
  listener_t listener;
  std::vector<session_queue_packet_t> sent;
};

// The rows run in order against one model, and the expected sequence goes up only for rows that
// send. Adding, moving or dropping a sending row shifts the numbers of those after it.
TEST_F(session_queue_frontend_test, each_operation_sends_its_command_from_sequence_two) {
  // Only queue 7 is made known. Request "other" lies in queue 9, which is why closing it sends
  // nothing.
  update(with_refs(update_t::queues_added, {{7, 1}}));
  update_t records(update_t::requests_changed);
  // "own" has no queue but carries source 500, the same number create_request puts into its
  // packet, and reopening it is sent. "cased" differs from "q" only by the case reference set
  // below, and that alone stops its deletion.
  records.requests = {record("q", 7), record("own", 0, 500), record("other", 9),
                      record("cased", 7)};
  records.requests.back().caseIdRef = "C-1";
  update(records);
  target_t target;
  session_queue_filter_t filter = session_queue_filter_t::parse("aoc,S");
  filter.add_queues({7, 8});
  struct row_t {
    std::function<std::uint32_t()> call;
    // The value 0xff is a marker of this table and never compared with a packet.
    std::uint8_t command;  // 0xff: nothing sent
    std::function<void(const session_queue_packet_t&)> check;
  };
  // Sending a command does not alter the mirrored request: "q" is closed early on, yet the later
  // extend, email and delete calls still find it. The mirror follows update packets instead.
  const row_t rows[] = {
      {[&] { return model.accept("a1", &target); }, 1,
       [](const auto& p) { EXPECT_EQ(std::string(p.request_text.c_str()), "a1"); }},
      {[&] { return model.permit("a1", &target); }, 2, nullptr},
      {[&] { return model.connect_request("c1", &target); }, 3, nullptr},
      {[&] { return model.reject("a1", 2, &target); }, 4,
       [](const auto& p) { EXPECT_EQ(p.reason, 2); }},
      {[&] { return model.request_support("help", "", &target); }, 5,
       [](const auto& p) {
         // The empty address given in the call leaves the email empty and the flag off.
         EXPECT_EQ(std::string(p.request.text.c_str()), "help");
         EXPECT_TRUE(p.request.userEmail.empty());
         EXPECT_FALSE(p.flag);
         EXPECT_EQ(p.request.status, 255);
       }},
      {[&] { return model.create_request("Ann", "a@x", true, 0, true, "t", 1000, &target); }, 6,
       [](const auto& p) {
         // Neither the locale nor the source id is an argument of the call, so the model has to
         // fill them in itself.
         EXPECT_EQ(std::string(p.request.userLocale.c_str()), "de");
         EXPECT_EQ(p.request.sourceCid, 500u);
         EXPECT_EQ(p.value32, 1000u);
         EXPECT_TRUE(p.flag);
       }},
      {[&] { return model.close("q", "", &target); }, 7, nullptr},
      {[&] { return model.close("other", "", &target); }, 0xff, nullptr},
      {[&] { return model.reopen("own", "", &target); }, 8, nullptr},
      {[&] { return model.extend("q", 0, &target); }, 9, nullptr},
      {[&] { return model.extend("unknown", 0, &target); }, 0xff, nullptr},
      {[&] { return model.report_session_started("q", 77, &target); }, 10,
       [](const auto& p) { EXPECT_EQ(p.value64, 77u); }},
      {[&] { return model.report_abuse("q", "", &target); }, 11, nullptr},
      {[&] { return model.send_email("q", &target); }, 13, nullptr},
      {[&] { return model.get_requests(30, 0, filter, &target); }, 15,
       [](const auto& p) {
         EXPECT_EQ(p.first_value, 30u);
         // The three letters add up as separate bits, 1 + 4 + 8 = 13, and the part after the comma
         // travels in the filter field.
         EXPECT_EQ(p.third_value, 13u);  // a, o, c
         EXPECT_EQ(p.filter, 3);
         EXPECT_EQ(p.ids, (std::vector<std::uint64_t>{7, 8}));
       }},
      {[&] { return model.delete_request("q", &target); }, 16, nullptr},
      {[&] { return model.delete_request("cased", &target); }, 0xff, nullptr},
  };
  // A refused call returns 0 and uses up no number, so the row after it continues without a gap.
  std::uint32_t expected = 2;
  for (const row_t& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.command));
    const std::size_t before = sent.size();
    const std::uint32_t sequence = row.call();
    if (row.command == 0xff) {
      EXPECT_EQ(sequence, 0u);
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    EXPECT_EQ(sequence, expected++);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().command, row.command);
    EXPECT_EQ(sent.back().sequence, sequence);
    if (row.check) row.check(sent.back());
  }
  // Each reply reaches its target once; a cancelled target hears nothing.
  model.handle_reply(reply_t(1, 2));
  // The reply is matched by its sequence, 2, and the first delivery used up the entry. The repeat
  // finds no target.
  model.handle_reply(reply_t(1, 2));
  EXPECT_EQ(target.got, (std::vector<std::uint32_t>{2}));
  // The target still has commands waiting here, among them sequence 3. Dropping them keeps a late
  // reply from calling a handler that may be gone.
  model.cancel_replies(&target);
  model.handle_reply(reply_t(2, 3));
  EXPECT_EQ(target.got, (std::vector<std::uint32_t>{2}));
}

TEST_F(session_queue_frontend_test, a_signed_in_account_names_the_request_of_its_login) {
  host.signed_in = true;
  host.account.account_name = "ann@example.org";
  host.account.first_name = " Ann ";
  host.account.surname = "Lee ";
  model.request_support("help", "ann@example.org", nullptr);
  ASSERT_EQ(sent.size(), 1u);
  // The parts " Ann " and "Lee " are joined with a space and trimmed only at the outer ends, so
  // the two spaces in the middle remain.
  EXPECT_EQ(std::string(sent[0].request.username.c_str()), "Ann  Lee");
  EXPECT_EQ(std::string(sent[0].request.userEmail.c_str()), "ann@example.org");
  EXPECT_TRUE(sent[0].flag);
  // The address is not the account's own name, so the account's real name is not put on a request
  // made for somebody else.
  model.request_support("help", "bob@example.org", nullptr);
  EXPECT_TRUE(sent[1].request.username.empty());
}

TEST_F(session_queue_frontend_test, every_update_kind_is_mirrored_and_heard) {
  // The pair {7, 1} comes twice and is kept once. Role 3 lands in neither of the two lists.
  update(with_refs(update_t::queues_added, {{7, 1}, {8, 2}, {9, 3}, {7, 1}}));
  EXPECT_EQ(model.supporter_queues(), (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(model.user_queues(), (std::vector<std::uint64_t>{8}));
  update(with_refs(update_t::queues_added, {{7, 1}}));  // nothing new: not heard
  update_t names(update_t::names_changed);
  names.names = {{7, "first"}, {8, "second"}};
  update(names);
  EXPECT_EQ(model.queue_names().at(7), base::string_t("first"));
  update_t records(update_t::requests_changed);
  // Both records named "a" are in one packet. The later one wins, and the listener hears "a" once.
  records.requests = {record("a", 7), record("b", 8), record("a", 9)};
  update(records);
  EXPECT_EQ(model.find_request("a")->queueId, 9u);  // the newer copy
  // Taken before the removal below, to show that the entry handed out stays readable after the
  // model has let go of it.
  const auto held = model.find_request("b");
  update(with_ids(update_t::taken_added, {"a", "b", "a"}));
  EXPECT_EQ(model.accepted_ids(), (std::vector<base::string_t>{"a", "b"}));
  update(with_ids(update_t::taken_removed, {"a"}));
  // Removing "b" also takes it off the accepted list, though no taken_removed came for it. "zz"
  // was never held and is still passed on to the listeners.
  update(with_ids(update_t::requests_removed, {"b", "zz"}));
  EXPECT_FALSE(model.find_request("b"));
  EXPECT_EQ(held->queueId, 8u);  // a window's copy outlives the entry
  EXPECT_TRUE(model.accepted_ids().empty());
  update(with_refs(update_t::queues_removed, {{8, 2}}));
  update_t dropped(update_t::queues_dropped);
  // Queue 99 is unknown and 8 has already been removed; neither disturbs the rest of the packet.
  // The names of 7 and 8 are gone afterwards.
  dropped.queueIds = {7, 8, 99};
  update(dropped);
  EXPECT_TRUE(model.supporter_queues().empty());
  EXPECT_TRUE(model.queue_names().empty());
  update(with_ids(update_t::taken_added, {"a"}));
  update(update_t(update_t::reset));
  EXPECT_TRUE(model.request_ids().empty());
  EXPECT_TRUE(model.accepted_ids().empty());
  // A kind the model does not know changes nothing and is not heard.
  update(update_t(42));
  // For request packets "update" comes before the line with the ids. The repeated queues_added and
  // the unknown kind leave no entry at all.
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"update", "update", "update", "added a b",
                                                      "update", "update", "update", "removed b zz",
                                                      "update", "update", "update", "update"}));
}

// An id with a NUL byte orders like the id before it: taken as given, it
// would stand in another request's place. Such ids are left out.
TEST_F(session_queue_frontend_test, an_id_holding_a_nul_byte_takes_no_other_requests_place) {
  update_t records(update_t::requests_changed);
  records.requests = {record("a", 7)};
  session_request_t odd = record("a", 9);
  // The length 3 is given outright, since a plain C string would stop at the NUL and yield just
  // "a". Queue 9 tells the odd record from the real one in queue 7.
  odd.requestId =
      base::string_t(base::string_t::utf8, reinterpret_cast<const std::uint8_t*>("a\0b"), 3);
  records.requests.push_back(odd);
  update(records);
  ASSERT_EQ(model.request_ids().size(), 1u);
  EXPECT_EQ(model.find_request("a")->queueId, 7u);
  // Removal must skip the id as well, or it would take out "a". The same goes for taken_added,
  // which would mark "a" as accepted.
  update_t gone(update_t::requests_removed);
  gone.ids = {odd.requestId};
  update(gone);
  update_t taken(update_t::taken_added);
  taken.ids = {odd.requestId};
  update(taken);
  EXPECT_TRUE(model.find_request("a"));
  EXPECT_TRUE(model.accepted_ids().empty());
  // A list reply is a second way for records to enter the model, so it has to apply the same rule.
  reply_t listed(15, 2);
  listed.result = sq_success;
  listed.requests = {odd};
  model.handle_reply(listed);
  EXPECT_EQ(model.find_request("a")->queueId, 7u);
}

TEST_F(session_queue_frontend_test, ready_once_but_a_refused_command_runs_at_each_ready) {
  target_t target;
  model.set_command_reply_target(&target);
  session_queue_cmd_t command;
  command.type = session_queue_cmd_t::accept_request;
  command.request_id = "BcdFgh";
  model.set_command(command);
  // The switch is turned off before the first ready, so the stored command is tried and refused
  // instead of sent.
  host.set(config::config_location_overrides, "tq.features.accept", "false");
  model.start(true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0);
  EXPECT_TRUE(sent[0].flag);
  // Started, not ready: the first ready sends the init again.
  update(update_t(update_t::ready));
  update(update_t(update_t::ready));
  // Two packets after two readies: the init from start and its repeat at the first ready. The
  // second ready sends none.
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"ready"}));
  const std::string refused = "<tq.global.error>|<tq.session_queue.error.no_incoming>|10";
  // One message for each ready, because the refused command stays stored and is tried again.
  EXPECT_EQ(host.messages, (std::vector<std::string>{refused, refused}));
  EXPECT_EQ(model.command().type, session_queue_cmd_t::accept_request);
  // Allowed again: the next ready runs it, once.
  host.set(config::config_location_overrides, "tq.features.accept", "true");
  update(update_t(update_t::ready));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].command, 1);
  EXPECT_EQ(std::string(sent[2].request_text.c_str()), "BcdFgh");
  EXPECT_EQ(model.command().type, session_queue_cmd_t::none);
  update(update_t(update_t::ready));
  EXPECT_EQ(sent.size(), 3u);
  // A later start only tells the listeners.
  model.start(true);
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(listener.heard.back(), "ready");
}

TEST_F(session_queue_frontend_test, a_switch_that_reads_no_boolean_refuses_its_command) {
  // Connect allowed only where present and true.
  host.set(config::config_location_overrides, "tq.features.connect", "maybe");
  target_t target;
  model.set_command_reply_target(&target);
  session_queue_cmd_t command;
  command.type = session_queue_cmd_t::connect_request;
  command.request_id = "r";
  model.set_command(command);
  // The model was never started, so this ready does not repeat an init either, and sent can be
  // expected to stay empty.
  update(update_t(update_t::ready));
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("no_outgoing"), std::string::npos);
}

TEST_F(session_queue_frontend_test, replies_fill_the_lists_the_state_and_the_sessions) {
  // An empty list that succeeded is still announced, as "added" without ids, but brings no
  // "update" since nothing changed.
  reply_t listed(15, 9);
  listed.result = sq_success;
  model.handle_reply(listed);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"added"}));
  listed.requests = {record("x", 7), record("y", 7)};
  model.handle_reply(listed);
  EXPECT_EQ(listener.heard.back(), "update");
  EXPECT_EQ(listener.heard[1], "added x y");
  // The records of a failed reply are ignored even though they are filled in.
  reply_t failed(15, 10);
  failed.result = sq_busy;
  failed.requests = {record("z", 7)};
  model.handle_reply(failed);
  EXPECT_FALSE(model.find_request("z"));

  reply_t init(0, 2);
  init.result = sq_success;
  init.stateText = "open";
  model.handle_reply(init);
  model.handle_reply(init);
  EXPECT_EQ(model.state_text(), base::string_t("open"));
  // One "update" is from the filled list and one from the first init. The second init brings the
  // same text and is not heard.
  EXPECT_EQ(std::count(listener.heard.begin(), listener.heard.end(), "update"), 2);

  // The model's own connect answers: a session, the request's state, or an error.
  reply_t connected(3, 4);
  connected.result = sq_success;
  connected.request = record("x", 7);
  connected.request.destinationCid = 123456;
  // Handed straight to the model's own reply handler, not through handle_reply, so no command with
  // a matching sequence has to be sent first.
  model.on_reply(connected);
  EXPECT_EQ(host.sessions, (std::vector<std::string>{"123456 x"}));
  struct hook_t : i_session_queue_ui_hook_t {
    void request_support(const base::string_t&, const base::string_t&) override {}
    void show_request_state(const base::string_t& text, std::uint32_t code, std::uint32_t,
                            std::uint32_t) override {
      shown.push_back(std::string(text.c_str()) + " " + std::to_string(code));
    }
    std::vector<std::string> shown;
  } hook;
  model.set_ui_hook(&hook);
  reply_t waiting(3, 5);
  // This result goes to the hook with the request id and a code, and not into a message box; the
  // empty message list is checked further down.
  waiting.result = sq_not_ready;
  waiting.text = "x";
  model.on_reply(waiting);
  EXPECT_EQ(hook.shown, (std::vector<std::string>{"x 8"}));
  reply_t nowhere(3, 6);
  nowhere.result = sq_success;
  model.on_reply(nowhere);  // success without a destination: nothing shown
  EXPECT_TRUE(host.messages.empty());
  nowhere.result = sq_error;
  model.on_reply(nowhere);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "<tq.session_queue.error.request_heading>|<tq.session_queue.error.accept_failed>"
            "\n\n<tq.session_queue.error.general_error>|10");
  // The hook is a local of this test while the model belongs to the fixture and lives longer, so
  // the pointer must be taken out before the test ends.
  model.set_ui_hook(nullptr);

  // The sessions it opened report their start and end; others send nothing.
  sent.clear();
  // The request must lie in a queue the model knows, or its close would send nothing.
  update(with_refs(update_t::queues_added, {{7, 1}}));
  update_t records(update_t::requests_changed);
  records.requests = {record("x", 7)};
  update(records);
  model.on_session_started(55, 123456);
  model.on_session_started(55, 999);
  // No session to 999 was opened by the model, so neither its start nor its end sends a packet.
  model.on_session_ended(999, true);
  model.on_session_ended(123456, true);
  // The start gives one packet, command 10 with session 55. The end gives two, a close (7) and
  // then a reject (4) with reason 1.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, 10);
  EXPECT_EQ(sent[0].value64, 55u);
  EXPECT_EQ(sent[1].command, 7);
  EXPECT_EQ(sent[2].command, 4);
  EXPECT_EQ(sent[2].reason, 1);
}

// A hook taken out is never called after the withdraw returns: the
// withdraw waits for a call into it that is under way on another thread.
TEST(session_queue_frontend, a_withdrawn_hook_is_done_with_when_the_withdraw_returns) {
  // The host is declared first because the model is built on it and has to be destroyed before it.
  host_t host;
  session_queue_frontend_t model(host);
  struct hook_t : i_session_queue_ui_hook_t {
    void request_support(const base::string_t&, const base::string_t&) override {}
    void show_request_state(const base::string_t&, std::uint32_t, std::uint32_t,
                            std::uint32_t) override {
      entered = true;
      // Holds the call open until the test releases it. The limit of 2000 rounds ends the call
      // even if the release never comes.
      for (int i = 0; i < 2000 && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Set as the last step of the call, so seeing it true after the withdraw proves that the
      // call had finished.
      left = true;
    }
    // Atomic because the threads of this test set and read these flags without a lock.
    std::atomic<bool> entered{false}, release{false}, left{false};
  } hook;
  ASSERT_TRUE(model.offer_ui_hook(&hook));
  hook_t other;
  // An offer does not replace a hook that is already in; the first one stays until it is
  // withdrawn.
  EXPECT_FALSE(model.offer_ui_hook(&other));
  model.withdraw_ui_hook(&other);  // not the one in: nothing waits

  reply_t waiting(3, 5);
  waiting.result = sq_not_ready;
  waiting.text = "x";
  std::thread link([&] { model.on_reply(waiting); });
  // The withdraw must not start before the call is inside the hook, or there would be nothing for
  // it to wait for.
  for (int i = 0; i < 5000 && !hook.entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(hook.entered);
  std::atomic<bool> withdrawn{false};
  std::thread ui([&] {
    model.withdraw_ui_hook(&hook);
    withdrawn = true;
    EXPECT_TRUE(hook.left);
  });
  hook.release = true;
  ui.join();
  link.join();
  EXPECT_TRUE(withdrawn);
  // Out: the next answer reaches no hook, and another may come in.
  hook.entered = false;
  // The same answer as before, now on this thread. The release flag is still set, so a wrong call
  // into the hook would return at once and show up in entered.
  model.on_reply(waiting);
  EXPECT_FALSE(hook.entered);
  EXPECT_TRUE(model.offer_ui_hook(&other));
  model.set_ui_hook(nullptr);
}

// Operation numbers here are not the packet commands: 7 gives the permit text, while a permit is
// sent as command 2. The shown text is the operation's line, a blank line and the result's line.
// Busy stands alone without an operation line, and a result with no text of its own, such as 42,
// falls back to the general error.
TEST(session_queue_frontend, error_texts_follow_operation_and_result) {
  host_t host;
  session_queue_frontend_t model(host);
  const struct {
    std::uint32_t operation, result;
    const char* text;  // null: nothing shown
  } rows[] = {
      {4, 1, nullptr},
      {2, 9, "<tq.session_queue.error.busy>"},
      {9, 42, "<tq.session_queue.error.reject_failed>\n\n<tq.session_queue.error.general_error>"},
      {20, 0,
       "<tq.session_queue.error.get_requests_failed>\n\n<tq.session_queue.error.general_error>"},
      {17, 10,
       "<tq.session_queue.error.send_email_failed>\n\n<tq.session_queue.error.email_invalid>"},
      {21, 11, "<tq.session_queue.error.update_failed>\n\n<tq.session_queue.error.limit>"},
      {7, 4, "<tq.session_queue.error.permit_failed>\n\n<tq.session_queue.error.not_authorized>"},
  };
  for (const auto& row : rows) {
    // Cleared for each row so that the checks see only the message of this one.
    host.messages.clear();
    model.show_error(row.operation, row.result);
    if (row.text == nullptr) {
      EXPECT_TRUE(host.messages.empty());
      continue;
    }
    ASSERT_EQ(host.messages.size(), 1u) << row.operation;
    EXPECT_EQ(host.messages[0],
              std::string("<tq.session_queue.error.request_heading>|") + row.text + "|10");
  }
}

TEST(session_queue_frontend, switches_and_buttons_read_their_own_locations) {
  host_t host;
  // Set at the user location, the button's switch has no effect. It counts from the custom
  // overrides, and there too a text that is no boolean leaves the button off.
  host.set(config::config_location_user, "tq.session_queue.help_button", "true");
  EXPECT_FALSE(session_queue_frontend_t(host).show_help_button());
  host.set(config::config_location_custom_overrides, "tq.session_queue.help_button", "true");
  EXPECT_TRUE(session_queue_frontend_t(host).show_help_button());
  host.set(config::config_location_custom_overrides, "tq.session_queue.help_button", "maybe");
  EXPECT_FALSE(session_queue_frontend_t(host).show_help_button());
  // One model serves all rows, so show_terms has to read the setting anew at each call. Here the
  // user location is the one that counts.
  session_queue_frontend_t model(host);
  const struct {
    const char* text;
    bool shown;
  } rows[] = {{"1", true},  {"0", false}, {"#1f", true}, {"#0", false},
              {"#", false}, {"x", false}, {"", false},   {"99999999999999999999", true}};
  for (const auto& row : rows) {
    host.set(config::config_location_user, "tq.session_queue.show_tos", row.text);
    EXPECT_EQ(model.show_terms(), row.shown) << row.text;
  }
  EXPECT_FALSE(model.show_privacy());
}

TEST(session_queue_frontend, with_the_feature_off_nothing_is_sent_or_heard) {
  host_t host;
  host.set(config::config_location_overrides, "tq.features.session_queue", "false");
  session_queue_frontend_t model(host);
  std::vector<session_queue_packet_t> sent;
  model.attach_sender([&](const session_queue_packet_t& p) {
    sent.push_back(p);
    return true;
  });
  listener_t listener(model);
  model.add_listener(&listener);
  model.start(true);
  // Sequence 0 is the same answer a refused command gets, so callers need no separate case for the
  // feature being off.
  EXPECT_EQ(model.accept("a", nullptr), 0u);
  update_t records(update_t::requests_changed);
  records.requests = {record("a", 7)};
  // The update is dropped whole: it is neither stored nor passed on to the listener.
  model.handle_update(records);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(listener.heard.empty());
  EXPECT_FALSE(model.find_request("a"));
}

// A line is ours when its first word is exactly "sq", so "square 1" and "chat sq" are left to
// others without an error. For rows that yield no command the kind and argument columns are
// fillers and are not compared.
TEST(session_queue_console, lines_and_their_commands) {
  const struct {
    const char* line;
    bool command;  // a support-queue line at all
    const char* error;
    session_queue_line_t::kind_t kind;
    const char* argument;
  } rows[] = {
      {"sq request my printer", true, "", session_queue_line_t::request, "my printer"},
      {"sq accept BcdFgh", true, "", session_queue_line_t::accept, "BcdFgh"},
      {"sq permit BcdFgh", true, "", session_queue_line_t::permit, "BcdFgh"},
      {"sq reject BcdFgh", true, "", session_queue_line_t::reject, "BcdFgh"},
      {"sq connect BcdFgh", true, "", session_queue_line_t::connect, "BcdFgh"},
      {"sq list", true, "", session_queue_line_t::list, ""},
      {"sq list all", true, "sq list takes no argument", session_queue_line_t::list, ""},
      {"sq permit", true, "sq permit needs an argument", session_queue_line_t::list, ""},
      {"sq", true, "unknown support-queue command: ", session_queue_line_t::list, ""},
      {"sq dance", true, "unknown support-queue command: dance", session_queue_line_t::list, ""},
      {"square 1", false, "", session_queue_line_t::list, ""},
      {"chat sq", false, "", session_queue_line_t::list, ""},
  };
  for (const auto& row : rows) {
    // A new string for each row, since an error left over from the row before would make an
    // unrelated line look like a faulty one of ours.
    std::string error;
    const auto command = parse_session_queue_line(row.line, error);
    EXPECT_EQ(error, row.error) << row.line;
    // An empty result with an error means a bad support-queue line; an empty result without one
    // means the line is not for this parser.
    EXPECT_EQ(command.has_value() || !error.empty(), row.command) << row.line;
    if (!command) continue;
    EXPECT_EQ(command->kind, row.kind) << row.line;
    EXPECT_EQ(command->argument, row.argument) << row.line;
  }
}

TEST_F(session_queue_frontend_test, the_console_asks_before_it_permits) {
  std::vector<std::string> lines;
  session_queue_console_t console(model, [&](const std::string& line) { lines.push_back(line); });
  console.start();
  ASSERT_EQ(sent.size(), 1u);  // the init
  std::string error;
  // Only a request accepted here can be permitted.
  EXPECT_FALSE(console.run({session_queue_line_t::permit, "r1"}, error));
  EXPECT_EQ(error, "request r1 is not accepted here");
  EXPECT_TRUE(console.run({session_queue_line_t::accept, "r1"}, error));
  // The init has already used a sequence number, so the reply takes its number from the packet
  // just sent. Otherwise it would not find its way back to the console.
  reply_t accepted(1, sent.back().sequence);
  accepted.result = sq_success;
  accepted.text = "r1";
  model.handle_reply(accepted);
  // Puts r1 on the model's accepted list. After this and the reply, the permit refused above goes
  // through and is sent as command 2.
  update(with_ids(update_t::taken_added, {"r1"}));
  EXPECT_TRUE(console.run({session_queue_line_t::permit, "r1"}, error));
  EXPECT_EQ(sent.back().command, 2);
  // A successful accept prints the reply and then asks, but sends no permit by itself. That takes
  // a separate permit line from the user.
  EXPECT_EQ(lines, (std::vector<std::string>{"sq reply accept r1 result=1", "sq ask permit r1",
                                             "sq accepted [r1]"}));
}

}  // namespace
}  // namespace app
