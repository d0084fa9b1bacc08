// The real executable as the system-wide service, run as root, registered at
// the loopback test relay: processes of another user reach their own user's
// notification service and hear the machine's client id, while root's
// services and every other user's stay closed to them.

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_values.h"
#include "app/ipc/ipc_link_test_util.h"
#include "app/ipc/ipc_role.h"
#include "base/process/shared_memory.h"
#include "protocol/service/link_packets.h"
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

constexpr std::uint32_t second_uid = 65533;

// Keeps the client id of each user-data value that reached it.
class heard_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  void on_notify(const spine::value_ref_t& value) override {
    const auto data = quiver::query<user_data_notification_t>(value.get());
    std::lock_guard<std::mutex> guard(lock_);
    ids_.push_back(data ? data->client_id : 0xffffffffu);
  }
  std::vector<std::uint32_t> ids() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ids_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::uint32_t> ids_;
};

// Whether a segment of that name among `home`'s objects opens for this
// process; false with errno as the open left it.
bool storage_opens(std::uint32_t home) {
  base::shared_memory_t table;
  table.set_quiet();
  table.set_home(home);
  return table.open_existing(quiver::ipc_object_name(2, "qipcstobjs"));
}

class system_notifications_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the system-wide service";
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
  }
  void TearDown() override {
    if (service_) {
      service_->terminate();
      EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    }
  }

  // A child as `uid` that lists itself, links to the service and, while the
  // link stays open, runs `body` on a thread with an RPC runtime of its own.
  std::unique_ptr<test::child_t> linked_user(std::uint32_t uid, const std::function<bool()>& body) {
    const base::string_t prefix = prefix_;
    return std::make_unique<test::child_t>([prefix, uid, body] {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) return false;
      return test::run_fiber([&] {
        ipc_namespace_t ns;
        if (!ns.open(prefix, true) || !ns.register_self(ipc_role_frontend, self())) return false;
        service_link_t link(ns, self());
        if (!result_is_success(link.writer().send(
                client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)))) {
          return false;
        }
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread calls([&] {
          register_notification_interfaces();
          ok = body();
          done = true;
        });
        const bool finished = tqnet::test::poll_until([&] { return done.load(); }, 20000);
        calls.join();
        link.socket().close();
        ns.unregister_self();
        return finished && ok;
      });
    });
  }

  static base::upid_t self() { return base::upid_t(base::current_pid()); }

  // The service of `user` as this process finds it, looking for ~10 s (a
  // user's service is made once its first link is up).
  static spine::notification_service_ref_t find_for(std::uint32_t user) {
    spine::notification_service_ref_t found;
    for (int i = 0; i < 400 && !found; ++i) {
      found = find_notification_service(user);
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return found;
  }

  std::unique_ptr<service_process_t> service_;
};

TEST_F(system_notifications_process_test, a_users_process_reaches_its_own_users_service_alone) {
#if defined(__SANITIZE_THREAD__)
  // The users' processes are forked children of this threaded process that
  // start threads, which the thread sanitizer ends at once; the other
  // builds run it.
  GTEST_SKIP() << "a threaded child of a threaded fork cannot run under the thread sanitizer";
#endif
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc)
      << relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  service_ = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(), "--service");
  ASSERT_GT(service_->pid(), 0);
  ASSERT_TRUE(service_->log_shows("registered as", 20000)) << service_->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients()) {
    if (client.online) id = client.id;
  }
  ASSERT_NE(id, 0u);

  // The first user: its own service answers a request with the machine's
  // id; root's services are not to be found, nor opened by name.
  std::unique_ptr<test::child_t> first = linked_user(test::other_uid, [id] {
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    const spine::notification_service_ref_t mine = find_for(test::other_uid);
    if (!mine || !quiver::query<quiver::i_proxy_t>(mine.get())) return false;
    base::auto_acquire_t<heard_t> heard(new heard_t());
    const spine::subscriber_ref_t as_subscriber(heard.get());
    mine->notification_subscribe(user_data_notification_t::interface_id, as_subscriber);
    mine->request_notify(user_data_notification_t::interface_id, as_subscriber);
    // Up to 25 s: the answer crosses two processes, slow on a loaded machine.
    for (int i = 0; i < 2500 && heard->ids().empty(); ++i) scope.runtime()->get_host()->wait(10);
    // The answer, and perhaps the provider's first value if it came later.
    const std::vector<std::uint32_t> ids = heard->ids();
    const bool heard_id = !ids.empty() && std::all_of(ids.begin(), ids.end(),
                                                      [id](std::uint32_t v) { return v == id; });
    mine->notification_unsubscribe(user_data_notification_t::interface_id, as_subscriber);
    const bool root_closed = !find_notification_service(notification_root) &&
                             !find_notification_service(0) && !storage_opens(0) && errno == EACCES;
    return heard_id && root_closed;
  });
  EXPECT_TRUE(first->result(60000)) << service_->log();

  // A second user, linked too, finds its own service but not the first
  // user's, whose objects it cannot open.
  std::unique_ptr<test::child_t> second = linked_user(second_uid, [] {
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    if (!find_for(second_uid)) return false;
    return !find_notification_service(test::other_uid) && !storage_opens(test::other_uid);
  });
  EXPECT_TRUE(second->result(60000)) << service_->log();
}

}  // namespace
}  // namespace app
