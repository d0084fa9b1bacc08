// The real executable as a per-user service: its links, refusals, idle end
// and tear-down, seen from processes of the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/ipc/ipc_role.h"
#include "base/error/result_codes.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

using base::upid_t;
using test::service_link_t;
using test::service_process_t;

upid_t self() { return upid_t(base::current_pid()); }

class service_process_test : public test::ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start_service() {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }

  // Opens the namespace the service made and registers this process in it.
  static bool join(ipc_namespace_t& ns, const base::string_t& prefix, std::uint32_t role) {
    return ns.open(prefix, false) && ns.register_self(role, self());
  }

  static client_properties_packet_t properties(std::uint32_t flags) {
    return client_properties_packet_t(string_map_t(), base::auto_blob_t(), flags);
  }
};

TEST_F(service_process_test, links_are_served_by_their_first_packet) {
  write("etc/korvane/system.conf", "tq.session.limit_outgoing=1\n");
  std::unique_ptr<service_process_t> service = start_service();
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join(ns, prefix_, ipc_role_frontend));

    // The first single-instance frontend is served and keeps its link.
    service_link_t first(ns, self());
    first.take<single_instance_packet_t>();
    ASSERT_TRUE(result_is_success(
        first.writer().send(properties(client_properties_packet_t::flag_single_instance))));
    ASSERT_TRUE(service->log_shows("IPC link from"));

    // A second one of the same role and user gets 0x2a {1} and is dropped.
    service_link_t second(ns, self());
    second.take<single_instance_packet_t>();
    ASSERT_TRUE(result_is_success(
        second.writer().send(properties(client_properties_packet_t::flag_single_instance))));
    auto refusal = second.next<single_instance_packet_t>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->value, 1);
    EXPECT_TRUE(second.closed_within(5000));

    // A first packet of another kind is logged and the link dropped.
    service_link_t stray(ns, self());
    ASSERT_TRUE(result_is_success(stray.writer().send(session_packet_2d_t(5))));
    EXPECT_TRUE(stray.closed_within(5000));
    EXPECT_TRUE(service->log_shows("not client properties or a session request"));

    // Outgoing sessions: without a relay the host answers at once and
    // counts as one running until its link closes, so the second request
    // meets the limit of 1.
    const connect_request_packet_t request(tqnet::net_address_t(), user_identity_t(),
                                           connect_request_packet_t::kind_session, 0, 125,
                                           base::auto_blob_t(), 0, base::string_t());
    service_link_t running(ns, self());
    running.take<session_result_packet_t>();
    ASSERT_TRUE(result_is_success(running.writer().send(request)));
    auto offline = running.next<session_result_packet_t>();
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->result, result_t::from_result_code(result_relay_offline));

    service_link_t limited(ns, self());
    limited.take<session_result_packet_t>();
    ASSERT_TRUE(result_is_success(limited.writer().send(request)));
    auto refused = limited.next<session_result_packet_t>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, result_t::from_category_code(0, 26));
    EXPECT_TRUE(limited.closed_within(5000));

    // The first frontend was never refused.
    EXPECT_FALSE(first.closed_within(300));
    first.socket().close();
    running.socket().close();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// Beside the user's one frontend an accept-support process is served, one
// at a time; it never counts as the ordinary frontend, which the rule still
// holds to one whether or not an accept process runs.
TEST_F(service_process_test, an_accept_process_runs_beside_the_frontend_one_at_a_time) {
  std::unique_ptr<service_process_t> service = start_service();
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join(ns, prefix_, ipc_role_frontend));
    constexpr std::uint32_t single = client_properties_packet_t::flag_single_instance;
    const auto accept_properties = [](std::uint32_t flags) {
      string_map_t entries;
      entries.set(client_properties_packet_t::mode_key,
                  client_properties_packet_t::mode_accept_support);
      return client_properties_packet_t(entries, base::auto_blob_t(), flags);
    };
    // Served: the service's first word to a client is 0x07; refused: 0x2a.
    const auto open = [&](const client_properties_packet_t& first) {
      auto link = std::make_unique<service_link_t>(ns, self());
      link->take<single_instance_packet_t>();
      link->take<service_packet_07_t>();
      EXPECT_TRUE(result_is_success(link->writer().send(first)));
      return link;
    };
    const auto served = [](service_link_t& link) {
      return static_cast<bool>(link.next<service_packet_07_t>());
    };
    const auto refused = [](service_link_t& link) {
      auto refusal = link.next<single_instance_packet_t>();
      return refusal && refusal->value == 1 && link.closed_within(5000);
    };

    std::unique_ptr<service_link_t> frontend = open(properties(single));
    ASSERT_TRUE(served(*frontend));
    std::unique_ptr<service_link_t> accept = open(accept_properties(single));
    ASSERT_TRUE(served(*accept));
    EXPECT_TRUE(service->log_shows("runs a support request's accept window"));

    // A second accept process, with or without the single-instance flag.
    for (const std::uint32_t flags : {single, 0u}) {
      SCOPED_TRACE(flags);
      std::unique_ptr<service_link_t> again = open(accept_properties(flags));
      EXPECT_TRUE(refused(*again));
    }
    EXPECT_TRUE(service->log_shows("for a support request of user"));
    // A second ordinary frontend, while both run.
    std::unique_ptr<service_link_t> second = open(properties(single));
    EXPECT_TRUE(refused(*second));

    // The ordinary frontend goes: the accept process does not hold its
    // place, and a new frontend is served beside it.
    frontend->socket().close();
    frontend.reset();
    ASSERT_TRUE(service->log_shows(") ended")) << service->log();
    std::unique_ptr<service_link_t> next = open(properties(single));
    ASSERT_TRUE(served(*next)) << service->log();
    EXPECT_FALSE(accept->closed_within(300));
    next->socket().close();
    accept->socket().close();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// "tq.tqnet.direct" is read as every bool setting is: "0" and "f" keep an
// outgoing request off direct links as "false" does.
TEST_F(service_process_test, outgoing_requests_read_the_direct_setting_as_a_bool) {
  struct case_t {
    const char* text;
    const char* mode;
  };
  for (const case_t& c :
       {case_t{"0", "(tunnel)"}, case_t{"f", "(tunnel)"}, case_t{"false", "(tunnel)"},
        case_t{"1", "(direct)"}, case_t{"t", "(direct)"}}) {
    SCOPED_TRACE(c.text);
    write("etc/korvane/system.conf", std::string("tq.tqnet.direct=") + c.text + "\n");
    std::filesystem::remove_all(root_ / "var/log");  // each service's lines only
    std::unique_ptr<service_process_t> service = start_service();
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(join(ns, prefix_, ipc_role_frontend));
      const connect_request_packet_t request(tqnet::net_address_t(4242), user_identity_t(),
                                             connect_request_packet_t::kind_session, 0, 125,
                                             base::auto_blob_t(), 0, base::string_t());
      service_link_t link(ns, self());
      link.take<session_result_packet_t>();
      ASSERT_TRUE(result_is_success(link.writer().send(request)));
      ASSERT_TRUE(link.next<session_result_packet_t>());
      link.socket().close();
    });
    const std::string log = service->log();
    const std::size_t at = log.find("Outgoing request to ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.mode), std::string::npos)
        << log.substr(at, 200);
    service->terminate();
    EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
  }
}

TEST_F(service_process_test, sigterm_tears_down_and_leaves_no_entry_or_queue) {
  std::unique_ptr<service_process_t> service = start_service();
  const upid_t old_service(static_cast<std::uint32_t>(service->pid()));
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
  const std::string log = service->log();
  EXPECT_LT(log.find("Service stopping"), log.find("Service stopped"));
  EXPECT_NE(log.find("Service ended"), std::string::npos);

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false));
    EXPECT_FALSE(ns.find_service(prefix_).is_valid());
    EXPECT_EQ(ns.count(ipc_role_service), 0u);
    // Its connect queue went with it.
    ipc_socket_t link;
    EXPECT_THROW(link.connect(ns, self(), old_service), tqnet::socket_exception_t);
  });
}

// The start carries the older permission keys of the service's files into
// the profiles once, and gives both fixed profiles the secure-attention key.
TEST_F(service_process_test, the_first_start_moves_the_older_permissions_into_the_profiles_once) {
  std::filesystem::create_directories(root_ / "etc/korvane");
  write("etc/korvane/system.conf", "tq.security.hear_audio=false\n");
  write("etc/korvane/service.conf", "tq.tqnet.pwd_hash=aa11\ntq.tqnet.pwd_salt=bb22\n");
  const auto run_once = [&] {
    // A fresh log, so that the readiness looked for is this start's.
    std::filesystem::remove(root_ / "var/log/korvane.trace");
    std::unique_ptr<service_process_t> service = start_service();
    service->terminate();
    EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
    std::ifstream in(root_ / "etc/korvane/system.conf");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string first = run_once();
  for (const char* line :
       {"tq.security.permission_profiles.version=1\n",
        "tq.security.permission_profiles._default.permissions.sas=1\n",
        "tq.security.permission_profiles._unattended_access.permissions.sas=1\n",
        "tq.security.permission_profiles._default.permissions.audio=0\n",
        "tq.security.permission_profiles._unattended_access.permissions.audio=0\n",
        "tq.security.permission_profiles._unattended_access.pwd=aa11\n",
        "tq.security.permission_profiles._unattended_access.salt=bb22\n"}) {
    EXPECT_NE(first.find(line), std::string::npos) << line << first;
  }
  // The second start finds the version set and changes nothing.
  EXPECT_EQ(run_once(), first);
}

// A child that registers in the service's namespace with `role` and holds.
std::unique_ptr<test::child_t> registered_child(const base::string_t& prefix, std::uint32_t role) {
  return std::make_unique<test::child_t>([prefix, role] {
    // Kept registered until the child is killed.
    auto* ns = new ipc_namespace_t;
    return ns->open(prefix, false) && ns->register_self(role, self());
  });
}

TEST_F(service_process_test, the_per_user_service_ends_ten_seconds_after_its_last_client) {
  using clock = std::chrono::steady_clock;
  std::unique_ptr<service_process_t> service = start_service();
  std::unique_ptr<test::child_t> frontend = registered_child(prefix_, ipc_role_frontend);
  std::unique_ptr<test::child_t> hub = registered_child(prefix_, ipc_role_hub);
  ASSERT_TRUE(frontend->result());
  ASSERT_TRUE(hub->result());
  ASSERT_TRUE(service->log_shows("Process started"));

  // A hub process of the user keeps the service after the frontend stopped.
  frontend->kill();
  ASSERT_TRUE(service->log_shows("Process stopped"));
  EXPECT_EQ(service->wait_exit(12000), -1) << service->log();

  hub->kill();
  const clock::time_point stopped = clock::now();
  EXPECT_EQ(service->wait_exit(20000), 0) << service->log();
  const double seconds = std::chrono::duration<double>(clock::now() - stopped).count();
  EXPECT_GT(seconds, 8.5);
  EXPECT_LT(seconds, 16.0);
  EXPECT_NE(service->log().find("the per-user service ends"), std::string::npos);
}

}  // namespace
}  // namespace app
