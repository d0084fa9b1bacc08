#pragma once
// Two real services through the loopback test relay: the called machine in
// a root and IPC prefix of its own, with a password (the shared worked
// case) for unattended access, and the calling one in the test's root and
// prefix, so that the test can be its frontend.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "protocol/peer/password_answer_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app::test {

class relay_pair_test_t : public ipc_test_t {
 protected:
  // The called machine lives in a root of its own; the calling one shares
  // the test's root and IPC prefix, so the test can be its frontend.
  std::unique_ptr<service_process_t> start_peer(const ::testing::test_relay_t& relay) {
    const std::filesystem::path root = root_ / "peer";
    for (const char* dir : {"etc/korvane", "var/log", "tmp"})
      std::filesystem::create_directories(root / dir);
    std::filesystem::create_directory_symlink("/proc", root / "proc");
    const std::string hash = hex_of(vector_.stored_hash.data(), 32);
    const std::string salt = hex_of(vector_.salt.data(), 16);
    std::ofstream(root / "etc/korvane/system.conf")
        << relay.client_settings_text("r1")
        << "tq.tqnet.listen_socket=0\n"
           "tq.security.interactive_access=2\n"
           "tq.features.trace.connection=false\n"
           "tq.security.permission_profiles._unattended_access.pwd="
        << hash << "\ntq.security.permission_profiles._unattended_access.salt=" << salt
        << "\ntq.tqnet.pwd_hash=" << hash << "\ntq.tqnet.pwd_salt=" << salt << "\n";
    auto service =
        std::make_unique<service_process_t>(root.string(), std::string(prefix_.c_str()) + "p");
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  std::unique_ptr<service_process_t> start_caller(const ::testing::test_relay_t& relay) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf",
          relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  // The relay, the called machine and the calling one.
  void start_both() {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    peer_ = start_peer(*relay_);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    caller_ = start_caller(*relay_);
  }
  void TearDown() override {
    for (service_process_t* service : {caller_.get(), peer_.get()}) {
      if (service == nullptr) continue;
      service->terminate();
      EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
    }
    ipc_test_t::TearDown();
  }
  bool join_as_frontend(ipc_namespace_t& ns) {
    return ns.open(prefix_, false) &&
           ns.register_self(ipc_role_frontend, base::upid_t(base::current_pid()));
  }

  std::unique_ptr<::testing::test_relay_t> relay_;
  std::unique_ptr<service_process_t> peer_;
  std::unique_ptr<service_process_t> caller_;
  std::uint32_t peer_id_ = 0;
  password_vector_t vector_ = password_vector();
};

}  // namespace app::test
