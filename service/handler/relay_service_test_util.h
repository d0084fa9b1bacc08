#pragma once
// The real executable as a per-user service registered at a loopback test
// relay, and the first packet a frontend's link sends it (tests only).

#include <filesystem>
#include <memory>

#include "protocol/service/role_packets.h"
#include "service/core/service_process_test_util.h"
#include "service/handler/message_handler_test_util.h"
#include "testing/test_relay.h"

namespace app::test {

class relay_service_test_t : public ipc_test_t {
 protected:
  // The executable with its settings for `relay`, once registered there.
  std::unique_ptr<service_process_t> registered_service(const ::testing::test_relay_t& relay) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf",
          relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n" + extra_settings_);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }

  // More lines of system.conf.
  std::string extra_settings_;
};

// The client properties a frontend's link starts with.
inline bool introduce(service_link_t& link) {
  return result_is_success(
      link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)));
}

}  // namespace app::test
