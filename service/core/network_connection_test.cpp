// Session requests over real combined sockets through the loopback test
// relay: a requester and the service's side, each with its connection
// manager; every refusal answers with the control code to the relay and
// the result packet to the peer, in the checks' order, and an admitted
// request reaches the session host, whose outcome feeds the back-off.

#include "service/core/network_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "service/core/network_connection_test_util.h"

namespace app {
namespace {

using tqnet::test::poll_until;

// The control packets (0x0F) the relay got from `link` after `from`:
// {control word, value}.
std::vector<std::pair<std::uint16_t, std::uint16_t>> controls(const ::testing::test_relay_t& relay,
                                                              std::uint32_t link,
                                                              std::size_t from) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> found;
  const auto frames = relay.frames();
  for (std::size_t i = from; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (f.link != link || f.tag != 0 || f.type != 0x0f || f.raw.size() < 10) continue;
    found.emplace_back(static_cast<std::uint16_t>(f.raw[6] << 8 | f.raw[7]),
                       static_cast<std::uint16_t>(f.raw[8] << 8 | f.raw[9]));
  }
  return found;
}

std::uint32_t link_of(const ::testing::test_relay_t& relay, std::uint32_t client) {
  for (const auto& record : relay.clients())
    if (record.id == client) return record.link;
  return 0;
}

TEST(network_connection, each_refusal_sends_its_control_code_then_its_reason) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  struct row_t {
    const char* what;
    std::string settings;
    const char* forced;
    std::uint32_t flags;
    const char* request_id;
    std::uint64_t kind;
    std::uint32_t low, high;
    std::uint32_t running;
    bool blocked;
    std::uint16_t control;
    std::uint32_t reason;
  };
  const row_t rows[] = {
      {"login off", "tq.security.login_enabled=false\n", "", 0, "", 61, 1, 4, 0, false, 4, 7},
      {"support sessions off", "tq.security.allow_support_session=false\n", "", 1, "sup-1", 61, 1,
       4, 0, false, 4, 7},
      {"only support sessions", "tq.security.allow_only_support_session=true\n", "", 0, "", 61, 1,
       4, 0, false, 4, 7},
      {"support id not listed", "", "", 1, "sup", 61, 1, 4, 0, false, 4, 7},
      {"no common version", "", "", 0, "", 61, 5, 9, 0, false, 12, 5},
      {"incoming limit", "tq.session.limit_incoming=1\n", "", 0, "", 61, 1, 4, 1, false, 3, 28},
      {"file manager by policy", "", "tq.security.file_manager=false\n", 0, "", 10, 1, 4, 0, false,
       6, 6},
      {"back-off", "", "", 0, "", 61, 1, 4, 0, true, 2, 12},
      {"acl", "tq.security.acl_enabled=true\ntq.security.acl_list=\n", "", 0, "", 61, 1, 4, 0,
       false, 7, 14},
      // Two failing checks: the earlier one answers.
      {"version before limit", "tq.session.limit_incoming=1\n", "", 0, "", 61, 5, 9, 1, false, 12,
       5},
      {"back-off before acl", "tq.security.acl_enabled=true\n", "", 0, "", 61, 1, 4, 0, true, 2,
       12},
  };
  const auto run_rows = [&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(text);
    for (const row_t& row : rows) {
      SCOPED_TRACE(row.what);
      test::service_side_t service(text + test::service_settings + row.settings);
      ASSERT_TRUE(
          poll_until([&] { return requester.registered() && service.client.registered(); }));
      bool ran = false;
      service.env.run_incoming = [&](session_entry_t&, const admitted_request_t&) {
        ran = true;
        return std::uint32_t{0};
      };
      std::string forced = row.forced;
      if (!forced.empty()) {
        const auto eq = forced.find('=');
        service.forced->assign(
            base::string_t(forced.substr(0, eq).c_str()),
            base::string_t(forced.substr(eq + 1, forced.size() - eq - 2).c_str()));
      }
      session_entry_t incoming;
      incoming.host_kind = 1;
      session_entry_t support;
      support.host_kind = 1;
      support.request_flags = 1;
      service.sessions.push_back(&support);
      if (row.running != 0) service.sessions.push_back(&incoming);
      if (row.blocked) {
        for (int i = 0; i < 3; ++i) service.backoff.record(requester.id(), false);
      }
      const std::size_t before = relay.frames().size();
      {
        test::requester_link_t link(requester, service);
        session_request_packet_t request =
            test::session_request(row.flags, row.request_id, row.kind);
        request.lowest_version = row.low;
        request.highest_version = row.high;
        EXPECT_EQ(link.ask(request), std::int64_t{row.reason});
        // The control code reached the relay first.
        const auto sent = controls(relay, link_of(relay, service.client.id()), before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, 4u);
        EXPECT_EQ(sent[0].second, row.control);
        // And the link closes.
        EXPECT_TRUE(tqnet::test::wait_event(link.socket.get(), "close_msg_t"));
      }
      EXPECT_FALSE(ran);
      EXPECT_EQ(service.backoff.failures(backoff_peer_t::of(requester.id(), "")),
                row.blocked ? 3u : 0u);
    }
  };
  // Eleven services register in turn: on a loaded machine that takes more
  // than the usual bound of a hang.
  tqnet::test::run_test(run_rows, std::chrono::seconds(120));
}

TEST(network_connection, an_admitted_request_reaches_the_host_and_its_outcome_feeds_the_backoff) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(text);
    test::service_side_t service(text + test::service_settings);
    ASSERT_TRUE(poll_until([&] { return requester.registered() && service.client.registered(); }));
    struct seen_t {
      int runs = 0;
      std::uint32_t version = 0;
      std::uint32_t peer = 0;
      std::uint32_t kind = 0;
      std::size_t listed = 0;
      std::uint32_t count_during = 0;
    } seen;
    const std::uint32_t outcomes[] = {8, 2, 0};
    service.env.run_incoming = [&](session_entry_t& host, const admitted_request_t& session) {
      host.host_kind = 1;
      seen.version = session.version;
      seen.peer = session.peer.client_id;
      seen.kind = host.session_kind;
      seen.listed = service.sessions.size();
      session.buffer->push_packet(
          session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
      return outcomes[seen.runs++];
    };
    // Success, then a failure (counted), then a request the back-off refuses.
    for (int i = 0; i < 2; ++i) {
      test::requester_link_t link(requester, service);
      session_request_packet_t request = test::session_request(0, "", 12);
      request.excluded_versions.push_back(4);
      EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_internal_error});
      EXPECT_TRUE(tqnet::test::wait_event(link.socket.get(), "close_msg_t"));
    }
    EXPECT_EQ(seen.runs, 2);
    EXPECT_EQ(seen.version, 3u);
    EXPECT_EQ(seen.peer, requester.id());
    EXPECT_EQ(seen.kind, 12u);
    EXPECT_EQ(seen.listed, 1u);
    // The host is off the list once its run returned.
    EXPECT_TRUE(poll_until([&] { return service.sessions.empty(); }));
    EXPECT_EQ(service.backoff.failures(backoff_peer_t::of(requester.id(), "")), 1u);
    test::requester_link_t refused(requester, service);
    EXPECT_EQ(refused.ask(test::session_request()), std::int64_t{desk_rt_retry_limit_reached});
    EXPECT_EQ(seen.runs, 2);
  });
}

TEST(network_connection, a_direct_peer_is_not_vouched_for_and_is_counted_by_its_address) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(text);
    test::service_side_t service(text + test::service_settings);
    ASSERT_TRUE(poll_until([&] { return requester.registered() && service.client.registered(); }));
    service.client.manager->start_listening();
    ASSERT_TRUE(poll_until([&] { return service.client.manager->listening().is_active(false); }));
    const tqnet::net_address_t direct(tqnet::test::loopback_v4,
                                      service.client.manager->listen_port());
    auto serve = [&] { EXPECT_TRUE(service.serve_one()); };
    std::uint32_t seen_peer = 1;
    service.env.run_incoming = [&](session_entry_t&, const admitted_request_t& session) {
      seen_peer = session.peer.client_id;
      session.buffer->push_packet(
          session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_auth_failed)), 3, 0);
      return std::uint32_t{2};
    };
    // The request asserts an id and an alias; only what the link vouches for counts.
    session_request_packet_t request = test::session_request();
    request.identity.client_id = requester.id();
    request.identity.alias = "trusted.corp";
    {
      // An access-control list that admits any alias does not admit it.
      service.client.store->set(6, "tq.security.acl_enabled", "true");
      service.client.store->set(6, "tq.security.acl_list", "*:1");
      test::requester_link_t link(requester, direct, serve);
      EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_acl_denied});
    }
    service.client.store->set(6, "tq.security.acl_enabled", "false");
    {
      test::requester_link_t link(requester, direct, serve);
      EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_auth_failed});
    }
    EXPECT_EQ(seen_peer, 0u);
    EXPECT_EQ(service.backoff.failures(backoff_peer_t::of(0, "127.0.0.1")), 1u);
    EXPECT_EQ(service.backoff.failures(backoff_peer_t::of(requester.id(), "")), 0u);
    {
      test::requester_link_t link(requester, direct, serve);
      EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_retry_limit_reached});
    }
    // Through the relay the same requester is vouched for and not blocked.
    test::requester_link_t relayed(requester, service);
    EXPECT_EQ(relayed.ask(request), std::int64_t{desk_rt_auth_failed});
  });
}

TEST(network_connection, a_peer_that_sends_nothing_is_closed_at_the_deadline) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(text);
    test::service_side_t service(text + test::service_settings);
    service.env.first_message_ms = 300;
    ASSERT_TRUE(poll_until([&] { return requester.registered() && service.client.registered(); }));
    test::requester_link_t link(requester, service);
    EXPECT_TRUE(tqnet::test::wait_event(link.socket.get(), "close_msg_t", 5000));
    EXPECT_TRUE(poll_until(
        [&] { return service.fibers.back()->state() == fiber::fiber_t::state_finished; }, 2000));
  });
}

}  // namespace
}  // namespace app
