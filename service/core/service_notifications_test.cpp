// The real executable as a per-user service registered at the loopback test
// relay: a linked process finds its user's notification service by key and
// hears the machine's client id and alias, and a client's online-status
// queries are answered with the states the relay gives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_values.h"
#include "app/ipc/ipc_role.h"
#include "base/process/shared_memory.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Keeps what reached it as "id/alias".
class heard_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  void on_notify(const spine::value_ref_t& value) override {
    const auto data = quiver::query<user_data_notification_t>(value.get());
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(data ? std::to_string(data->client_id) + "/" + data->alias.c_str() : "?");
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

class service_notifications_test : public test::ipc_test_t {
 protected:
  void TearDown() override {
    // What the processes' inter-process calls left under this run's prefix.
    test::forget_rpc_table(prefix_);
    ipc_test_t::TearDown();
  }
  void write_settings(const std::string& settings) {
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
    std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc) << settings;
  }
  std::unique_ptr<service_process_t> start_service(const std::string& settings,
                                                   const std::vector<std::string>& env = {}) {
    write_settings(settings);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(),
                                                       "--local-service", env);
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  static void open_link(service_link_t& link) {
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
  }
  static std::uint32_t online_id(const ::testing::test_relay_t& relay) {
    for (const auto& client : relay.clients()) {
      if (client.online) return client.id;
    }
    return 0;
  }
};

TEST_F(service_notifications_test, a_linked_process_hears_the_id_and_each_new_alias_by_key) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  auto service = start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  const std::uint32_t id = online_id(relay);
  ASSERT_NE(id, 0u);
  register_notification_interfaces();

  std::atomic<int> stage{0};  // 1 linked, 2 first value heard, 3 alias claimed, 4 done
  std::atomic<bool> found{false};
  std::vector<std::string> heard_lines;
  std::thread subscriber([&] {
    for (int i = 0; i < 1000 && stage.load() < 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    // Made after the link's set-up asked for it, so a few looks may miss.
    spine::notification_service_ref_t mine;
    for (int i = 0; i < 200 && !mine; ++i) {
      mine = find_notification_service(static_cast<std::uint32_t>(::geteuid()));
      if (!mine) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    found = static_cast<bool>(mine);
    if (!mine) {
      stage = 4;
      return;
    }
    base::auto_acquire_t<heard_t> heard(new heard_t());
    const spine::subscriber_ref_t as_subscriber(heard.get());
    mine->notification_subscribe(user_data_notification_t::interface_id, as_subscriber);
    mine->request_notify(user_data_notification_t::interface_id, as_subscriber);
    const auto pump_until = [&](std::size_t count) {
      for (int i = 0; i < 1000 && heard->lines().size() < count; ++i) {
        scope.runtime()->get_host()->wait(10);
      }
    };
    pump_until(1);
    stage = 2;
    for (int i = 0; i < 1000 && stage.load() < 3; ++i) scope.runtime()->get_host()->wait(10);
    pump_until(2);
    heard_lines = heard->lines();
    mine->notification_unsubscribe(user_data_notification_t::interface_id, as_subscriber);
    stage = 4;
  });

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    open_link(link);
    stage = 1;
    ASSERT_TRUE(tqnet::test::poll_until([&] { return stage.load() >= 2; }, 20000));
    if (found) {
      ASSERT_TRUE(result_is_success(link.writer().send(claim_alias_packet_t("desk@example"))));
      stage = 3;
    }
    ASSERT_TRUE(tqnet::test::poll_until([&] { return stage.load() >= 4; }, 20000));
    link.socket().close();
    ns.unregister_self();
  });
  stage = 4;
  subscriber.join();
  ASSERT_TRUE(found) << service->log();
  // The latest value on request, then the newly claimed alias as it came.
  EXPECT_EQ(heard_lines, (std::vector<std::string>{std::to_string(id) + "/",
                                                   std::to_string(id) + "/desk@example"}))
      << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(service_notifications_test, online_states_come_from_the_relay_at_most_once_per_window) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string relay_settings =
      relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  const std::uint32_t poll_ms = 3000;
  auto service =
      start_service(relay_settings, {"KORVANE_ONLINE_POLL_MS=" + std::to_string(poll_ms)});
  const std::uint32_t own = online_id(relay);
  ASSERT_NE(own, 0u);

  tqnet::test::run_test([&](fiber::scheduler_t&) {
    // A client that registers and goes again: known, offline.
    std::uint32_t gone = 0;
    {
      tqnet::test::socket_client_t other(relay_settings);
      ASSERT_TRUE(tqnet::test::poll_until([&] { return other.registered(); }));
      gone = other.id();
    }
    ASSERT_TRUE(tqnet::test::poll_until([&] {
      for (const auto& client : relay.clients()) {
        if (client.id == gone) return !client.online;
      }
      return false;
    }));
    const std::uint32_t unknown = 999999;

    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<online_status_packet_t>();
    open_link(link);
    const std::vector<std::uint32_t> ids{own, gone, unknown};
    const auto states_of = [](const online_status_packet_t& answer) {
      std::vector<std::pair<std::uint32_t, int>> out;
      for (const online_state_t& s : answer.states) out.push_back({s.client_id, s.state});
      return out;
    };
    const std::vector<std::pair<std::uint32_t, int>> expected{{own, 2}, {gone, 1}, {unknown, 0}};

    ASSERT_TRUE(result_is_success(link.writer().send(online_status_query_packet_t(ids, 1))));
    auto first = link.next<online_status_packet_t>(10000);
    ASSERT_TRUE(first) << service->log();
    EXPECT_TRUE(result_is_success(first->result));
    EXPECT_EQ(states_of(*first), expected);
    EXPECT_EQ(relay.id_list_requests(), 1u);

    // Within the freshness window the states come from the cache.
    ASSERT_TRUE(result_is_success(link.writer().send(online_status_query_packet_t(ids, 2))));
    auto cached = link.next<online_status_packet_t>(10000);
    ASSERT_TRUE(cached);
    EXPECT_EQ(states_of(*cached), expected);
    EXPECT_EQ(relay.id_list_requests(), 1u);

    // The interval's polls ask the relay again once the states are stale
    // (the first may still find them fresh when the relay was slow).
    for (int i = 0; i < 4 && relay.id_list_requests() < 2; ++i) {
      ASSERT_TRUE(link.next<online_status_packet_t>(poll_ms * 2));
    }
    EXPECT_EQ(relay.id_list_requests(), 2u);

    // The service reloads its settings file when a client says it changed.
    const auto reload = [&](const char* value) {
      const std::string line = "Settings reloaded (location 6)";
      const std::size_t seen = count_of(service->log(), line);
      write_settings(relay_settings + "tq.general.online_status.remote_client=" + value + "\n");
      ASSERT_TRUE(result_is_success(link.writer().send(service_packet_07_t(6))));
      ASSERT_TRUE(tqnet::test::poll_until([&] { return count_of(service->log(), line) > seen; }))
          << service->log();
    };

    // Paused: neither the timer nor a new query asks the relay.
    reload("0");
    // A poll the timer began before the reload may still report.
    link.next<online_status_packet_t>(500);
    const std::uint32_t before = relay.id_list_requests();
    ASSERT_TRUE(result_is_success(link.writer().send(online_status_query_packet_t(ids, 1))));
    EXPECT_FALSE(link.next<online_status_packet_t>(poll_ms * 2 + 500));
    EXPECT_EQ(relay.id_list_requests(), before);

    // Back on: a poll at once, from the relay (the cached states are stale).
    reload("1000");
    auto resumed = link.next<online_status_packet_t>(poll_ms);
    ASSERT_TRUE(resumed) << service->log();
    EXPECT_EQ(states_of(*resumed), expected);
    EXPECT_EQ(relay.id_list_requests(), before + 1);

    // The link's end ends its monitor, and the polls with it.
    link.socket().close();
    ns.unregister_self();
  });
  EXPECT_TRUE(service->log_shows("Online monitor ends")) << service->log();
  const std::uint32_t after = relay.id_list_requests();
  std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms + 500));
  EXPECT_EQ(relay.id_list_requests(), after);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
