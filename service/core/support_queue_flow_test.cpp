// A support request from one machine to another through the loopback test
// relay, with the real executables on both: A's frontend, in the
// support-queue mode, files the request; B's frontend, a supporter of the
// queue, hears of it; A accepts and, as the user's answer, permits it; B
// connects and A's service lets B in without asking, while a third client
// that knows the id is asked; B's session is reported to the server once it
// runs; the permit is renewed while A's frontend runs and ends with it; and
// when B's session ends, B gives the request up from the supporter's side,
// once: B's frontend leaving later rejects nothing more.

#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/core/network_connection_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class support_queue_flow_test : public test::relay_pair_test_t {
 protected:
  // The kinds of the server requests of `client` so far.
  std::vector<std::pair<std::uint8_t, std::string>> asked_by(std::uint32_t client) const {
    std::vector<std::pair<std::uint8_t, std::string>> out;
    for (const ::testing::sq_request_log_t& entry : relay_->support_queue_requests())
      if (entry.client == client) out.push_back({entry.kind, entry.request_id});
    return out;
  }
  std::size_t count_asked(std::uint32_t client, std::uint8_t kind, const std::string& id) const {
    const auto all = asked_by(client);
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), std::make_pair(kind, id)));
  }
  // The server requests of `client` of `kind` for `id`, as logged.
  std::vector<::testing::sq_request_log_t> entries(std::uint32_t client, std::uint8_t kind,
                                                   const std::string& id) const {
    std::vector<::testing::sq_request_log_t> out;
    for (const ::testing::sq_request_log_t& entry : relay_->support_queue_requests())
      if (entry.client == client && entry.kind == kind && entry.request_id == id)
        out.push_back(entry);
    return out;
  }
  bool wait_asked(std::uint32_t client, std::uint8_t kind, const std::string& id, std::size_t count,
                  int ms = 20000) const {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (count_asked(client, kind, id) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static std::string word_after(const std::string& line, const std::string& start) {
    if (line.rfind(start, 0) != 0) return "";
    const std::string rest = line.substr(start.size());
    return rest.substr(0, rest.find(' '));
  }
};

TEST_F(support_queue_flow_test, a_permit_lets_in_only_the_supporter_while_the_requester_stays) {
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  relay_->change_support_queue([](::testing::support_queue_server_t& server) {
    ::testing::sq_queue_t queue;
    queue.id = 7;
    queue.name = "printers";
    server.add_queue(queue);
    return std::vector<::testing::sq_push_t>();
  });

  // A, the requester: a user of queue 7; its permits are renewed every 400 ms.
  std::filesystem::create_directories(root_ / "peer");
  std::ofstream(root_ / "peer/a.block")
      << test::custom_block("tq.session_queue.init=1\ntq.session_queue.register_user_queue=7\n");
  peer_ = start_peer(
      *relay_, "--local-service", "tq.security.allow_support_session=true\n",
      {"KORVANE_CUSTOM_BUILD=" + (root_ / "peer/a.block").string(), "KORVANE_SQ_RENEWAL_MS=400"});
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  ASSERT_TRUE(wait_asked(peer_id_, 2, "", 1)) << peer_->log();

  // B, the supporter of queue 7.
  for (const char* dir : {"etc/korvane", "var/log"})
    std::filesystem::create_directories(root_ / dir);
  write("b.block",
        test::custom_block("tq.session_queue.init=1\ntq.session_queue.register_queues=7\n"));
  write("etc/korvane/system.conf",
        relay_->client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  caller_ = std::make_unique<test::service_process_t>(
      root_.string(), prefix_.c_str(), "--local-service",
      std::vector<std::string>{"KORVANE_CUSTOM_BUILD=" + (root_ / "b.block").string()});
  ASSERT_TRUE(caller_->log_shows("registered as", 20000)) << caller_->log();
  std::uint32_t supporter_id = 0;
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0 && client.id != peer_id_) supporter_id = client.id;
  ASSERT_NE(supporter_id, 0u);
  ASSERT_TRUE(wait_asked(supporter_id, 2, "", 1)) << caller_->log();

  test::prepare_process_root(root_);
  test::prepare_process_root(root_ / "peer");
  test::process_console_t b_console(root_ / "b.out");
  test::role_process_t b_frontend(root_.string(), prefix_.c_str(), {"--frontend"},
                                  b_console.input(), {}, b_console.output());
  ASSERT_NE(b_console.line_starting("sq ready"), "") << b_console.text() << caller_->log();

  // A files its request as the support-queue mode's command.
  test::process_console_t a_console(root_ / "a.out");
  auto a_frontend = std::make_unique<test::role_process_t>(
      (root_ / "peer").string(), peer_prefix(),
      std::vector<std::string>{"--session-queue", "request-support", "the printer"},
      a_console.input(), std::vector<std::string>{}, a_console.output());
  const std::string filed = a_console.line_starting("sq reply request ");
  const std::string id = word_after(filed, "sq reply request ");
  ASSERT_FALSE(id.empty()) << a_console.text() << peer_->log();
  EXPECT_NE(filed.find("result=1"), std::string::npos) << filed;
  // B's supporter queue gets it, naming A's machine.
  const std::string heard = b_console.line_starting("sq request " + id + " ");
  EXPECT_NE(heard.find("destination=" + std::to_string(peer_id_)), std::string::npos)
      << b_console.text();
  EXPECT_NE(heard.find("text=the printer"), std::string::npos) << heard;

  // A accepts; the accept window's question is answered with a permit.
  // A permit before the accept is refused by the console itself.
  ASSERT_TRUE(a_console.say("sq permit " + id));
  ASSERT_TRUE(a_console.say("sq accept " + id));
  ASSERT_NE(a_console.line_starting("sq ask permit " + id), "") << a_console.text();
  EXPECT_EQ(count_asked(peer_id_, 7, id), 0u);
  EXPECT_EQ(test::permitted_setting(root_ / "peer"), "");
  ASSERT_TRUE(a_console.say("sq permit " + id));
  ASSERT_NE(a_console.line_starting("sq reply permit " + id + " result=1"), "")
      << a_console.text() << peer_->log();
  ASSERT_TRUE(test::setting_becomes(root_ / "peer", id)) << peer_->log();

  // B connects: its session to A carries the request and is let in unasked.
  ASSERT_TRUE(b_console.say("sq connect " + id));
  ASSERT_NE(b_console.line_starting("sq reply connect " + id + " result=1"), "")
      << b_console.text() << caller_->log();
  const std::string unasked = "Support request " + id + " is permitted for ";
  EXPECT_TRUE(peer_->log_shows(unasked + std::to_string(supporter_id), 30000))
      << peer_->log() << caller_->log();
  // Once it runs, B's queue tells the server of the session (type 10).
  ASSERT_NE(b_console.line_starting("session started", 30000), "")
      << b_console.text() << caller_->log();
  ASSERT_TRUE(wait_asked(supporter_id, 13, id, 1)) << caller_->log();
  EXPECT_TRUE(entries(supporter_id, 9, id).empty());

  // A third client that knows the id takes the interactive way.
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t stranger(relay_->client_settings_text("r1") +
                                          "tq.tqnet.listen_socket=0\n");
    ASSERT_TRUE(tqnet::test::poll_until([&] { return stranger.registered(); }));
    const int offered = log_occurrences(*peer_, "offered methods");
    {
      test::requester_link_t link(stranger, peer_id_);
      link.buffer->push_packet(
          test::session_request(session_request_packet_t::request_support, id.c_str()), 0, 0);
      link.buffer->drain();
      for (int i = 0; i < 1000 && log_occurrences(*peer_, "offered methods") <= offered; ++i)
        if (!fiber::sleep(20)) break;
    }
    EXPECT_GT(log_occurrences(*peer_, "offered methods"), offered) << peer_->log();
    EXPECT_EQ(peer_->log().find(unasked + std::to_string(stranger.id())), std::string::npos);
  });

  // Renewed while A's frontend runs, the permit stays.
  const std::size_t renewals = count_asked(peer_id_, 7, id);
  EXPECT_TRUE(wait_asked(peer_id_, 7, id, renewals + 3)) << peer_->log();
  EXPECT_EQ(test::permitted_setting(root_ / "peer"), id);

  // A's last frontend stops: the request is rejected and the permit dropped.
  a_frontend->signal(SIGTERM);
  EXPECT_EQ(a_frontend->wait_exit(20000), 0) << a_console.text();
  EXPECT_TRUE(wait_asked(peer_id_, 9, id, 1)) << peer_->log();
  EXPECT_TRUE(test::setting_becomes(root_ / "peer", "")) << peer_->log();

  // A's backend, which served B's session, ends: so does B's session, and
  // B rejects the request as its supporter (side 1).
  const std::string started = "Process started: ";
  const std::string log = peer_->log();
  const std::size_t at = log.find(" (backend", log.find(started));
  ASSERT_NE(at, std::string::npos) << log;
  const std::size_t from = log.rfind(started, at) + started.size();
  const pid_t backend = static_cast<pid_t>(std::stol(log.substr(from, at - from)));
  ASSERT_EQ(::kill(backend, SIGTERM), 0);
  ASSERT_NE(b_console.line_starting("session ended", 30000), "") << b_console.text();
  ASSERT_TRUE(wait_asked(supporter_id, 9, id, 1)) << caller_->log();
  const auto rejects = entries(supporter_id, 9, id);
  EXPECT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects.front().side, 1u);
  // The session's end untied the request from B's frontend: its exit
  // rejects nothing more.
  b_frontend.signal(SIGTERM);
  EXPECT_EQ(b_frontend.wait_exit(20000), 0) << b_console.text();
  EXPECT_FALSE(wait_asked(supporter_id, 9, id, 2, 3000)) << caller_->log();
}

}  // namespace
}  // namespace app
