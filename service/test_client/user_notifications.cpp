#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_values.h"
#include "app/ipc/ipc_role.h"
#include "base/process/shared_memory.h"
#include "fiber/scheduler.h"
#include "protocol/service/link_packets.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"
#include "service/handler/message_handler_test_util.h"
#include "service/test_client/scenarios.h"

namespace app::test_client {
namespace {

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

// The service of `user` as this process finds it, looking for ~10 s (a
// user's service is made once its first link is up).
spine::notification_service_ref_t find_for(std::uint32_t user) {
  spine::notification_service_ref_t found;
  for (int i = 0; i < 400 && !found; ++i) {
    found = find_notification_service(user);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return found;
}

// The first user: its own service answers a request with the machine's
// id; root's services are not to be found, nor opened by name.
bool first_user(std::uint32_t machine_id) {
  quiver::runtime_scope_t scope(quiver::flag_interproc);
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  const spine::notification_service_ref_t mine = find_for(self);
  if (!mine || !quiver::query<quiver::i_proxy_t>(mine.get())) {
    std::fprintf(stderr, "test client: no service of its own user\n");
    return false;
  }
  base::auto_acquire_t<heard_t> heard(new heard_t());
  const spine::subscriber_ref_t as_subscriber(heard.get());
  mine->notification_subscribe(user_data_notification_t::interface_id, as_subscriber);
  mine->request_notify(user_data_notification_t::interface_id, as_subscriber);
  // Up to 25 s: the answer crosses two processes, slow on a loaded machine.
  for (int i = 0; i < 2500 && heard->ids().empty(); ++i) scope.runtime()->get_host()->wait(10);
  // The answer, and perhaps the provider's first value if it came later.
  const std::vector<std::uint32_t> ids = heard->ids();
  const bool heard_id =
      !ids.empty() && std::all_of(ids.begin(), ids.end(),
                                  [machine_id](std::uint32_t v) { return v == machine_id; });
  mine->notification_unsubscribe(user_data_notification_t::interface_id, as_subscriber);
  if (!heard_id) std::fprintf(stderr, "test client: the machine's id was not heard\n");
  const bool root_closed = !find_notification_service(notification_root) &&
                           !find_notification_service(0) && !storage_opens(0) && errno == EACCES;
  if (!root_closed) std::fprintf(stderr, "test client: root's services are open to it\n");
  return heard_id && root_closed;
}

// A second user finds its own service but not `other`'s, whose objects it
// cannot open.
bool second_user(std::uint32_t other) {
  quiver::runtime_scope_t scope(quiver::flag_interproc);
  if (!find_for(static_cast<std::uint32_t>(::geteuid()))) {
    std::fprintf(stderr, "test client: no service of its own user\n");
    return false;
  }
  return !find_notification_service(other) && !storage_opens(other);
}

}  // namespace

bool user_notifications(const base::string_t& prefix, const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "first" && args[0] != "second")) {
    std::fprintf(stderr, "test client: user-notifications first ID | second OTHER-UID\n");
    return false;
  }
  const bool first = args[0] == "first";
  const auto number = static_cast<std::uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10));
  return test::run_linked_client(prefix, true, ipc_role_frontend, [&](test::service_link_t& link) {
    if (!test::say_hello(link)) return false;
    // While the link stays open, the calls run on a thread with an RPC
    // runtime of its own.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread calls([&] {
      register_notification_interfaces();
      ok = first ? first_user(number) : second_user(number);
      done = true;
    });
    // The fiber sleeps meanwhile, so the link's mail goes on being read.
    for (int i = 0; i < 6000 && !done.load(); ++i) fiber::sleep(10);
    const bool finished = done.load();
    calls.join();
    link.socket().close();
    return finished && ok;
  });
}

}  // namespace app::test_client
