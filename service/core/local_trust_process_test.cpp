// The real executable as the system-wide service beside processes of
// another user that write whatever they may into the shared IPC objects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ipc/ipc_link_test_util.h"
#include "app/ipc/ipc_process_table.h"
#include "app/ipc/ipc_role.h"
#include "protocol/service/link_packets.h"
#include "service/core/service_process_test_util.h"

namespace app {
namespace {

using base::upid_t;
using test::service_link_t;
using test::service_process_t;

upid_t self() { return upid_t(base::current_pid()); }

client_properties_packet_t properties() {
  return client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0);
}

// Writes a self-registration of this process into a free entry of the table,
// with the fields a registration would never choose.
bool plant_entry(ipc_namespace_t& ns, std::uint32_t role, std::uint32_t user_id) {
  if (ns.table_bytes() == nullptr) return false;
  ipc_process_table_t table(ns.table_bytes());
  for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
    ipc_table_entry_t& entry = table.at(i);
    if (entry.state != ipc_entry_free) continue;
    entry.role = role;
    entry.user_id = user_id;
    entry.pid = base::current_pid();
    entry.tag = 0;
    entry.state = ipc_entry_self;
    return true;
  }
  return false;
}

class local_trust_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the system-wide service";
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    service_ = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(), "--service");
    ASSERT_GT(service_->pid(), 0);
    ASSERT_TRUE(service_->log_shows("Service ready")) << service_->log();
  }
  void TearDown() override {
    if (service_) {
      service_->terminate();
      EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    }
  }

  // A child of another user that opens the global namespace and runs `body`
  // on a fiber of its own.
  std::unique_ptr<test::child_t> other_user(const std::function<bool(ipc_namespace_t&)>& body) {
    const base::string_t prefix = prefix_;
    return std::make_unique<test::child_t>([prefix, body] {
      if (!test::become_other_user()) return false;
      return test::run_fiber([&] {
        ipc_namespace_t ns;
        return ns.open(prefix, true) && body(ns);
      });
    });
  }

  std::unique_ptr<service_process_t> service_;
};

TEST_F(local_trust_process_test, the_tables_user_of_a_link_never_overrides_the_kernels) {
  // Listed as a frontend of root, the process of user 65534 is no client of
  // root's, nor of anybody's: its link is dropped unanswered.
  std::unique_ptr<test::child_t> forger = other_user([](ipc_namespace_t& ns) {
    if (!plant_entry(ns, ipc_role_frontend, 0)) return false;
    service_link_t link(ns, self());
    if (!result_is_success(link.writer().send(properties()))) return false;
    return link.closed_within(5000);
  });
  EXPECT_TRUE(forger->result()) << service_->log();
  EXPECT_TRUE(service_->log_shows("registered under another user")) << service_->log();
}

}  // namespace
}  // namespace app
