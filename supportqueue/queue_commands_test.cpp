// The commands and permits of the support-queue actor against a scripted
// server on an injected clock.

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "supportqueue/queue_service.h"

namespace app {
namespace {

using request_t = session_queue_server_request_packet_t;
using reply_t = session_queue_server_reply_packet_t;
using update_t = session_queue_update_packet_t;
using answer_t = session_queue_reply_packet_t;

class recording_host_t : public i_support_queue_host_t {
 public:
  bool send_to_process(const ipc_process_info_t&, const tqnet::packet_ref_t& packet) override {
    if (auto* answer = dynamic_cast<answer_t*>(packet.get())) answers.push_back(*answer);
    return true;
  }
  void send_to_frontends(const tqnet::packet_ref_t& packet) override {
    updates.push_back(*static_cast<update_t*>(packet.get()));
  }
  bool serves_user(std::uint32_t) override { return true; }
  base::auto_blob_t account_token(std::uint32_t) override { return base::auto_blob_t(); }

  std::vector<answer_t> answers;
  std::vector<update_t> updates;
};

// What the scripted server got.
struct asked_t {
  std::uint32_t kind;
  std::string id;
  std::uint8_t reason;
  session_queue_fetch_t fetch;
};

session_request_t record(const char* id, std::uint64_t queue, std::int32_t status = 0) {
  session_request_t r;
  r.requestId = id;
  r.queueId = queue;
  r.status = status;
  return r;
}

// Replies by kind: a status and the body's writer.
struct scripted_server_t {
  struct answer_script_t {
    std::uint8_t status = 1;
    std::function<void(base::prot::wire_out_t&, const request_t&)> body;
  };
  std::map<std::uint32_t, std::vector<answer_script_t>>
      script;  // consumed front first; the last stays
  std::vector<asked_t> asked;
  // Answers as the relay link's wait does when a quit ends it.
  bool quits = false;

  base::auto_acquire_t<reply_t> operator()(const request_t& request) {
    asked.push_back({request.kind, request.request_text.c_str(), request.reason, request.fetch});
    answer_script_t answer;
    auto found = script.find(request.kind);
    if (found != script.end() && !found->second.empty()) {
      answer = found->second.front();
      if (found->second.size() > 1) found->second.erase(found->second.begin());
    }
    base::byte_buffer_t bytes;
    base::prot::data_writer_be_t writer(bytes);
    base::prot::wire_out_t out(writer);
    out.u8(std::uint8_t{0}).u32(std::uint32_t{1}).u8(std::uint8_t{1});
    out.u8(static_cast<std::uint8_t>(request.kind)).u8(answer.status);
    if (answer.body) answer.body(out, request);
    base::prot::data_reader_be_t reader(bytes);
    base::auto_acquire_t<reply_t> reply(new reply_t(reader));
    if (quits) reply->result = result_t::from_result_code(result_quit);
    return reply;
  }
};

constexpr char defaults[] =
    "tq.tqnet.id=500\ntq.features.session_queue=true\ntq.tqnet.accept_session_request_ids=\n";

class session_queue_commands_test : public ::testing::Test {
 protected:
  session_queue_commands_test() {
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
    provider.add_layer(config::config_location_service,
                       std::make_unique<config_test::memory_layer_t>());
    // A rejection's answer carries the side.
    server.script[request_t::reject].push_back(
        {1, [](auto& out, const request_t& r) { out.u8(r.reason); }});
    frontend.role = ipc_role_frontend;
    frontend.user_id = 1000;
    frontend.process.pid = 42;
  }

  // Runs `body` with an active service whose server is the script.
  void run(const std::function<void(session_queue_service_t&)>& body) {
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
      session_queue_service_t service(&provider, &host);
      service.set_server_for_test([this](const request_t& r) { return server(r); });
      service.set_clock_for_test([this] { return now; });
      service.on_frontend_connected(frontend);
      service.set_active(true);
      body(service);
      service.stop();
    });
  }

  // Sends the command and waits (bounded) for its answer.
  answer_t command(session_queue_service_t& service, session_queue_packet_t packet) {
    packet.sequence = ++sequence;
    const std::size_t before = host.answers.size();
    service.on_command(
        base::auto_acquire_t<session_queue_packet_t>(new session_queue_packet_t(packet)), frontend);
    for (int i = 0; i < 500 && host.answers.size() == before; ++i) fiber::sleep(2);
    EXPECT_EQ(host.answers.size(), before + 1);
    return host.answers.empty() ? answer_t(0, 0) : host.answers.back();
  }

  static session_queue_packet_t with_id(std::uint8_t type, const char* id) {
    session_queue_packet_t packet(type);
    packet.request_text = id;
    return packet;
  }

  // Runs `body` once "b" and then "a" are accepted and permitted.
  void run_with_two_permits(const std::function<void(session_queue_service_t&)>& body) {
    accepts("b");
    accepts("a");
    permits(1, 60);
    run([&](session_queue_service_t& service) {
      for (const char* id : {"b", "a"}) EXPECT_EQ(command(service, with_id(1, id)).result, 1u);
      for (const char* id : {"b", "a"}) EXPECT_EQ(command(service, with_id(2, id)).result, 1u);
      body(service);
    });
  }

  std::string setting() {
    base::string_t text;
    provider.get("tq.tqnet.accept_session_request_ids", text);
    return text.c_str();
  }

  void accepts(const char* id, std::int32_t status = 0) {
    const session_request_t r = record(id, 5, status);
    server.script[request_t::accept].push_back(
        {1, [r](auto& out, const request_t&) { out.rec(r); }});
  }
  void permits(std::uint8_t status, std::uint32_t interval = 0) {
    server.script[request_t::permit].push_back(
        {status, [interval](auto& out, const request_t&) { out.u32(interval); }});
  }

  config::config_provider_t provider;
  recording_host_t host;
  scripted_server_t server;
  ipc_process_info_t frontend;
  std::uint64_t now = 1'000'000'000;
  std::uint32_t sequence = 0;
};

// The renewal time a test sets replaces the one the server's interval
// gives, and the timer renews when it runs out on the real clock.
TEST_F(session_queue_commands_test, a_set_renewal_time_renews_at_its_expiry) {
  accepts("r");
  permits(1, 300);
  run([&](session_queue_service_t& service) {
    service.set_renewal_ms(200);
    ASSERT_EQ(command(service, with_id(1, "r")).result, 1u);
    ASSERT_EQ(command(service, with_id(2, "r")).result, 1u);
    EXPECT_EQ(service.keepalive_deadlines().at("r"), now + 200);
    const auto permits_asked = [&] {
      return std::count_if(server.asked.begin(), server.asked.end(),
                           [](const asked_t& a) { return a.kind == request_t::permit; });
    };
    EXPECT_EQ(permits_asked(), 1);
    // The injected clock stands still; the timer's 200 ms are real.
    for (int i = 0; i < 1500 && permits_asked() < 2; ++i) fiber::sleep(2);
    EXPECT_EQ(permits_asked(), 2);
    EXPECT_EQ(service.keepalive_deadlines().at("r"), now + 200);
    EXPECT_EQ(setting(), "r");
  });
}

TEST_F(session_queue_commands_test, permit_deadlines_follow_the_interval) {
  const struct {
    std::uint32_t interval;
    std::uint64_t ahead;
  } rows[] = {{30, 45000}, {300, 285000}, {3600, 585000}};
  for (const auto& row : rows) {
    accepts("r");
    permits(1, row.interval);
  }
  run([&](session_queue_service_t& service) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.interval);
      EXPECT_EQ(command(service, with_id(1, "r")).result, 1u);
      // A permit already renewing sends nothing more.
      const answer_t permit = command(service, with_id(2, "r"));
      EXPECT_EQ(permit.result, 1u);
      EXPECT_EQ(std::string(permit.request.requestId.c_str()), "r");
      ASSERT_EQ(service.keepalive_deadlines().count("r"), 1u);
      EXPECT_EQ(service.keepalive_deadlines().at("r"), now + row.ahead);
      const std::size_t asked = server.asked.size();
      EXPECT_EQ(command(service, with_id(2, "r")).result, 1u);
      EXPECT_EQ(server.asked.size(), asked);
      EXPECT_EQ(setting(), "r");
      // Rejected from the requester's side: off the lists, the setting empty.
      session_queue_packet_t reject = with_id(4, "r");
      reject.reason = 2;
      const answer_t rejected = command(service, reject);
      EXPECT_EQ(rejected.result, 1u);
      EXPECT_EQ(rejected.reason, 2);
      EXPECT_EQ(setting(), "");
      EXPECT_EQ(service.keepalive_deadlines().count("r"), 0u);
      EXPECT_EQ(host.updates.back().kind, update_t::taken_removed);
    }
  });
}

TEST_F(session_queue_commands_test, a_not_ready_permit_accepts_and_asks_again) {
  accepts("a", 3);
  permits(8);
  permits(1, 120);
  run([&](session_queue_service_t& service) {
    const answer_t permit = command(service, with_id(2, "a"));
    EXPECT_EQ(permit.result, 1u);
    std::vector<std::uint32_t> kinds;
    for (const asked_t& asked : server.asked) kinds.push_back(asked.kind);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{7, 6, 7}));
    // Status 3 becomes 4 with the permit, and the frontends hear of it.
    EXPECT_EQ(permit.request.status, 4);
    EXPECT_EQ(host.updates.back().kind, update_t::requests_changed);
    EXPECT_EQ(service.keepalive_deadlines().at("a"), now + 105000);
  });
}

TEST_F(session_queue_commands_test, failed_permits_and_outgoing_rejections_change_nothing) {
  accepts("a");
  accepts("b");
  permits(1, 60);
  permits(9);
  run([&](session_queue_service_t& service) {
    EXPECT_EQ(command(service, with_id(1, "a")).result, 1u);
    EXPECT_EQ(command(service, with_id(1, "b")).result, 1u);
    EXPECT_EQ(command(service, with_id(2, "a")).result, 1u);
    // The second permit fails: b has no deadline and stays out of the setting.
    EXPECT_EQ(command(service, with_id(2, "b")).result, 9u);
    EXPECT_EQ(setting(), "a");
    EXPECT_EQ(service.keepalive_deadlines().count("b"), 0u);
    // Side 1 (the supporter's end) never touches the requester's lists.
    session_queue_packet_t outgoing = with_id(4, "a");
    outgoing.reason = 1;
    EXPECT_EQ(command(service, outgoing).result, 1u);
    EXPECT_EQ(setting(), "a");
  });
}

TEST_F(session_queue_commands_test, two_permits_in_the_setting_and_the_last_frontend_rejects_both) {
  run_with_two_permits([&](session_queue_service_t& service) {
    EXPECT_EQ(setting(), "b,a");
    const std::size_t asked = server.asked.size();
    service.on_frontend_disconnected(frontend.process.pid);
    for (int i = 0; i < 500 && setting() != ""; ++i) fiber::sleep(2);
    EXPECT_EQ(setting(), "");
    ASSERT_EQ(server.asked.size(), asked + 2);
    EXPECT_EQ(server.asked[asked].kind, 9u);
    EXPECT_EQ(server.asked[asked].id, "b");
    EXPECT_EQ(server.asked[asked].reason, 2);
    EXPECT_EQ(server.asked[asked + 1].id, "a");
  });
}

// The quit of a stopping service can end a server request's wait instead of
// the actor's own receive: the actor sends nothing more and ends, so the
// service's join of it returns.
TEST_F(session_queue_commands_test, a_quit_taken_by_a_server_request_ends_the_actor) {
  run_with_two_permits([&](session_queue_service_t& service) {
    const std::size_t asked = server.asked.size();
    server.quits = true;
    service.on_frontend_disconnected(frontend.process.pid);
    fiber::fiber_t* actor = service.actor();
    ASSERT_NE(actor, nullptr);
    for (int i = 0; i < 500 && actor->state() != fiber::fiber_t::state_finished; ++i)
      fiber::sleep(2);
    EXPECT_EQ(actor->state(), fiber::fiber_t::state_finished);
    EXPECT_EQ(server.asked.size(), asked + 1);
  });
}

TEST_F(session_queue_commands_test, get_requests_flags_and_the_filter) {
  std::vector<session_request_t> listed;
  for (int i = 0; i < 10; ++i) {
    // Three closed ones that the view leaves out.
    listed.push_back(record(std::to_string(i).c_str(), 5, i < 3 ? 1 : 0));
  }
  server.script[request_t::get_requests].push_back({1, [listed](auto& out, const request_t&) {
                                                      out.list32(listed);
                                                      out.u32(std::uint32_t{40});
                                                    }});
  run([&](session_queue_service_t& service) {
    session_queue_packet_t fetch(15);
    fetch.first_value = 10;
    fetch.second_value = 20;
    fetch.ids = {5, 5, 6};
    fetch.third_value = 0x3f & ~0x08u;  // no closed requests
    fetch.filter = 2;
    const answer_t answer = command(service, fetch);
    EXPECT_EQ(answer.result, 1u);
    EXPECT_EQ(answer.totalCount, 40u);
    EXPECT_EQ(answer.returnedCount, 7u);
    EXPECT_EQ(answer.requests.size(), 7u);
    EXPECT_EQ(answer.firstNumber, 10u);
    EXPECT_EQ(answer.secondNumber, 20u);
    const session_queue_fetch_t& sent = server.asked.back().fetch;
    EXPECT_EQ(sent.viewFlags, 0x37u);
    EXPECT_EQ(sent.selection, 2);
    EXPECT_TRUE(sent.marker);
    EXPECT_EQ(sent.filterCid1, 500u);
    // No supporter queue is registered here: none is asked for.
    EXPECT_TRUE(sent.queueIds.empty());
    // Mode 3: only scheduled ones, selection 1.
    fetch.third_value = 0x3f;
    fetch.filter = 3;
    command(service, fetch);
    EXPECT_EQ(server.asked.back().fetch.viewFlags, 0x23u);
    EXPECT_EQ(server.asked.back().fetch.selection, 1);
  });
}

TEST_F(session_queue_commands_test, commands_pass_their_fields_on) {
  server.script[request_t::send_email].push_back(
      {1, [](auto& out, const request_t&) { out.str(base::string_t("mail@x")); }});
  server.script[request_t::create_request].push_back(
      {1, [](auto& out, const request_t&) { out.rec(record("new", 5)); }});
  server.script[request_t::remove].push_back({6, nullptr});
  run([&](session_queue_service_t& service) {
    const answer_t email = command(service, with_id(13, "r"));
    EXPECT_EQ(std::string(email.secondText.c_str()), "mail@x");
    EXPECT_EQ(std::string(email.text.c_str()), "r");
    const answer_t created = command(service, session_queue_packet_t(6));
    EXPECT_EQ(std::string(created.request.requestId.c_str()), "new");
    EXPECT_EQ(host.updates.back().kind, update_t::requests_changed);
    // A failed delete keeps the record.
    EXPECT_EQ(command(service, with_id(16, "new")).result, 6u);
    session_queue_packet_t support(5);
    support.request.destinationCid = 9;
    support.request.queueId = 77;
    command(service, support);
    EXPECT_EQ(server.asked.back().kind, 4u);
    session_queue_packet_t extend = with_id(9, "r");
    extend.value32 = 30;
    command(service, extend);
    EXPECT_EQ(server.asked.back().kind, 12u);
    // Above 16: no answer.
    const std::size_t answers = host.answers.size();
    service.on_command(base::auto_acquire_t<session_queue_packet_t>(new session_queue_packet_t(17)),
                       frontend);
    fiber::sleep(20);
    EXPECT_EQ(host.answers.size(), answers);
  });
}

TEST_F(session_queue_commands_test, the_timer_renews_the_earliest_deadline_first_in_text_order) {
  for (const char* id : {"c", "b", "z"}) accepts(id);
  permits(1, 60);
  run([&](session_queue_service_t& service) {
    for (const char* id : {"c", "b", "z"}) {
      EXPECT_EQ(command(service, with_id(1, id)).result, 1u);
      EXPECT_EQ(command(service, with_id(2, id)).result, 1u);
    }
    // Equal deadlines, all passed; the server's removal of z re-arms the timer.
    now += 100000;
    const std::size_t asked = server.asked.size();
    base::byte_buffer_t bytes;
    base::prot::data_writer_be_t writer(bytes);
    base::prot::wire_out_t out(writer);
    out.u8(std::uint8_t{0}).u8(std::uint8_t{5}).u32(std::uint32_t{1}).str(base::string_t("z"));
    base::prot::data_reader_be_t reader(bytes);
    fiber::post(service.actor(), fiber::msg_ref_t(new session_queue_upd_msg_t(
                                     base::auto_acquire_t<session_queue_server_update_packet_t>(
                                         new session_queue_server_update_packet_t(reader)))));
    for (int i = 0; i < 1500 && server.asked.size() < asked + 2; ++i) fiber::sleep(2);
    ASSERT_EQ(server.asked.size(), asked + 2);
    EXPECT_EQ(server.asked[asked].kind, 7u);
    EXPECT_EQ(server.asked[asked].id, "b");
    EXPECT_EQ(server.asked[asked + 1].id, "c");
    EXPECT_EQ(service.keepalive_deadlines().count("z"), 0u);
    EXPECT_EQ(service.keepalive_deadlines().at("b"), now + 45000);
    // z stays permitted until it is rejected.
    EXPECT_EQ(setting(), "c,b,z");
  });
}

}  // namespace
}  // namespace app
