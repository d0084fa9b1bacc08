#pragma once
// The fixture of the support-queue process tests that start the real
// service at the loopback test relay: the service with a custom build's
// support-queue settings, and the kinds of the server requests it made.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_test_util.h"
#include "service/core/service_process_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "testing/test_relay.h"

namespace app::test {

class support_queue_service_test_t : public ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start_service(const std::string& settings,
                                                   const std::string& overrides) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", settings);
    write("custom.block", custom_block(overrides));
    auto service = std::make_unique<service_process_t>(
        root_.string(), prefix_.c_str(), "--local-service",
        std::vector<std::string>{"KORVANE_CUSTOM_BUILD=" + (root_ / "custom.block").string()});
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }

  // The service at `relay` with the custom build's support-queue settings,
  // once it is registered; `machine` gets its client id.
  std::unique_ptr<service_process_t> start_at(const ::testing::test_relay_t& relay,
                                              const std::string& overrides,
                                              std::uint32_t& machine) {
    auto service =
        start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n", overrides);
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    machine = 0;
    for (const auto& client : relay.clients())
      if (client.online) machine = client.id;
    EXPECT_NE(machine, 0u);
    return service;
  }

  // The kinds of the server requests of the machine so far.
  static std::vector<std::uint8_t> kinds(const ::testing::test_relay_t& relay) {
    std::vector<std::uint8_t> out;
    for (const ::testing::sq_request_log_t& entry : relay.support_queue_requests())
      out.push_back(entry.kind);
    return out;
  }

  static bool wait_kinds(const ::testing::test_relay_t& relay, std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (kinds(relay).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

}  // namespace app::test
