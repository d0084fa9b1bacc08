// The real executable as a per-user service with and without a relay in its
// settings: registration at the loopback test relay and the network status
// a frontend receives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "base/crypto/private_key.h"
#include "base/error/result_codes.h"
#include "base/wire/config_packet_test_util.h"
#include "config/network/network_config.h"
#include "config/store/config_location.h"
#include "net/packets/connect_state.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_core.h"
#include "service/core/service_process_test_util.h"
#include "testing/account_server.h"
#include "testing/relay_notices.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

class service_relay_test : public test::ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start_service(const std::string& settings) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", settings);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }

  // A frontend's served link; its network status packets are taken.
  static void open_frontend(service_link_t& link) {
    link.take<relay_address_list_packet_t>();
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
  }
};

TEST_F(service_relay_test, registers_at_the_configured_relay_and_tells_a_frontend) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service =
      start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();

  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_NE(id, 0u);
  EXPECT_NE(service->log().find("registered as " + std::to_string(id)), std::string::npos)
      << service->log();

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    // The current state comes at once; it is the connected one by now.
    auto status = frontend.next<relay_address_list_packet_t>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, 0);
    EXPECT_EQ(status->state.state, tqnet::connect_state_t::state_connected);
    EXPECT_EQ(std::string(status->state.current_relay.c_str()), relay.address("r1"));
    // A frontend asks for the relay connector's short time-outs while it runs.
    EXPECT_TRUE(service->log_shows("Short timeouts enabled.")) << service->log();
    frontend.socket().close();
    ns.unregister_self();
  });
  EXPECT_TRUE(service->log_shows("Short timeouts disabled.")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// A real peer's request passes the admission and reaches the session host,
// which decides by its table and refuses without a dialogue (the dialogue
// has tests of its own through the relay).
TEST_F(service_relay_test, a_network_session_request_is_checked_and_decided_by_the_session_host) {
  struct row_t {
    const char* name;
    const char* settings;
    bool hello;
    std::int64_t reason;
  };
  const row_t rows[] = {
      {"built-in settings: nobody to ask", "", false, desk_rt_no_logon_frontend},
      {"never asked, no password", "tq.security.interactive_access=2\n", false,
       desk_rt_logon_disabled},
  };
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string relay_settings =
      relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  bool first = true;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(root_ / "var/log/korvane.trace");  // each row reads its own log
    std::unique_ptr<service_process_t> service = start_service(relay_settings + row.settings);
    ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    std::uint32_t id = 0;
    for (const auto& client : relay.clients())
      if (client.online && client.id != 0) id = client.id;
    ASSERT_NE(id, 0u);
    tqnet::test::run_test([&](fiber::scheduler_t&) {
      tqnet::test::socket_client_t requester(relay_settings);
      ASSERT_TRUE(tqnet::test::poll_until([&] { return requester.registered(); }));
      {
        test::requester_link_t link(requester, id);
        link.buffer->add_packet_type(0x01,
                                     base::prot::make_packet_factory<session_reply_packet_t>(),
                                     &tqnet::make_packet_msg<session_reply_packet_t>, false);
        EXPECT_EQ(link.ask(test::session_request()), row.reason);
        auto hello =
            test::wait_packet<session_reply_packet_t>(link.buffer.get(), row.hello ? 8000 : 1);
        EXPECT_EQ(bool(hello), row.hello);
        if (hello) {
          EXPECT_EQ(hello->protocol_version, 4u);
        }
        EXPECT_TRUE(tqnet::test::wait_event(link.socket.get(), "close_msg_t"));
      }
      if (first) {
        test::requester_link_t link(requester, id);
        session_request_packet_t request = test::session_request();
        request.lowest_version = 5;
        request.highest_version = 9;
        EXPECT_EQ(link.ask(request), std::int64_t{desk_rt_invalid_ver});
      }
    });
    EXPECT_TRUE(service->log_shows("Session host for")) << service->log();
    service->terminate();
    EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
    first = false;
  }
}

// The relay connection's events reach the main loop: its coming up, and a
// client notification handed to the request router, which names what it
// cannot read.
TEST_F(service_relay_test, relay_events_reach_the_main_loop_and_the_request_router) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service =
      start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  EXPECT_TRUE(service->log_shows("Relay connection up")) << service->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_TRUE(relay.send_to_client(
      id, ::testing::client_notification_packet(0, 0, 77, 0x99, ::testing::bytes_t{0x99, 0x00})));
  EXPECT_TRUE(service->log_shows("Packet 0x99 of client 77 dropped")) << service->log();
  // The service's account request client reads account replies on its relay
  // link: one that answers no request is decoded and set aside as such.
  ::testing::account_reply_spec_t reply;
  reply.request_id = 4242;
  reply.kind = 10;
  ASSERT_TRUE(relay.send_to_client(id, ::testing::encode_account_reply(reply)));
  EXPECT_TRUE(service->log_shows("reply 0x3f for request 4242 that nobody waits for"))
      << service->log();
  EXPECT_EQ(service->log().find("unknown packet id 0x3f"), std::string::npos);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// The relay's discovery key is asked for beside the main loop: while the
// relay keeps the request unanswered, relay events still reach the loop,
// and the service still ends at once.
TEST_F(service_relay_test, an_unanswered_discovery_key_request_holds_up_nothing) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::reply_script_t stall;
  stall.kind = ::testing::reply_script_t::stall;
  relay.script_request(0x2C, stall);
  std::unique_ptr<service_process_t> service =
      start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  EXPECT_TRUE(service->log_shows("'discovery_key'")) << service->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_TRUE(relay.send_to_client(
      id, ::testing::client_notification_packet(0, 0, 77, 0x99, ::testing::bytes_t{0x99, 0x00})));
  EXPECT_TRUE(service->log_shows("Packet 0x99 of client 77 dropped", 10000)) << service->log();
  EXPECT_EQ(service->log().find("discovery key from the relay"), std::string::npos);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// What the service's settings file says of its relay link ("" before it says anything).
std::string relay_state_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string key = "tq.tqnet.relay.state=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// The relay state the service writes is its own change of its settings:
// every linked client hears of it (0x07 of the system file's location) as
// the link goes down and as it comes back, and then reads the new state.
TEST_F(service_relay_test, linked_clients_hear_of_each_relay_state_the_service_writes) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service =
      start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  const std::filesystem::path file = root_ / "etc/korvane/system.conf";
  ASSERT_EQ(relay_state_in(file), "2");

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    frontend.take<service_packet_07_t>();
    open_frontend(frontend);
    // A new client reads everything once.
    auto first = frontend.next<service_packet_07_t>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, std::uint32_t{config::config_location_any});
    // Until a notice of the system file's location finds `wanted` there
    // (bounded: a state passes through others on its way).
    auto hears = [&](const std::function<bool(const std::string&)>& wanted) {
      for (int notices = 0; notices < 50; ++notices) {
        auto update = frontend.next<service_packet_07_t>(20000);
        if (!update) return false;
        if (update->value == std::uint32_t{config::config_location_system} &&
            wanted(relay_state_in(file)))
          return true;
      }
      return false;
    };
    relay.set_down(true);
    EXPECT_TRUE(hears([](const std::string& state) { return state != "2"; })) << service->log();
    relay.set_down(false);
    EXPECT_TRUE(hears([](const std::string& state) { return state == "2"; })) << service->log();
    frontend.socket().close();
    ns.unregister_self();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(service_relay_test, without_a_relay_stays_offline_and_says_so_once) {
  std::unique_ptr<service_process_t> service = start_service("");
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    open_frontend(frontend);
    EXPECT_FALSE(frontend.next<relay_address_list_packet_t>(500));
    frontend.socket().close();
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
  const std::string log = service->log();
  const std::string line = "the service stays offline";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("registered as"), std::string::npos) << log;
}

// What the service tells the relay when it registers, by role: the
// machine's own service claims an alias for a machine without one, once,
// and a user's service never does; a standard build sends no custom client
// id and no client source in its hello; the TLS hello names the program.
TEST_F(service_relay_test, the_machines_service_claims_an_alias_once_and_a_users_never) {
  struct row_t {
    const char* mode;
    std::size_t claims;
  };
  for (const row_t row : {row_t{"--service", 1}, row_t{"--local-service", 0}}) {
    SCOPED_TRACE(row.mode);
    ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay.running());
    std::filesystem::remove(root_ / "var/log/korvane.trace");
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", relay.client_settings_text("r1") +
                                         "tq.tqnet.listen_socket=0\n"
                                         "tq.features.register_alias=true\n");
    service_process_t service(root_.string(), prefix_.c_str(), row.mode);
    ASSERT_TRUE(service.log_shows("registered as", 20000)) << service.log();
    auto aliased = [&relay] {
      for (const auto& client : relay.clients())
        if (!client.alias.empty()) return true;
      return false;
    };
    for (int waited = 0; row.claims != 0 && !aliased() && waited < 20000; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Time for a claim that should not come, or a second one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::size_t claims = 0;
    std::vector<::testing::hello_reply_fields_t> hellos;
    for (const ::testing::frame_record_t& frame : relay.frames()) {
      if (frame.type == 0x04) ++claims;
      if (frame.type == 0x01)
        hellos.push_back(::testing::parse_hello_reply(::testing::parse_frame(frame.raw).packet));
    }
    EXPECT_EQ(claims, row.claims) << service.log();
    EXPECT_EQ(aliased(), row.claims != 0) << service.log();
    ASSERT_FALSE(hellos.empty());
    for (const auto& hello : hellos) {
      EXPECT_TRUE(hello.ok);
      EXPECT_EQ(hello.first_text, "");
      EXPECT_EQ(hello.second_text, "");
    }
    for (const ::testing::link_info_t& link : relay.links())
      EXPECT_EQ(link.alpn, std::string(service_core_t::client_path().c_str()));
    service.terminate();
    EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A section as the test relay sends it.
::testing::config_section_t relay_section(const tqnet::config_section_t& section) {
  ::testing::config_section_t out;
  out.flags = section.flags;
  out.first = section.id;
  out.second = section.state;
  out.third = section.substate;
  for (const tqnet::config_entry_t& entry : section.entries) {
    out.entries.push_back({static_cast<std::uint16_t>(entry.location_code), entry.priority,
                           entry.key.c_str(), entry.value.c_str()});
  }
  out.scheme = section.scheme;
  out.kind = section.digest_algorithm;
  out.signature.assign(section.signature.data(),
                       section.signature.data() + section.signature.size());
  return out;
}

::testing::config_section_t signed_section(std::uint32_t id, const char* value,
                                           const base::private_key_t& key) {
  tqnet::config_section_t section =
      tqnet::test::make_section(id, {{4, 1, "tq.test.pushed", value}});
  tqnet::test::sign_section(section, key);
  return relay_section(section);
}

// The value of "tq.test.pushed" in each section of a configuration, by id.
std::map<std::uint32_t, std::string> pushed_values(const tqnet::config_packet_t& config) {
  std::map<std::uint32_t, std::string> values;
  for (const tqnet::config_section_t& section : config.sections) {
    std::string& value = values[section.id];
    for (const tqnet::config_entry_t& entry : section.entries)
      if (std::string(entry.key.c_str()) == "tq.test.pushed") value = entry.value.c_str();
  }
  return values;
}

class service_network_config_test : public service_relay_test {
 protected:
  void SetUp() override {
    service_relay_test::SetUp();
    ASSERT_TRUE(key_.generate_rsa(1024));
  }
  // The configuration "system.conf" holds.
  std::map<std::uint32_t, std::string> stored() const {
    std::ifstream in(root_ / "etc/korvane/system.conf");
    const std::string prefix = "tq.tncl.cached_config.v1=";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      tqnet::config_packet_ref_t config = config::network_config_from_stored_text(
          base::string_t(line.substr(prefix.size()).c_str()));
      if (config) return pushed_values(*config);
    }
    return {};
  }
  std::string settings(::testing::test_relay_t& relay) const {
    const base::auto_blob_t pem = key_.to_public_pem();
    const base::string_t text(pem, base::string_t::utf8);
    return relay.client_settings_text("r1") +
           "tq.tqnet.listen_socket=0\ntq.tncl.pubkey=" + text.escaped().c_str() + "\n";
  }

  base::private_key_t key_;
};

// The configuration the relay answers at connect and the ones it pushes
// reach the stored copy and the connected frontend when they are signed
// with the configured key; a badly signed section is emptied and changes
// no setting; a reset asks the relay again.
TEST_F(service_network_config_test, signed_configurations_of_the_relay_are_applied_and_handed_on) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  base::private_key_t other;
  ASSERT_TRUE(other.generate_rsa(1024));
  relay.set_network_config({signed_section(7, "answered", key_)});
  std::unique_ptr<service_process_t> service = start_service(settings(relay));
  ASSERT_TRUE(service->log_shows("network configuration applied", 20000)) << service->log();
  EXPECT_EQ(stored(), (std::map<std::uint32_t, std::string>{{7, "answered"}}));

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t frontend(ns, self());
    frontend.take<zaro_config_packet_t>();
    open_frontend(frontend);
    // The hand-over at the link's set-up: what the relay answered.
    auto handed = frontend.next<zaro_config_packet_t>(10000);
    ASSERT_TRUE(handed && handed->configuration);
    EXPECT_EQ(pushed_values(*handed->configuration),
              (std::map<std::uint32_t, std::string>{{7, "answered"}}));
    ASSERT_TRUE(result_is_success(frontend.writer().send(config_merged_packet_t())));

    // Pushed with the wrong key: section 7 loses its entries and with them
    // the section it would replace; a new id stays without entries.
    relay.send_to_clients(::testing::config_packet(
        0, 1, {signed_section(7, "forged", other), signed_section(9, "forged", other)}));
    auto refused = frontend.next<zaro_config_packet_t>(10000);
    ASSERT_TRUE(refused && refused->configuration);
    EXPECT_EQ(refused->value, 0u);
    EXPECT_EQ(pushed_values(*refused->configuration),
              (std::map<std::uint32_t, std::string>{{9, ""}}));
    EXPECT_TRUE(service->log_shows("section 7 dropped: its signature does not verify"))
        << service->log();

    // Pushed with the right key.
    relay.send_to_clients(::testing::config_packet(0, 1, {signed_section(7, "pushed", key_)}));
    auto pushed = frontend.next<zaro_config_packet_t>(10000);
    ASSERT_TRUE(pushed && pushed->configuration);
    EXPECT_EQ(pushed->value, 1u);
    EXPECT_EQ(pushed_values(*pushed->configuration),
              (std::map<std::uint32_t, std::string>{{7, "pushed"}, {9, ""}}));

    // A reset drops the copy and asks the relay again.
    relay.set_network_config({signed_section(7, "renewed", key_)});
    ASSERT_TRUE(result_is_success(frontend.writer().send(service_packet_76_t())));
    auto renewed = frontend.next<zaro_config_packet_t>(10000);
    ASSERT_TRUE(renewed && renewed->configuration);
    EXPECT_EQ(pushed_values(*renewed->configuration)[7], "renewed");
    frontend.socket().close();
    ns.unregister_self();
  });
  EXPECT_EQ(stored()[7], "renewed");
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
