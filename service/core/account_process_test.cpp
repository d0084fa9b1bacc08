// The real executable as a per-user service registered at the loopback test
// relay, with the test process as the user's frontend: its published store
// of "user.conf" takes the record the service's account adapter signs in
// with, its account client hears the change, a sign-out empties it; and a
// subscriber of the user's notification service hears the logged-in and
// logged-out notifications of the user's account service.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/info_cache_server.h"
#include "account/info_store.h"
#include "account/kits.h"
#include "addressbook/notification_directory.h"
#include "app/client/account_client.h"
#include "app/ipc/ipc_role.h"
#include "base/error/result_codes.h"
#include "base/process/shared_memory.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "protocol/service/account_packets.h"
#include "protocol/service/link_packets.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

// The pid both tests give when registering in the namespace and when opening the service link, so
// that the two name the same process.
base::upid_t self() { return base::upid_t(base::current_pid()); }
// The effective uid goes both into the cache server and into the per-user key the second test
// looks services up by, so every side speaks of one user.
std::uint32_t own_uid() { return static_cast<std::uint32_t>(::geteuid()); }

::testing::account_server_t::account_t ann() {
  ::testing::account_server_t::account_t a;
  a.name = "ann@example.org";
  // Searched for in the service's log at the end of the first test, so it must stay distinctive
  // and equal to the password the tests sign in with.
  a.password = "pw of ann";
  a.first_name = "Ann";
  a.surname = "Lee";
  return a;
}

// The account client's listener: what it heard, in order.
struct heard_t final : account_listener_t {
  // Only the name is kept. A cleared record has an empty name, so a sign-out leaves "info " with
  // its trailing space, which the first test compares literally.
  void on_account_info(const result_t&, const base::string_t& name, const base::string_t&,
                       const base::string_t&) override {
    add("info " + std::string(name.c_str()));
  }
  void on_login(const result_t&, const base::string_t& name) override {
    add("login " + std::string(name.c_str()));
  }
  void on_logout(const result_t&, const base::string_t&) override { add("logout"); }
  // Callbacks come on another thread than the test's, so the line is added under the lock and then
  // wakes a waiting take_when.
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
    grew.notify_all();
  }
  // A count of 0 is met at once, so this drains what has arrived without waiting.
  std::vector<std::string> take() { return take_when(0, 0); }
  // The listeners hear a change on another thread, after the client's own
  // state shows it: what came once `count` lines did, or by the deadline.
  std::vector<std::string> take_when(std::size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> guard(lock);
    // The outcome of the wait is ignored on purpose: after a timeout the lines that did come are
    // still returned, and the caller's comparison shows what is missing. More than `count` lines
    // can come back too.
    grew.wait_for(guard, std::chrono::milliseconds(ms), [&] { return lines.size() >= count; });
    std::vector<std::string> out;
    // Swapping under the lock empties the list, so the next call returns later lines only.
    out.swap(lines);
    return out;
  }
  std::mutex lock;
  std::condition_variable grew;
  std::vector<std::string> lines;
};

// Keeps the ids of the notifications that reached it.
class subscriber_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  // Records the first class id of the value. A null value is kept as a default guid, so it still
  // counts as a notification and then fails the comparison of ids.
  void on_notify(const spine::value_ref_t& value) override {
    std::lock_guard<std::mutex> guard(lock_);
    ids_.push_back(value ? value->get_class_ids().front() : quiver::guid_t{});
  }
  // Returns a copy made under the lock, so the caller can measure and keep it while further
  // notifications come in.
  std::vector<quiver::guid_t> ids() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ids_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<quiver::guid_t> ids_;
};

// Runs one service process per test below the base fixture's root_ and prefix_. The test opens its
// own namespace with the same prefix, which is how the two processes meet.
class account_process_test : public test::ipc_test_t {
 protected:
  void TearDown() override {
    // What the processes' inter-process calls left under this run's prefix.
    test::forget_rpc_table(prefix_);
    ipc_test_t::TearDown();
  }
  // Returns only after the log shows the registration at the relay or the wait has run out. The
  // checks are EXPECT because gtest's ASSERT needs a void function; the service is returned even
  // when they fail, and its log goes into the message.
  std::unique_ptr<service_process_t> start_service(const std::string& settings) {
    for (const char* dir : {"etc/korvane", "var/log"}) {
      std::filesystem::create_directories(root_ / dir);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line starts the process.
    std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc) << settings;
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  // Sends the client properties, the first packet both tests put on a new link. It is void so that
  // ASSERT_TRUE can be used; a failure leaves this function only, not the caller.
  static void open_link(service_link_t& link) {
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
  }
};

// Follows one sign-in and sign-out through four views: the client's state, its listener, the
// packets on the link and the relay's account server. The store, the client and the published
// cache server share one provider, which is how a record from the service reaches the client.
TEST_F(account_process_test, a_sign_in_reaches_the_frontends_store_and_a_sign_out_clears_it) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.accounts().add_account(ann());
  auto service = start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");

  // The frontend's side: its configuration, its published store, its
  // account client listening.
  config::config_provider_t provider;
  // Starts as an empty layer in memory, so no earlier record can make the client look signed in.
  provider.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
  // Declared before the cache server, which gets the plain pointer from store.get(): locals are
  // destroyed in reverse order, so the store's reference outlives the server.
  base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider, nullptr));
  account_info_cache_server_t published(store.get(), own_uid());
  account_client_t client(&provider);
  heard_t heard;
  client.add_listener(&heard);
  // Drops whatever adding the listener brought, so the exact comparisons below start from an empty
  // list.
  heard.take();

  // An ASSERT that fails in here leaves only the lambda; the namespace is still unregistered and
  // the service still ended below.
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    service_link_t link(ns, self());
    // Asked for before the link is opened, so that the later check for an unexpected answer covers
    // the whole sign-in.
    link.take<account_packet_65_t>();
    open_link(link);
    // Request 3 signs in with the name and password in the first two texts; request 4 further down
    // signs out with the token.
    account_request_packet_t login(3);
    login.value = 1;
    login.texts[0] = "ann@example.org";
    login.texts[1] = "pw of ann";
    ASSERT_TRUE(result_is_success(link.writer().send(login)));
    // A successful send says nothing about the sign-in itself, so the client's state is polled
    // until the record has come back through the store.
    ASSERT_TRUE(tqnet::test::poll_until([&] { return client.is_logged_in(); }, 20000))
        << service->log();
    const account::account_info_t info = client.get_account_info();
    EXPECT_EQ(std::string(info.account_name.c_str()), "ann@example.org");
    // An own copy, since the relay is asked about this token again after the record has been
    // cleared.
    const ::testing::bytes_t token(info.token.data(), info.token.data() + info.token.size());
    EXPECT_EQ(token, relay.accounts().last_token());
    // The sign-in came as the record's change, not as an answer.
    EXPECT_EQ(heard.take_when(2),
              (std::vector<std::string>{"info ann@example.org", "login ann@example.org"}));
    EXPECT_FALSE(link.next<account_packet_65_t>(300));

    account_request_packet_t logout(4);
    logout.token = info.token;
    ASSERT_TRUE(result_is_success(link.writer().send(logout)));
    ASSERT_TRUE(
        tqnet::test::poll_until([&] { return client.get_account_info().state == 0; }, 20000));
    EXPECT_EQ(client.get_account_token().size(), 0u);
    // Clearing the local record and voiding the token at the relay are separate effects, so the
    // second is polled for as well.
    ASSERT_TRUE(tqnet::test::poll_until([&] { return !relay.accounts().token_valid(token); }));
    EXPECT_EQ(heard.take_when(2), (std::vector<std::string>{"info ", "logout"}));
    link.socket().close();
  });
  ns.unregister_self();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
  // Looked at after the exit, so the log also holds what the service wrote while shutting down.
  EXPECT_EQ(service->log().find("pw of ann"), std::string::npos);
}

// Two threads share the work: a fiber holds the frontend's link open while the subscriber thread
// finds the services, subscribes, signs in and out. `linked` starts the subscriber and `done` lets
// the fiber close the link.
TEST_F(account_process_test, a_subscriber_in_another_process_hears_the_account_notifications) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.accounts().add_account(ann());
  auto service = start_service(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  register_notification_interfaces();
  account::register_interfaces();

  ipc_namespace_t ns;
  ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
  std::atomic<bool> linked{false};
  std::atomic<bool> done{false};
  // These three are plain variables: the subscriber thread writes them and the main thread reads
  // them only after join().
  std::vector<quiver::guid_t> ids;
  bool found_service = false;
  bool found_notifications = false;
  std::thread subscriber([&] {
    // Waits about 5 seconds at most (1000 times 5 ms), then goes on even without the link, so the
    // thread cannot hang here.
    for (int i = 0; i < 1000 && !linked.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Declared before the two service references, so these are released before the runtime scope
    // of this thread ends.
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    spine::notification_service_ref_t notifications;
    base::auto_acquire_t<account::i_account_service_t> accounts;
    const quiver::guid_t key =
        quiver::per_user_key(account::i_account_service_t::interface_id, own_uid());
    // Each service may appear later than the link, so both are retried, with up to 400 pauses of
    // 25 ms, about 10 seconds. One already found is kept and not looked up again.
    for (int i = 0; i < 400 && (!notifications || !accounts); ++i) {
      if (!notifications) notifications = find_notification_service(own_uid());
      if (!accounts) {
        try {
          // A thrown except_t counts as "not there yet" and leads to the next try.
          accounts = quiver::query<account::i_account_service_t>(quiver::find_locally(key).get());
        } catch (const quiver::except_t&) {
        }
      }
      if (!notifications || !accounts) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    found_service = static_cast<bool>(accounts);
    found_notifications = static_cast<bool>(notifications);
    if (accounts && notifications) {
      base::auto_acquire_t<subscriber_t> heard(new subscriber_t());
      const spine::subscriber_ref_t as_subscriber(heard.get());
      // Both subscriptions are made before the sign-in; otherwise its notification could pass
      // unheard.
      for (const quiver::guid_t& id : {account::i_account_logged_in_notification_t::interface_id,
                                       account::i_account_logged_out_notification_t::interface_id})
        notifications->notification_subscribe(id, as_subscriber);
      // Waits in the runtime's host instead of sleeping, for at most 1000 rounds. `count` is the
      // total since the start, hence 1 after the sign-in and 2 after the sign-out.
      const auto pump_until = [&](std::size_t count) {
        for (int i = 0; i < 1000 && heard->ids().size() < count; ++i) {
          scope.runtime()->get_host()->wait(10);
        }
      };
      accounts->account_login("ann@example.org", "pw of ann", account::listener_ref_t());
      pump_until(1);
      // Sent only after the wait for the first notification, which keeps the expected order of the
      // ids fixed.
      accounts->account_logout(base::auto_blob_t(), account::listener_ref_t());
      pump_until(2);
      ids = heard->ids();
    }
    // Also set when a service was not found, so the fiber does not sit out its long wait.
    done = true;
  });

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    service_link_t link(ns, self());
    open_link(link);
    linked = true;
    ASSERT_TRUE(tqnet::test::poll_until([&] { return done.load(); }, 60000));
    link.socket().close();
  });
  done = true;
  // Must come before the ASSERTs below: returning while the thread is still joinable would end the
  // test process through std::terminate.
  subscriber.join();
  ns.unregister_self();
  ASSERT_TRUE(found_service) << service->log();
  ASSERT_TRUE(found_notifications) << service->log();
  EXPECT_EQ(ids, (std::vector<quiver::guid_t>{
                     account::i_account_logged_in_notification_t::interface_id,
                     account::i_account_logged_out_notification_t::interface_id}))
      << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
