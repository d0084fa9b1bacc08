// The support queue of the real executable at the loopback test relay's
// support-queue server: the queues its custom build names registered when
// the relay comes up (and again after it was away), the state a frontend's
// init asks for, the server's notifications mirrored to the user's
// frontends, a stalled or wrong server answered with status 0, and commands
// of other roles left unanswered.

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/session_queue_packet.h"
#include "protocol/service/session_queue_updates.h"
#include "service/core/client_process_test_util.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "service/core/support_queue_service_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "service/handler/message_handler_test_util.h"
#include "supportqueue/file_name_request.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::custom_block;
using test::permitted_setting;
using test::service_link_t;
using test::service_process_t;
using test::setting_becomes;
using update_t = session_queue_update_packet_t;
using reply_t = session_queue_reply_packet_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

class support_queue_process_test : public test::support_queue_service_test_t {
 protected:
  // Runs `program` as a frontend of a service whose queue knows no
  // request: it asks to accept "BcdFgh" and shows the refusal, whose
  // line begins with `refusal`.
  void expect_accept_asked(const std::string& program, const std::string& refusal);

  static void open_frontend(service_link_t& link) {
    link.keep_other_messages();
    link.take<update_t>();
    link.take<reply_t>();
    ASSERT_TRUE(test::say_hello(link));
  }

  // The next update of `kind` (others before it are passed over).
  static base::auto_acquire_t<update_t> next_update(service_link_t& link, std::uint32_t kind,
                                                    std::uint32_t ms = 8000) {
    for (int i = 0; i < 50; ++i) {
      auto update = link.next<update_t>(ms);
      if (!update || update->kind == kind) return update;
    }
    return base::auto_acquire_t<update_t>();
  }

  static session_queue_packet_t with_id(std::uint8_t type, const std::string& id) {
    session_queue_packet_t packet(type);
    packet.sequence = type;
    packet.request_text = id.c_str();
    return packet;
  }

  static void send(service_link_t& link, session_queue_packet_t command) {
    ASSERT_TRUE(result_is_success(link.writer().send(command)));
  }

  // A frontend's init, then a request it files for this machine; the
  // server's answer to the filing (null: an answer missed).
  static base::auto_acquire_t<reply_t> init_and_file(service_link_t& frontend) {
    session_queue_packet_t init(0);
    init.flag = true;
    send(frontend, init);
    if (!frontend.next<reply_t>(8000)) return base::auto_acquire_t<reply_t>();
    session_queue_packet_t support(5);
    support.sequence = 1;
    support.request.text = "the printer";
    support.request.destinationCid = 1;
    send(frontend, support);
    return frontend.next<reply_t>(8000);
  }
};

::testing::reply_script_t script(::testing::reply_script_t::kind_t kind) {
  ::testing::reply_script_t script;
  script.kind = kind;
  return script;
}

::testing::sq_queue_t queue(std::uint64_t id, const char* name) {
  ::testing::sq_queue_t q;
  q.id = id;
  q.name = name;
  return q;
}

TEST_F(support_queue_process_test, follows_the_relay_and_mirrors_the_server) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.change_support_queue([](::testing::support_queue_server_t& server) {
    for (const auto& q :
         {queue(12, "first"), queue(34, "second"), queue(56, "third"), queue(7, "users")})
      server.add_queue(q);
    server.set_state_text("open for support");
    return std::vector<::testing::sq_push_t>();
  });
  std::uint32_t machine = 0;
  std::unique_ptr<service_process_t> service =
      start_at(relay,
               "tq.session_queue.init=1\ntq.session_queue.register_queues=12;34,,56\n"
               "tq.session_queue.register_user_queue=7\n",
               machine);

  // Relay up: state queried, then the supporter queues in their order, then the user queue.
  ASSERT_TRUE(wait_kinds(relay, 3)) << service->log();
  const std::vector<::testing::sq_request_log_t> first = relay.support_queue_requests();
  EXPECT_EQ(first[0].kind, 1);
  EXPECT_EQ(first[1].kind, 2);
  EXPECT_EQ(first[1].refs,
            (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{12, 1}, {34, 1}, {56, 1}}));
  EXPECT_EQ(first[2].kind, 2);
  EXPECT_EQ(first[2].refs, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{7, 2}}));

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);

    // Init with the query flag: the state, then the whole picture.
    session_queue_packet_t init(0);
    init.sequence = 41;
    init.flag = true;
    send(frontend, init);
    auto answer = frontend.next<reply_t>(8000);
    ASSERT_TRUE(answer) << service->log();
    EXPECT_EQ(answer->sequence, 41u);
    EXPECT_EQ(answer->result, 1u);
    EXPECT_EQ(std::string(answer->stateText.c_str()), "open for support");
    auto ready = next_update(frontend, update_t::ready);
    ASSERT_TRUE(ready);
    auto names = next_update(frontend, update_t::names_changed);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->names.size(), 4u);
    auto queues = next_update(frontend, update_t::queues_added);
    ASSERT_TRUE(queues);
    std::vector<std::pair<std::uint64_t, std::uint8_t>> refs;
    for (const auto& ref : queues->refs) refs.push_back({ref.queueId, ref.role});
    EXPECT_EQ(refs, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{
                        {12, 1}, {34, 1}, {56, 1}, {7, 2}}));

    // Each notification of the server changes the picture and reaches the frontend.
    ::testing::sq_record_t record;
    record.id = "req-1";
    record.queue = 12;
    record.text = "printer";
    relay.change_support_queue(
        [&](::testing::support_queue_server_t& server) { return server.put_request(record); });
    auto changed = next_update(frontend, update_t::requests_changed);
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->requests.size(), 1u);
    EXPECT_EQ(std::string(changed->requests[0].text.c_str()), "printer");
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      ::testing::sq_queue_t extra = queue(99, "extra");
      extra.members[machine] = 1;
      return server.add_queue(extra);
    });
    auto extra_name = next_update(frontend, update_t::names_changed);
    ASSERT_TRUE(extra_name);
    ASSERT_EQ(extra_name->names.size(), 1u);
    EXPECT_EQ(std::string(extra_name->names[0].name.c_str()), "extra");
    auto extra_queue = next_update(frontend, update_t::queues_added);
    ASSERT_TRUE(extra_queue);
    ASSERT_EQ(extra_queue->refs.size(), 1u);
    EXPECT_EQ(extra_queue->refs[0].queueId, 99u);
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      return server.rename_queue(12, "renamed");
    });
    auto renamed = next_update(frontend, update_t::names_changed);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(std::string(renamed->names[0].name.c_str()), "renamed");
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      return server.remove_membership(34, machine);
    });
    auto left = next_update(frontend, update_t::queues_removed);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->refs.size(), 1u);
    EXPECT_EQ(left->refs[0].queueId, 34u);
    relay.change_support_queue(
        [&](::testing::support_queue_server_t& server) { return server.drop_queue(99); });
    auto dropped = next_update(frontend, update_t::queues_dropped);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->queueIds, (std::vector<std::uint64_t>{99}));
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      return std::vector<::testing::sq_push_t>{{machine, server.taken_notice("req-1")}};
    });
    relay.change_support_queue(
        [&](::testing::support_queue_server_t& server) { return server.remove_request("req-1"); });
    auto removed = next_update(frontend, update_t::requests_removed);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->ids.size(), 1u);

    // The taken request shows in the next picture only (no update of its own).
    session_queue_packet_t again(0);
    send(frontend, again);
    ASSERT_TRUE(next_update(frontend, update_t::ready));
    auto taken = next_update(frontend, update_t::taken_added);
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->ids.size(), 1u);
    EXPECT_EQ(std::string(taken->ids[0].c_str()), "req-1");
    // An init without the flag gets no answer.
    EXPECT_FALSE(frontend.next<reply_t>(300));

    // A register command whose server stalls gets status 0 after the
    // time-out; the command behind it is served afterwards.
    relay.script_request(0x4B, script(::testing::reply_script_t::stall));
    session_queue_packet_t registration(12);
    registration.sequence = 7;
    registration.value64 = 55;
    registration.value8 = 1;
    send(frontend, registration);
    session_queue_packet_t behind(12);
    behind.sequence = 8;
    behind.value64 = 56;
    behind.value8 = 1;
    send(frontend, behind);
    auto stalled = frontend.next<reply_t>(15000);
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->sequence, 7u);
    EXPECT_EQ(stalled->result, 0u);
    auto next = frontend.next<reply_t>(15000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sequence, 8u);
    EXPECT_EQ(next->result, 0u);
    // A reply of another type is status 0 too; a status the server gives passes on unchanged.
    relay.script_request(0x4B, script(::testing::reply_script_t::wrong_type));
    registration.sequence = 9;
    send(frontend, registration);
    auto wrong = frontend.next<reply_t>(8000);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->result, 0u);
    relay.clear_script(0x4B);
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      server.force_status(2, 12);
      return std::vector<::testing::sq_push_t>();
    });
    registration.sequence = 10;
    send(frontend, registration);
    auto twelve = frontend.next<reply_t>(8000);
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->result, 12u);
    EXPECT_TRUE(service->log_shows("(unknown)")) << service->log();
    // Relay away and back (a frontend keeps the reconnection quick): the
    // same actor announces itself and runs init again.
    const std::size_t before = kinds(relay).size();
    relay.set_down(true);
    EXPECT_TRUE(service->log_shows("Relay connection down")) << service->log();
    relay.set_down(false);
    EXPECT_TRUE(next_update(frontend, update_t::ready, 30000)) << service->log();
    EXPECT_TRUE(wait_kinds(relay, before + 1)) << service->log();
    if (kinds(relay).size() > before) {
      EXPECT_EQ(kinds(relay)[before], 1);
    }
    for (int i = 0; i < 500 && count_of(service->log(), "Support queue starting") < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count_of(service->log(), "Support queue starting"), 2u) << service->log();
    EXPECT_EQ(count_of(service->log(), "Support-queue actor runs"), 1u) << service->log();
    frontend.socket().close();
    ns.unregister_self();
  });

  // A backend's command is logged and not answered. The relay's threads run
  // here: the backend is a program of its own.
  test::client_process_t backend(root_, prefix_, std::nullopt, {"quiet-backend"});
  ASSERT_TRUE(backend.started());
  EXPECT_TRUE(backend.result(60000)) << service->log();
  EXPECT_TRUE(service->log_shows("from a backend process")) << service->log();

  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

TEST_F(support_queue_process_test,
       commands_reach_the_server_and_a_permit_ends_with_the_last_frontend) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.change_support_queue([](::testing::support_queue_server_t& server) {
    server.add_queue(queue(12, "supporters"));
    server.add_queue(queue(7, "users"));
    return std::vector<::testing::sq_push_t>();
  });
  std::uint32_t machine = 0;
  std::unique_ptr<service_process_t> service =
      start_at(relay,
               "tq.session_queue.init=1\ntq.session_queue.register_queues=12\n"
               "tq.session_queue.register_user_queue=7\n",
               machine);
  ASSERT_TRUE(wait_kinds(relay, 3)) << service->log();

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    // The requester files a request: the server puts it in the user queue.
    auto filed = init_and_file(frontend);
    ASSERT_TRUE(filed) << service->log();
    EXPECT_EQ(filed->result, 1u);
    const std::string id = filed->request.requestId.c_str();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(filed->request.queueId, 7u);
    EXPECT_EQ(filed->request.destinationCid, machine);

    // Accepted and permitted here: the setting names it.
    send(frontend, with_id(1, id));
    auto accepted = frontend.next<reply_t>(8000);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->result, 1u);
    auto taken = next_update(frontend, update_t::taken_added);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->ids.size(), 1u);
    send(frontend, with_id(2, id));
    auto permitted = frontend.next<reply_t>(8000);
    ASSERT_TRUE(permitted);
    EXPECT_EQ(permitted->result, 1u);
    EXPECT_TRUE(setting_becomes(root_, id)) << permitted_setting(root_);

    // A supporter's side: fetch, connect, delete.
    ::testing::sq_record_t other;
    other.id = "s1";
    other.queue = 12;
    relay.change_support_queue(
        [&](::testing::support_queue_server_t& server) { return server.put_request(other); });
    ASSERT_TRUE(next_update(frontend, update_t::requests_changed));
    session_queue_packet_t fetch(15);
    fetch.first_value = 50;
    fetch.ids = {12, 7};
    fetch.third_value = 0x3d;
    fetch.filter = 2;
    send(frontend, fetch);
    auto fetched = frontend.next<reply_t>(8000);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->result, 1u);
    EXPECT_EQ(fetched->totalCount, 1u);
    ASSERT_EQ(fetched->requests.size(), 1u);
    EXPECT_EQ(std::string(fetched->requests[0].requestId.c_str()), "s1");
    send(frontend, with_id(3, "s1"));
    auto connected = frontend.next<reply_t>(8000);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->result, 1u);
    EXPECT_EQ(connected->request.connectedCid, machine);
    // Not a supporter of the user queue: refused with the server's status.
    send(frontend, with_id(3, id));
    auto refused = frontend.next<reply_t>(8000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, 5u);
    send(frontend, with_id(16, "s1"));
    auto deleted = frontend.next<reply_t>(8000);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->result, 1u);
    auto gone = next_update(frontend, update_t::requests_removed);
    ASSERT_TRUE(gone);
    send(frontend, with_id(1, "no such request"));
    auto unknown = frontend.next<reply_t>(8000);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->result, 6u);
    frontend.socket().close();
    ns.unregister_self();
  });
  // The last frontend gone: the requester's request is rejected, the permit ends.
  EXPECT_TRUE(setting_becomes(root_, "")) << service->log();
  bool rejected = false;
  for (const ::testing::sq_request_log_t& entry : relay.support_queue_requests())
    if (entry.kind == 9) rejected = true;
  EXPECT_TRUE(rejected);
  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

// A permit lets in unasked only the supporter the server's record names as
// connected; another client that knows the id goes the interactive way.
TEST_F(support_queue_process_test, a_permit_admits_only_its_supporter_without_asking) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.change_support_queue([](::testing::support_queue_server_t& server) {
    server.add_queue(queue(7, "users"));
    return std::vector<::testing::sq_push_t>();
  });
  const std::string relay_settings =
      relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  std::unique_ptr<service_process_t> service =
      start_service(relay_settings + "tq.security.allow_support_session=true\n",
                    "tq.session_queue.init=1\ntq.session_queue.register_user_queue=7\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  std::uint32_t machine = 0;
  for (const auto& client : relay.clients())
    if (client.online) machine = client.id;
  ASSERT_NE(machine, 0u);
  ASSERT_TRUE(wait_kinds(relay, 2)) << service->log();

  tqnet::test::run_test([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    auto filed = init_and_file(frontend);
    ASSERT_TRUE(filed) << service->log();
    ASSERT_EQ(filed->result, 1u);
    const std::string id = filed->request.requestId.c_str();
    send(frontend, with_id(1, id));
    auto accepted = frontend.next<reply_t>(8000);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->result, 1u);
    send(frontend, with_id(2, id));
    auto permitted = frontend.next<reply_t>(8000);
    ASSERT_TRUE(permitted);
    ASSERT_EQ(permitted->result, 1u);
    ASSERT_TRUE(setting_becomes(root_, id)) << permitted_setting(root_);

    tqnet::test::socket_client_t supporter(relay_settings);
    tqnet::test::socket_client_t stranger(relay_settings);
    ASSERT_TRUE(
        tqnet::test::poll_until([&] { return supporter.registered() && stranger.registered(); }));
    // The server records the supporter as the one connected.
    relay.change_support_queue([&](::testing::support_queue_server_t& server) {
      ::testing::sq_record_t record = *server.request(id);
      record.connected = supporter.id();
      return server.put_request(record);
    });
    ASSERT_TRUE(next_update(frontend, update_t::requests_changed)) << service->log();

    const session_request_packet_t request =
        test::session_request(session_request_packet_t::request_support, id.c_str());
    const std::string unasked = "Support request " + id + " is permitted for ";
    // Waits on the fiber, so the links' events keep coming.
    const auto log_shows = [&](const std::string& text) {
      for (int i = 0; i < 1000; ++i) {
        if (service->log().find(text) != std::string::npos) return true;
        if (!fiber::sleep(20)) return false;
      }
      return false;
    };
    {
      test::requester_link_t link(stranger, machine);
      link.buffer->push_packet(request, 0, 0);
      link.buffer->drain();
      ASSERT_TRUE(log_shows("offered methods")) << service->log();
    }
    EXPECT_EQ(service->log().find(unasked), std::string::npos) << service->log();
    {
      test::requester_link_t link(supporter, machine);
      link.buffer->push_packet(request, 0, 0);
      link.buffer->drain();
      EXPECT_TRUE(log_shows(unasked + std::to_string(supporter.id()))) << service->log();
    }
    EXPECT_EQ(service->log().find(unasked + std::to_string(stranger.id())), std::string::npos);
    // The last frontend gone, the permit ends: the supporter is refused.
    frontend.socket().close();
    ns.unregister_self();
    ASSERT_TRUE(setting_becomes(root_, "")) << service->log();
    test::requester_link_t again(supporter, machine);
    EXPECT_EQ(again.ask(request), std::int64_t{desk_rt_logon_disabled}) << service->log();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

// The settings of the check code that the tests' custom build names.
name_check_settings_t test_name_check() {
  name_check_settings_t settings;
  settings.text = "twenty-one characters";
  settings.plus = 'q';
  settings.slash = 'z';
  return settings;
}

// A link to the executable under a name that carries a request id starts
// the support-queue mode, whose frontend sends the accept command once the
// service's queue is ready, when the custom build names the check code's
// settings; without them the name is a name.
TEST_F(support_queue_process_test, a_program_name_with_a_request_id_asks_to_accept_it) {
  const std::string name =
      "korvane-a" + name_check_code("BcdFgh", test_name_check()) + "BcdFgh (1)";
  const std::filesystem::path link = root_ / name;
  std::filesystem::create_symlink(KORVANE_EXECUTABLE, link);
  for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  const std::vector<std::string> env{"KORVANE_ROOT=" + root_.string(),
                                     "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())};
  const test::run_result_t plain = test::run_command({link.string(), "--version"}, env);
  EXPECT_EQ(plain.code(), 0) << plain.err;
  expect_accept_asked(link.string(),
                      "message Support request: The support request could not be "
                      "accepted.  The support request was not found.");
}

// A downloaded copy marked with a request id on the executable itself (no
// id in its name) asks to accept it the same way.
TEST_F(support_queue_process_test, a_copy_marked_with_a_request_id_asks_to_accept_it) {
  const std::filesystem::path copy = root_ / "korvane";
  std::filesystem::copy_file(KORVANE_EXECUTABLE, copy);
  const std::string mark = "sqp_-a" + name_check_code("BcdFgh", test_name_check()) + "BcdFgh";
  if (::setxattr(copy.c_str(), "user.com.apple.application-instance", mark.data(), mark.size(),
                 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << strerrorname_np(errno);
  for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  // The copy has no translations beside it: the refusal shows its keys.
  expect_accept_asked(copy.string(),
                      "message tq.session_queue.error.request_heading: "
                      "tq.session_queue.error.accept_failed");
}

void support_queue_process_test::expect_accept_asked(const std::string& program,
                                                     const std::string& refusal) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.change_support_queue([](::testing::support_queue_server_t& server) {
    server.add_queue(queue(7, "users"));
    return std::vector<::testing::sq_push_t>();
  });
  const std::string names =
      "tq.session_queue.name_check.text=twenty-one characters\n"
      "tq.session_queue.name_check.plus=q\ntq.session_queue.name_check.slash=z\n";
  std::uint32_t machine = 0;
  std::unique_ptr<service_process_t> service = start_at(
      relay, names + "tq.session_queue.init=1\ntq.session_queue.register_user_queue=7\n", machine);
  ASSERT_TRUE(wait_kinds(relay, 2)) << service->log();
  test::prepare_process_root(root_);
  test::process_console_t console(root_ / "named.out");
  test::role_process_t named(root_.string(), prefix_.c_str(), {}, console.input(),
                             {"KORVANE_CUSTOM_BUILD=" + (root_ / "custom.block").string()},
                             console.output(), program);
  // The server knows no such request: the accept comes back refused, shown.
  EXPECT_NE(console.line_starting("sq reply accept BcdFgh result=6"), "")
      << console.text() << service->log();
  const auto accepts = [&] {
    for (const ::testing::sq_request_log_t& entry : relay.support_queue_requests())
      if (entry.kind == 6 && entry.request_id == "BcdFgh" && entry.client == machine) return true;
    return false;
  };
  EXPECT_TRUE(accepts());
  EXPECT_NE(console.line_starting(refusal), "") << console.text();
  const std::string log = named.log();
  EXPECT_NE(log.find("Argument 2: accept"), std::string::npos) << log;
  EXPECT_NE(log.find("Argument 3: BcdFgh"), std::string::npos) << log;
  // Accepting admits nobody by itself: nothing is permitted.
  EXPECT_EQ(permitted_setting(root_), "");
  named.signal(SIGTERM);
  EXPECT_EQ(named.wait_exit(20000), 0) << console.text();
  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

// A custom-build value that does not convert leaves the support queue off,
// and the service runs on.
TEST_F(support_queue_process_test, a_custom_build_value_that_does_not_convert_leaves_it_off) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::uint32_t machine = 0;
  std::unique_ptr<service_process_t> service =
      start_at(relay, "tq.session_queue.init=maybe\n", machine);
  EXPECT_TRUE(service->log_shows("The support queue stays off")) << service->log();
  EXPECT_TRUE(kinds(relay).empty());
  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

}  // namespace
}  // namespace app
