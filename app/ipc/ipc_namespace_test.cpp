#include "app/ipc/ipc_namespace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry/program_version.h"
#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_test_util.h"
#include "base/process/named_event.h"
#include "base/process/shared_memory.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "platform/object_home.h"
#include "rpc/core/runtime.h"

namespace app {
namespace {

using base::upid_t;
using test::child_t;

class ipc_namespace_test : public test::ipc_test_t {
 protected:
  std::uint32_t self_uid() const { return static_cast<std::uint32_t>(::geteuid()); }
  upid_t self() const { return upid_t(base::current_pid()); }
  static ipc_table_entry_t entry(ipc_namespace_t& ns, std::uint32_t index) {
    ipc_table_entry_t out;
    std::memcpy(&out, static_cast<const char*>(ns.table_bytes()) + 24 * index, sizeof(out));
    return out;
  }
  // A child that opens the namespace and registers itself under the role.
  std::unique_ptr<child_t> registered_child(std::uint32_t role, bool global = false) {
    const base::string_t prefix = prefix_;
    return std::make_unique<child_t>([prefix, role, global] {
      static ipc_namespace_t ns;  // kept open while the child holds
      return ns.open(prefix, global) && ns.register_self(role, upid_t(base::current_pid()));
    });
  }
};

TEST_F(ipc_namespace_test, names_follow_version_scope_and_user) {
  const base::version_t v900(9, 0, 0, 0, "", "", "", "");
  const base::version_t v912(9, 1, 2, 0, "", "", "", "");
  struct case_t {
    bool global;
    std::uint32_t uid;
    const base::version_t* version;
    const char* name;
    const char* queue;
    const char* mailbox;
  } cases[] = {
      {true, 0, &v900, "900_gsystem", "connect_queue_41_0", "mailbox_41_0_3"},
      {true, 1000, &v912, "912_gsystem", "connect_queue_41_0", "mailbox_41_0_3"},
      {false, 1000, &v900, "900_lsystem_u1000", "connect_queue_41_0_u1000", "mailbox_41_0_3_u1000"},
  };
  for (const case_t& c : cases) {
    ipc_scope_t scope{"tq", c.global, c.uid};
    EXPECT_STREQ(scope.namespace_name(*c.version).c_str(), c.name);
    EXPECT_STREQ(scope.connect_queue(upid_t(41)).name().c_str(), c.queue);
    EXPECT_STREQ(scope.mailbox(upid_t(41), 3).name().c_str(), c.mailbox);
    // The start signal of a user's backend names that user in either scope.
    EXPECT_STREQ(scope.backend_started(1001).name().c_str(), "backend_started_u1001");
    EXPECT_STREQ(scope.object(c.name).with_suffix("shm").plain_name().c_str(),
                 (std::string("tq_") + c.name + "_shm").c_str());
  }
}

TEST_F(ipc_namespace_test, self_registration_writes_the_first_entry_byte_for_byte) {
  ipc_namespace_t ns;
  ASSERT_FALSE(ns.open(prefix_, false));  // nothing created yet
  ASSERT_TRUE(ns.create(prefix_, false));
  const auto* raw = static_cast<const std::uint8_t*>(ns.table_bytes());
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(std::all_of(raw, raw + ipc_process_table_t::byte_size,
                          [](std::uint8_t b) { return b == 0; }));
  ASSERT_TRUE(ns.register_self(ipc_role_frontend, upid_t(base::current_pid(), 0x1122334455667788)));
  std::uint8_t expected[24] = {};
  const std::uint32_t state = 2, role = 3, pid = base::current_pid(), uid = self_uid();
  const std::uint64_t tag = 0x1122334455667788;
  std::memcpy(expected + 0, &state, 4);
  std::memcpy(expected + 4, &role, 4);
  std::memcpy(expected + 8, &tag, 8);
  std::memcpy(expected + 16, &pid, 4);
  std::memcpy(expected + 20, &uid, 4);
  EXPECT_EQ(std::memcmp(raw, expected, 24), 0);
  EXPECT_TRUE(std::all_of(raw + 24, raw + ipc_process_table_t::byte_size,
                          [](std::uint8_t b) { return b == 0; }));

  // A second self-registration fails and changes nothing.
  EXPECT_FALSE(ns.register_self(ipc_role_backend, self()));
  EXPECT_EQ(entry(ns, 1).state, 0u);
  ns.unregister_self();
  EXPECT_EQ(entry(ns, 0).state, 0u);
  EXPECT_EQ(entry(ns, 0).pid, 0u);
}

TEST_F(ipc_namespace_test, unique_roles_refuse_a_live_holder_and_take_over_a_dead_one) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  for (std::uint32_t role : {ipc_role_service, ipc_role_backend, ipc_role_control}) {
    SCOPED_TRACE(role);
    std::unique_ptr<child_t> holder = registered_child(role);
    ASSERT_TRUE(holder->result());
    const upid_t held = ns.find(role, role == ipc_role_service ? 77 : self_uid());
    EXPECT_EQ(held.pid, holder->pid());
    const std::uint32_t index = [&] {
      for (std::uint32_t i = 0; i < 1024; ++i)
        if (entry(ns, i).pid == holder->pid()) return i;
      return 9999u;
    }();
    ASSERT_LT(index, 1024u);

    EXPECT_FALSE(ns.register_process(role, upid_t(4242)));  // live holder
    holder->kill();
    ASSERT_TRUE(ns.register_process(role, upid_t(4242)));  // dead holder: taken over
    EXPECT_EQ(entry(ns, index).pid, 4242u);
    EXPECT_EQ(entry(ns, index).state, 1u);
    // The same launcher registering the same process again reuses it.
    ASSERT_TRUE(ns.register_process(role, upid_t(4242)));
    EXPECT_EQ(ns.count(role), 1u);
    ns.lock();
    std::memset(static_cast<char*>(ns.table_bytes()) + 24 * index, 0, 24);
    ns.unlock();
  }
  // Shared roles take a new entry for each process.
  std::unique_ptr<child_t> a = registered_child(ipc_role_frontend);
  std::unique_ptr<child_t> b = registered_child(ipc_role_frontend);
  ASSERT_TRUE(a->result() && b->result());
  EXPECT_EQ(ns.count(ipc_role_frontend), 2u);
}

TEST_F(ipc_namespace_test, launcher_cannot_register_a_backend_that_registered_itself) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  std::unique_ptr<child_t> backend = registered_child(ipc_role_backend);
  ASSERT_TRUE(backend->result());
  EXPECT_FALSE(ns.register_process(ipc_role_backend, upid_t(backend->pid())));
  EXPECT_FALSE(ns.register_process(ipc_role_backend, upid_t()));
  ipc_namespace_t closed;
  EXPECT_FALSE(closed.register_process(ipc_role_backend, upid_t(5)));
}

TEST_F(ipc_namespace_test, lookups_and_describe) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  auto* entries = static_cast<ipc_table_entry_t*>(ns.table_bytes());
  entries[0] = {1, ipc_role_backend, 0, 500, 501};
  entries[1] = {2, ipc_role_backend, 0, 600, 601};
  entries[2] = {2, ipc_role_service, 0, 700, 9};
  entries[3] = {2, ipc_role_control, 0, 800, 501};
  entries[4] = {2, ipc_role_global_settings, 0, 900, 0};
  entries[5] = {1, ipc_role_message_system, 0, 1000, 0};
  entries[6] = {2, 42, 0, 1100, 0};
  entries[7] = {2, ipc_role_settings, 0, 1200, 0};
  entries[8] = {2, ipc_role_hub, 0, 1300, 0};
  entries[9] = {2, ipc_role_frontend, 0, 1400, 0};

  EXPECT_EQ(ns.find(ipc_role_service, 12345).pid, 700u);
  EXPECT_EQ(ns.find(ipc_role_backend, 0xFFFFFFFF).pid, 500u);
  EXPECT_EQ(ns.find(ipc_role_backend, 601).pid, 600u);
  EXPECT_FALSE(ns.find(ipc_role_backend, 602).is_valid());
  EXPECT_EQ(ns.count(ipc_role_backend), 2u);

  struct case_t {
    std::uint32_t pid;
    const char* text;
    std::uint32_t role;
  } cases[] = {
      {500, "500 (backend:501)", 2}, {700, "700 (service)", 1},
      {800, "800 (control:501)", 4}, {900, "900 (global settings)", 5},
      {1000, "1000 (unknown)", 7},   {1100, "1100 (unknown)", 42},
      {1200, "1200 (settings)", 6},  {1300, "1300 (hub)", 8},
      {1400, "1400 (frontend)", 3},  {31337, "31337", 0},
  };
  for (const case_t& c : cases) {
    const ipc_process_info_t info = ns.describe(upid_t(c.pid));
    EXPECT_STREQ(info.text.c_str(), c.text);
    EXPECT_EQ(info.role, c.role);
    EXPECT_EQ(info.process.pid, c.pid);
  }
}

TEST_F(ipc_namespace_test, full_table_refuses_what_it_cannot_reuse) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  auto* entries = static_cast<ipc_table_entry_t*>(ns.table_bytes());
  for (std::uint32_t i = 0; i < 1024; ++i) entries[i] = {1, ipc_role_frontend, 0, 100000 + i, 0};
  EXPECT_FALSE(ns.register_self(ipc_role_frontend, self()));
  EXPECT_FALSE(ns.register_process(ipc_role_hub, upid_t(77)));
  // An on-behalf entry of the same process, role and user is reused.
  entries[5] = {1, ipc_role_frontend, 0, 77, self_uid()};
  EXPECT_TRUE(ns.register_process(ipc_role_frontend, upid_t(77)));
}

TEST_F(ipc_namespace_test, a_holder_that_dies_with_the_mutex_blocks_nobody) {
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, false));
  const base::string_t prefix = prefix_;
  child_t holder([prefix] {
    static ipc_namespace_t held;
    if (!held.open(prefix, false)) return false;
    held.lock();
    return true;
  });
  ASSERT_TRUE(holder.result());
  holder.kill();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(ns.register_self(ipc_role_frontend, self()));
  EXPECT_EQ(ns.find(ipc_role_frontend, self_uid()), self());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(ipc_namespace_test, watcher_reports_start_and_one_stop_after_kill) {
  ipc_namespace_t made;
  ASSERT_TRUE(made.create(prefix_, false));
  // A backend that also listens, as backends do; forked before this
  // process runs threads. The watcher reports it as started when it begins.
  const base::string_t prefix = prefix_;
  auto backend = std::make_unique<child_t>([prefix] {
    static ipc_namespace_t ns;
    static ipc_connect_queue_t queue;
    return ns.open(prefix, false) &&
           ns.register_self(ipc_role_backend, upid_t(base::current_pid())) &&
           queue.listen(ns.scope(), upid_t(base::current_pid()));
  });
  ASSERT_TRUE(backend->result());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t service(true);
    ASSERT_TRUE(service.create(prefix_, false));
    ASSERT_TRUE(service.register_self(ipc_role_service, self()));
    service.watch();
    EXPECT_EQ(service.state(), ipc_namespace_t::watched);
    const std::uint32_t pid = backend->pid();
    const std::string queue_event =
        base::named_event_t::fifo_path(
            ipc_scope_t{prefix_, false, self_uid()}.connect_queue(upid_t(pid)).with_suffix("evt"),
            0)
            .c_str();
    fiber::msg_ref_t started = tqnet::test::receive_matching(
        [](const fiber::msg_ref_t& m) { return fiber::msg_cast<process_start_msg_t>(m); });
    ASSERT_TRUE(started);
    EXPECT_EQ(fiber::msg_cast<process_start_msg_t>(started)->process.pid, pid);
    EXPECT_EQ(fiber::msg_cast<process_start_msg_t>(started)->source, &service);

    EXPECT_TRUE(std::filesystem::exists(queue_event));
    const auto killed = std::chrono::steady_clock::now();
    backend->kill();
    fiber::msg_ref_t stopped = tqnet::test::receive_matching(
        [](const fiber::msg_ref_t& m) { return fiber::msg_cast<process_stop_msg_t>(m); }, 4000);
    ASSERT_TRUE(stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(3000));
    EXPECT_EQ(fiber::msg_cast<process_stop_msg_t>(stopped)->process.pid, pid);
    EXPECT_FALSE(service.find(ipc_role_backend, self_uid()).is_valid());
    // The ended process's connect queue went with its entry.
    EXPECT_FALSE(std::filesystem::exists(queue_event));
    // Only one stop.
    EXPECT_FALSE(tqnet::test::receive_matching(
        [](const fiber::msg_ref_t& m) { return fiber::msg_cast<process_stop_msg_t>(m); }, 2500));
    service.close();
  });
}

TEST_F(ipc_namespace_test, find_service_falls_back_to_the_local_namespace) {
  ipc_namespace_t owner;
  ASSERT_TRUE(owner.create(prefix_, false));
  ASSERT_TRUE(owner.register_self(ipc_role_service, self()));
  ipc_namespace_t client;
  EXPECT_EQ(client.find_service(prefix_), self());
  EXPECT_EQ(client.state(), ipc_namespace_t::open_state);
  EXPECT_FALSE(client.is_global());
  EXPECT_EQ(quiver::get_ipc_scope(), 1u);

  ipc_namespace_t global;
  ASSERT_TRUE(global.create(prefix_, true));
  EXPECT_EQ(quiver::get_ipc_scope(), 2u);
  // A dead service in the global namespace does not hide the local one.
  auto* entries = static_cast<ipc_table_entry_t*>(global.table_bytes());
  entries[0] = {2, ipc_role_service, 0, 0x7FFFFFF0, 0};
  EXPECT_EQ(client.find_service(prefix_), self());
  EXPECT_FALSE(client.is_global());

  owner.unregister_self();
  EXPECT_FALSE(client.find_service(prefix_).is_valid());
  EXPECT_EQ(client.state(), ipc_namespace_t::closed);
}

TEST_F(ipc_namespace_test, only_root_makes_the_global_namespace_and_a_planted_one_is_replaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const base::string_t prefix = prefix_;
  const ipc_scope_t global{prefix_, true, 0};
  const base::system_object_name_t table_name =
      global.object(global.namespace_name(korvane_version())).with_suffix("shm");
  child_t planter([prefix, table_name] {
    if (!test::become_other_user()) return false;
    ipc_namespace_t ns;
    if (ns.create(prefix, true)) return false;
    // Nor can it make a table of its own under the global name, among
    // root's objects.
    base::shared_memory_t planted;
    planted.set_home(0);
    return !planted.create(table_name, ipc_process_table_t::byte_size, 0666);
  });
  ASSERT_TRUE(planter.result());
  // Clients do not take it.
  ipc_namespace_t client;
  EXPECT_FALSE(client.open(prefix_, true));
  ipc_namespace_t service;
  ASSERT_TRUE(service.create(prefix_, true));
  base::shared_memory_t table;
  ASSERT_TRUE(table.open_existing(table_name));
  EXPECT_EQ(table.owner_uid(), 0);
  EXPECT_FALSE(service.find(ipc_role_service, 0).is_valid());
}

TEST_F(ipc_namespace_test, another_user_is_neither_registered_nor_taken_as_service) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  ipc_namespace_t local;
  ASSERT_TRUE(local.create(prefix_, false));
  ipc_namespace_t global;
  ASSERT_TRUE(global.create(prefix_, true));
  const base::string_t prefix = prefix_;

  // Root's per-user namespace cannot even be opened by another user, by
  // name or through the raw segment.
  child_t outsider([prefix] {
    if (!test::become_other_user()) return false;
    ipc_scope_t roots{prefix, false, 0};
    base::shared_memory_t raw;
    ipc_namespace_t ns;
    const bool opened_raw =
        raw.open_existing(roots.object(roots.namespace_name(korvane_version())).with_suffix("shm"));
    // Its own per-user namespace is another one (named with its uid).
    const bool opened_own = ns.open(prefix, false);
    return !opened_raw && !opened_own;
  });
  EXPECT_TRUE(outsider.result());

  // The global table is root's to write: another user reads it, may not
  // register as the service, and cannot write an entry of its own, nor
  // register itself while no service lists it.
  const base::system_object_name_t table_name =
      ipc_scope_t{prefix_, true, 0}
          .object(ipc_scope_t{prefix_, true, 0}.namespace_name(korvane_version()))
          .with_suffix("shm");
  child_t squatter([prefix, table_name] {
    static ipc_namespace_t ns;
    if (!test::become_other_user() || !ns.open(prefix, true)) return false;
    if (ns.register_self(ipc_role_service, upid_t(base::current_pid()))) return false;
    base::shared_memory_t raw;
    if (raw.open_existing(table_name)) return false;
    return !ns.register_self(ipc_role_frontend, upid_t(base::current_pid()));
  });
  ASSERT_TRUE(squatter.result());
  EXPECT_FALSE(global.find(ipc_role_service, 0).is_valid());
  EXPECT_FALSE(global.find(ipc_role_frontend, test::other_uid).is_valid());
  ipc_namespace_t client;
  EXPECT_FALSE(client.find_service(prefix_).is_valid());
  EXPECT_FALSE(global.is_trusted_service(upid_t(squatter.pid()), test::other_uid));
}

// Where no runtime directory is, a user's objects live in a directory of
// the shared temporary one: made first by another user, it is refused with
// the reason, never used.
TEST_F(ipc_namespace_test, a_users_object_directory_another_user_made_first_is_refused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const std::string dir = (root_ / "tmp/korvane-65534").string();
  child_t maker([dir] {
    return ::setgid(65533) == 0 && ::setuid(65533) == 0 && ::mkdir(dir.c_str(), 0777) == 0 &&
           ::chmod(dir.c_str(), 0777) == 0;
  });
  ASSERT_TRUE(maker.result());
  const base::string_t prefix = prefix_;
  child_t user([prefix] {
    if (!test::become_other_user()) return false;
    ipc_namespace_t ns;
    base::named_event_t event;
    return !ns.create(prefix, false) && !event.open(base::system_object_name_t(prefix, "evt")) &&
           platform::object_home(test::other_uid).problem.find("belongs to user 65533") !=
               std::string::npos;
  });
  EXPECT_TRUE(user.result());
}

}  // namespace
}  // namespace app
