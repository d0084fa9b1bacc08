// The real executable as a per-user service registered at the loopback
// test relay: the proxy password moves out of the settings at start, and a
// frontend's new one lands in the secret store and nowhere else.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/ipc/ipc_role.h"
#include "protocol/service/link_packets.h"
#include "service/handler/relay_service_test_util.h"
#include "service/security/proxy_password.h"

namespace app {
namespace {

base::upid_t self() { return base::upid_t(base::current_pid()); }

class handler_proxy_password_test : public test::relay_service_test_t {
 protected:
  // The texts of every regular file under the root holding `text`.
  std::vector<std::string> files_holding(const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    // The service writes its files meanwhile: one that went away is passed over.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, error)) {
      if (!entry.is_regular_file(error) || entry.file_size(error) > (1u << 20) || error) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      if (content.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }
  std::string kept_item() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.path().filename() == proxy_password_t::item) {
        std::ifstream in(entry.path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
      }
    }
    return "(none)";
  }
};

TEST_F(handler_proxy_password_test, the_password_lives_only_in_the_secret_store) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  // An older program left the hex form (text and zero byte) in system.conf.
  extra_settings_ = "tq.tqnet.proxy.pass=6f6c642d70617373776f726400\n";
  const std::unique_ptr<test::service_process_t> service = registered_service(relay);
  EXPECT_TRUE(service->log_shows("moved from the settings to the secret store")) << service->log();
  EXPECT_EQ(kept_item(), "old-password");
  EXPECT_TRUE(files_holding("6f6c642d70617373776f7264").empty());

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    test::service_link_t link(ns, self());
    ASSERT_TRUE(test::introduce(link));
    link.writer().send(proxy_password_packet_t("n3w-Secret"));
    EXPECT_TRUE(service->log_shows("Proxy password from")) << service->log();
    link.socket().close();
  });
  EXPECT_TRUE(service->log_shows("kept")) << service->log();
  EXPECT_EQ(kept_item(), "n3w-Secret");
  const std::vector<std::string> holding = files_holding("n3w-Secret");
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(std::filesystem::path(holding[0]).filename(), proxy_password_t::item);
  EXPECT_EQ(std::filesystem::status(holding[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
