// Notification services of one process reached from another over the
// inter-process calls: found by key, values by copy, the root's own-process
// rule, the purge of a killed subscriber, and the kernel's refusal of a
// process of another user.

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_service.h"
#include "addressbook/notification_test_util.h"
#include "base/process/shared_memory.h"
#include "pluginhost/register.h"
#include "rpc/apartments/ipc_test_util.h"

namespace app {
namespace {

using quiver::test::pipe_t;
using test::log_t;

const quiver::guid_t user_data_id = user_data_notification_t::interface_id;
const quiver::guid_t network_id = network_notification_t::interface_id;

// Writes each value's id, alias length and alias bytes to the pipe.
class piping_subscriber_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  explicit piping_subscriber_t(pipe_t& out) : out_(out) {}
  void on_notify(const spine::value_ref_t& value) override {
    const auto data = quiver::query<user_data_notification_t>(value.get());
    if (!data) return out_.put(0xffffffffu);
    out_.put(data->client_id);
    const std::string alias = data->alias.c_str();
    out_.put(static_cast<std::uint32_t>(alias.size()));
    for (const char c : alias) out_.put(static_cast<unsigned char>(c));
  }

 private:
  pipe_t& out_;
};

class notification_ipc_test : public quiver::test::ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    spine::register_factories();
    register_user_data_factories();
  }
  pid_t fork_child(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      body();
      ::_exit(0);
    }
    children_.push_back(child);
    killed_.push_back(child);
    return child;
  }
  // Runs this side's calls until `done` or about five seconds.
  static bool pump(quiver::runtime_scope_t& scope, const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) scope.runtime()->get_host()->wait(10);
    return done();
  }
};

TEST_F(notification_ipc_test, another_process_subscribes_by_key_and_hears_each_value_by_copy) {
  const std::uint32_t user = static_cast<std::uint32_t>(::geteuid());
  pipe_t go, out;
  fork_child([&] {
    go.get();
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    const auto service = find_notification_service(user);
    const auto root = find_notification_service(notification_root);
    if (!service || !root || !quiver::query<quiver::i_proxy_t>(service.get())) {
      out.put(0);
      return;
    }
    const spine::subscriber_ref_t subscriber(new piping_subscriber_t(out));
    service->notification_subscribe(user_data_id, subscriber);
    // The root hears neither notifications nor providers from here.
    root->notify(spine::value_ref_t(test::user_data(666, "forged").get()));
    log_t ignored;
    root->notification_register_provider(user_data_id,
                                         spine::provider_ref_t(new test::provider_t(ignored, "p")));
    // The last call: once it is in, the ones before it are too.
    service->notification_subscribe(network_id, subscriber);
    out.put(1);
    scope.runtime()->run();
  });
  const pid_t subscriber_pid = children_.back();

  quiver::runtime_scope_t scope(quiver::flag_interproc);
  base::auto_acquire_t<notification_service_t> root(new notification_service_t(notification_root));
  base::auto_acquire_t<notification_service_t> mine(new notification_service_t(user));
  root->attach_child(user, spine::notification_service_ref_t(mine.get()));
  ASSERT_TRUE(publish_notification_service(notification_root, root.get()));
  ASSERT_TRUE(publish_notification_service(user, mine.get()));
  log_t local;
  root->notification_subscribe(user_data_id,
                               spine::subscriber_ref_t(new test::subscriber_t(local, "root")));
  go.put(1);
  ASSERT_EQ(out.get(), 1u);
  ASSERT_TRUE(pump(scope, [&] { return mine->subscriber_count(network_id) == 1; }));
  EXPECT_EQ(mine->subscriber_count(user_data_id), 1u);
  EXPECT_TRUE(local.empty());
  EXPECT_EQ(root->provider_count(user_data_id), 0u);

  // Published at the root, it reaches the user's subscriber in the other
  // process twice (its class and a base), rebuilt there as its class.
  root->notify(spine::value_ref_t(test::user_data(1234, "alias-one").get()));
  EXPECT_EQ(local, (log_t{"root:1234/alias-one"}));
  for (int copy = 0; copy < 2; ++copy) {
    EXPECT_EQ(out.get(), 1234u);
    const std::uint32_t length = out.get();
    std::string alias;
    for (std::uint32_t i = 0; i < length && i < 64; ++i) alias += static_cast<char>(out.get());
    EXPECT_EQ(alias, "alias-one");
  }
  mine->notify(spine::value_ref_t(test::user_data(5, "").get()));
  EXPECT_EQ(out.get(), 5u);
  EXPECT_EQ(out.get(), 0u);

  // The subscriber's process ends: the logout purges it and its classes.
  ::kill(subscriber_pid, SIGKILL);
  ASSERT_TRUE(pump(scope, [&] { return mine->subscribed_classes() == 0; }));
  mine->notify(spine::value_ref_t(test::user_data(6, "").get()));
  root->detach();
}

TEST_F(notification_ipc_test, a_process_of_another_user_cannot_open_the_services_objects) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  quiver::runtime_scope_t scope(quiver::flag_interproc);
  base::auto_acquire_t<notification_service_t> root(new notification_service_t(notification_root));
  ASSERT_TRUE(publish_notification_service(notification_root, root.get()));
  const base::system_object_name_t storage = quiver::ipc_object_name(1, "qipcstobjs");
  // The child reaches root's object directory, as on a real machine.
  share_with_other_users();
  pipe_t out;
  fork_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return out.put(9);
    base::shared_memory_t table;
    table.set_quiet();
    table.set_home(0);
    const bool opened = table.open_existing(storage);
    out.put(opened ? 1 : (errno == EACCES ? 0 : 2));
  });
  EXPECT_EQ(out.get(), 0u);
  EXPECT_EQ(root->subscribed_classes(), 0u);
  root->detach();
}

}  // namespace
}  // namespace app
