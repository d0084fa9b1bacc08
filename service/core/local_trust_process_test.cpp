// The real executable as the system-wide service beside processes of
// another user that write whatever they may into the shared IPC objects.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/entry/program_version.h"
#include "app/ipc/ipc_link_test_util.h"
#include "app/ipc/ipc_mailbox.h"
#include "app/ipc/ipc_process_table.h"
#include "app/ipc/ipc_role.h"
#include "base/process/process_mutex.h"
#include "base/process/shared_memory.h"
#include "pluginhost/cache.h"
#include "pluginhost/register.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "rpc/apartments/ipc_apartment.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/channel.h"
#include "rpc/ipc/names.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/interfaces/service.h"
#include "service/core/client_process_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using base::upid_t;
using test::service_link_t;
using test::service_process_t;

upid_t self() { return upid_t(base::current_pid()); }

client_properties_packet_t properties() {
  return client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0);
}

// Writes a self-registration of `pid` into a free entry of the table, with
// fields no registration would choose (root's writing: nobody else may).
bool plant_entry(ipc_namespace_t& ns, std::uint32_t role, std::uint32_t user_id,
                 std::uint32_t pid) {
  if (ns.table_bytes() == nullptr) return false;
  ipc_process_table_t table(ns.table_bytes());
  for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
    ipc_table_entry_t& entry = table.at(i);
    if (entry.state != ipc_entry_free) continue;
    entry.role = role;
    entry.user_id = user_id;
    entry.pid = pid;
    entry.tag = 0;
    entry.state = ipc_entry_self;
    return true;
  }
  return false;
}

// The entry the table holds for `pid`, when there is one.
std::optional<ipc_table_entry_t> entry_of(ipc_namespace_t& ns, std::uint32_t pid) {
  ipc_process_table_t table(ns.table_bytes());
  for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
    if (table.at(i).state != ipc_entry_free && table.at(i).pid == pid) return table.at(i);
  }
  return std::nullopt;
}

// What a process that may write a mutex's segment can do to the mutex.
enum damage_t { held_and_unmapped, foreign_holder, broken_kind };

// A process that goes on using robust mutexes keeps its mapping of the one
// it holds (glibc links them through their own memory).
bool damage_mutex(base::process_mutex_t& mutex, base::shared_memory_t& raw, damage_t damage,
                  bool unmap = true) {
  auto* shared = static_cast<pthread_mutex_t*>(raw.data());
  switch (damage) {
    case held_and_unmapped:
      // Held, and never marked dead: the holder's mapping is gone.
      if (!mutex.lock()) return false;
      if (unmap) mutex.close();
      return true;
    case foreign_holder:
      shared->__data.__lock = 1;
      shared->__data.__owner = 1;
      return true;
    case broken_kind:
      shared->__data.__kind = 0x7f;
      return true;
  }
  return false;
}

// Damages the mutex of that name: root's where root lets every user open
// it, else (nobody else makes anything among root's objects) one the other
// user makes under the name among its own.
bool damage_named_mutex(const base::system_object_name_t& name, damage_t damage) {
  static base::process_mutex_t mutex;
  static base::shared_memory_t raw;
  for (const std::uint32_t home : {0u, test::other_uid}) {
    mutex.set_home(home);
    raw.set_home(home);
    if (mutex.open(name, 0666) &&
        raw.open(name, base::shared_memory_t::mode_open_existing, 0, 0666)) {
      return damage_mutex(mutex, raw, damage);
    }
  }
  return false;
}

// The owners of the entries the service published under `keys` in the
// system-wide RPC object table (root's), read raw; empty until all are there.
std::vector<quiver::rpc_address_t> rpc_table_owners(const std::vector<quiver::guid_t>& keys) {
  base::shared_memory_t table;
  table.set_quiet();
  if (!table.open_existing(quiver::ipc_object_name(2, "qipcstobjs"))) return {};
  std::vector<quiver::rpc_address_t> owners;
  for (const quiver::guid_t& key : keys) {
    for (std::uint32_t i = 0; i < quiver_impl::ipc_apartment_t::storage_entries; ++i) {
      quiver_impl::storage_slot_t slot{};
      if (!table.read_at(i * sizeof slot, &slot, sizeof slot) || !slot.used) continue;
      if (quiver::guid_t{slot.key[0], slot.key[1]} != key) continue;
      owners.push_back({slot.owner_thread, slot.owner_process, slot.owner_fiber, 0});
      break;
    }
  }
  return owners.size() == keys.size() ? owners : std::vector<quiver::rpc_address_t>();
}

// Opens `owner`'s mailbox and gateway among root's objects, as a sender would.
bool opens_roots_channel(const quiver::rpc_address_t& owner) {
  try {
    const quiver::object_factory_ref_t factory = quiver::get_runtime()->get_object_factory();
    quiver::ipc_channel_ref_t channel(new quiver::ipc_channel_t(0, owner, factory.get(), 0));
    channel->open_as_sender();
    channel->close(false);
    return true;
  } catch (const quiver::except_t&) {
    return false;
  }
}

// Bounds of the attackers' waits: generous, as the suite runs under load.
constexpr std::uint32_t attack_wait_ms = 20000;

class local_trust_process_test : public test::ipc_test_t {
 protected:
  static constexpr std::uint32_t first_packet_ms = 4000;

  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the system-wide service";
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    if (!settings_.empty()) {
      std::filesystem::create_directories(root_ / "etc/korvane");
      std::ofstream(root_ / "etc/korvane/system.conf") << settings_;
    }
    service_ = std::make_unique<service_process_t>(
        root_.string(), prefix_.c_str(), "--service",
        std::vector<std::string>{"KORVANE_IPC_FIRST_PACKET_MS=" + std::to_string(first_packet_ms)});
    ASSERT_GT(service_->pid(), 0);
    ASSERT_TRUE(service_->log_shows("Service ready")) << service_->log();
  }
  void TearDown() override {
    if (service_) {
      service_->terminate();
      EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    }
    ipc_test_t::TearDown();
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

  // A client of the service: the command-line id query, as root.
  test::run_result_t query_id() const {
    return test::run_command(
        {KORVANE_EXECUTABLE, "--get-id"},
        {"KORVANE_ROOT=" + root_.string(), "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())});
  }

  std::unique_ptr<service_process_t> service_;
  // The service's "system.conf", when it is to have one.
  std::string settings_;
};

// The same with a relay configured, so that the network RPC service runs.
class local_trust_online_process_test : public local_trust_process_test {
 protected:
  local_trust_online_process_test() {
    settings_ = relay_.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
  }
  ::testing::test_relay_t relay_{{{"r1", "127.0.0.1", 0}}};
};

TEST_F(local_trust_process_test, another_user_is_listed_only_as_the_kernel_names_it) {
  const base::system_object_name_t table_name =
      ipc_scope_t{prefix_, true, 0}
          .object(ipc_scope_t{prefix_, true, 0}.namespace_name(korvane_version()))
          .with_suffix("shm");
  // The table is root's to write; the service lists the process with its
  // own pid and uid, whatever role it asks for but the service's.
  std::unique_ptr<test::child_t> client = other_user([table_name](ipc_namespace_t& ns) {
    base::shared_memory_t raw;
    if (raw.open_existing(table_name)) return false;
    if (ns.register_self(ipc_role_service, self())) return false;
    if (!ns.register_self(ipc_role_frontend, self())) return false;
    const std::optional<ipc_table_entry_t> entry = entry_of(ns, base::current_pid());
    if (!entry || entry->user_id != test::other_uid || entry->role != ipc_role_frontend) {
      return false;
    }
    ns.unregister_self();
    // Bounded: the service takes it out at once.
    for (int i = 0; i < 300 && entry_of(ns, base::current_pid()); ++i) ::usleep(10000);
    return !entry_of(ns, base::current_pid());
  });
  EXPECT_TRUE(client->result()) << service_->log();
}

TEST_F(local_trust_process_test, the_tables_user_of_a_link_never_overrides_the_kernels) {
  // Listed (by root, as a stale entry would be) as a frontend of root, the
  // process of user 65534 is no client of root's, nor of anybody's: its
  // link is dropped unanswered.
  std::unique_ptr<test::child_t> forger = other_user([](ipc_namespace_t& ns) {
    for (int i = 0; i < 500 && !entry_of(ns, base::current_pid()); ++i) ::usleep(10000);
    if (!entry_of(ns, base::current_pid())) return false;
    service_link_t link(ns, self());
    if (!result_is_success(link.writer().send(properties()))) return false;
    return link.closed_within(5000);
  });
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.open(prefix_, true));
  ASSERT_TRUE(plant_entry(ns, ipc_role_frontend, 0, forger->pid()));
  EXPECT_TRUE(forger->result()) << service_->log();
  EXPECT_TRUE(service_->log_shows("registered under another user")) << service_->log();
}

TEST_F(local_trust_process_test,
       another_users_worst_to_the_shared_locks_leaves_the_service_answering) {
  ASSERT_EQ(query_id().code(), 0);
  const upid_t service(static_cast<std::uint32_t>(service_->pid()));
  struct case_t {
    const char* name;
    // In the child, with the global namespace open.
    std::function<bool(ipc_namespace_t&)> attack;
  };
  std::vector<case_t> cases;
  for (const damage_t damage : {held_and_unmapped, foreign_holder, broken_kind}) {
    // The namespace's own lock and the service's connect queue lock, as
    // their names were (whether or not they exist).
    cases.push_back({"namespace lock", [damage](ipc_namespace_t& ns) {
                       const base::system_object_name_t name =
                           ns.scope().object(ns.scope().namespace_name(korvane_version()));
                       return damage_named_mutex(name.with_suffix("mtx"), damage);
                     }});
    cases.push_back({"connect queue lock", [damage, service](ipc_namespace_t& ns) {
                       return damage_named_mutex(
                           ns.scope().connect_queue(service).with_suffix("mtx"), damage);
                     }});
    // The lock of the queue's event, which every user may open.
    cases.push_back(
        {"connect queue event lock", [damage, service](ipc_namespace_t& ns) {
           return damage_named_mutex(
               ns.scope().connect_queue(service).with_suffix("evt").with_suffix("event_mtx"),
               damage);
         }});
    // The memory of the process's own link to the service: sealed, so it
    // neither shrinks nor grows; its counts scribbled over beyond any
    // capacity make the service give the link up.
    cases.push_back({"link memory", [](ipc_namespace_t& ns) {
                       if (!ns.register_self(ipc_role_frontend, self())) return false;
                       service_link_t link(ns, self());
                       if (!result_is_success(link.writer().send(properties()))) return false;
                       // The service reads the link's second mailbox.
                       ipc_mailbox_t& box = link.socket().link_parts().write_mailbox;
                       if (!box.is_sealed() || ::ftruncate(box.sealed_fd(), 0) == 0 ||
                           ::ftruncate(box.sealed_fd(), 4 << 20) == 0) {
                         return false;
                       }
                       std::memset(static_cast<char*>(box.raw()) + 4, 0xff, 8);
                       box.signal();
                       return link.closed_within(attack_wait_ms);
                     }});
  }
  // The table itself: every entry wiped, then filled with a live process.
  cases.push_back({"process table", [](ipc_namespace_t& ns) {
                     const base::system_object_name_t name =
                         ns.scope().object(ns.scope().namespace_name(korvane_version()));
                     base::shared_memory_t raw;
                     if (!raw.open_existing(name.with_suffix("shm"))) return true;
                     auto* entries = static_cast<ipc_table_entry_t*>(raw.data());
                     for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
                       entries[i] = {ipc_entry_self, ipc_role_frontend, 0, 1, test::other_uid};
                     }
                     return true;
                   }});
  const char* damage_names[] = {"held and unmapped", "foreign holder", "broken kind", "scribbled"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].name) + ", " + damage_names[i / 4]);
    std::unique_ptr<test::child_t> attacker = other_user(cases[i].attack);
    EXPECT_TRUE(attacker->result(3 * attack_wait_ms));
    const test::run_result_t answer = query_id();
    EXPECT_EQ(answer.code(), 0) << answer.out << answer.err << service_->log();
  }
}

// A user with a home of its own, made for the test and removed after it.
class throwaway_user_t {
 public:
  explicit throwaway_user_t(const std::filesystem::path& home) : home_(home) {
    name_ = "kvt" + std::to_string(::getpid() % 100000);
    const std::string command = "useradd -M -N -g 65534 -s /usr/sbin/nologin -d '" + home.string() +
                                "' " + name_ + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return;
    if (const passwd* entry = ::getpwnam(name_.c_str())) uid_ = entry->pw_uid;
    std::filesystem::create_directories(home);
    (void)!::chown(home.c_str(), uid_, 65534);
  }
  ~throwaway_user_t() {
    if (uid_ != 0) (void)!std::system(("userdel " + name_ + " 2>/dev/null").c_str());
  }
  throwaway_user_t(const throwaway_user_t&) = delete;
  throwaway_user_t& operator=(const throwaway_user_t&) = delete;

  std::uint32_t uid() const { return uid_; }
  const std::filesystem::path& home() const { return home_; }
  // In a child: become the user.
  bool become() const {
    return uid_ != 0 && ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(uid_) == 0;
  }

 private:
  std::filesystem::path home_;
  std::string name_;
  std::uint32_t uid_ = 0;
};

// Starts `argv` (stdout to /dev/null, stderr to `err`) with `env`.
pid_t start_quietly(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& err = "/dev/null") {
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = env;
  std::vector<char*> arg_list;
  for (std::string& arg : args) arg_list.push_back(arg.data());
  arg_list.push_back(nullptr);
  std::vector<char*> var_list;
  for (std::string& var : vars) var_list.push_back(var.data());
  var_list.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (::posix_spawn(&pid, arg_list[0], &actions, nullptr, arg_list.data(), var_list.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// What a user may do to the segments it can write while its links to the
// service are made: rewrite the words glibc links a held robust mutex by
// (bytes 24-39 of a 64-byte mutex segment), or cut every segment to nothing.
enum segment_attack_t { rewrite_robust_list, truncate_segments };

// The files the objects of a link between the service and a client would
// have: the client's mailboxes among its user's objects (or root's, when
// the service made them), the lock of the service's connect queue event,
// and the RPC objects the service keeps among the user's.
std::vector<std::string> link_object_files(const ipc_scope_t& scope,
                                           const std::vector<std::string>& dirs,
                                           std::uint32_t client, std::uint32_t service) {
  std::vector<std::string> files;
  std::vector<base::system_object_name_t> names = {
      scope.connect_queue(upid_t(service)).with_suffix("evt").with_suffix("event_mtx")};
  for (std::uint32_t number = 0; number < 8; ++number) {
    const base::system_object_name_t mailbox = scope.mailbox(upid_t(client), number);
    names.push_back(mailbox.with_suffix("shm"));
    names.push_back(mailbox.with_suffix("mtx"));
    names.push_back(mailbox.with_suffix("evt").with_suffix("event_mtx"));
  }
  for (const std::string& dir : dirs) {
    for (const base::system_object_name_t& name : names) {
      files.push_back(dir + "/" + name.system_name().c_str());
    }
    // And whatever else the user can write there, such as the objects of
    // the calls root serves among the user's: the object storage and its
    // lock, and every RPC mailbox's lock, control block and segments, whose
    // names hold addresses known only to their makers.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      files.push_back(entry.path().string());
  }
  return files;
}

// Holds the files of the links the user can write and strikes them again
// and again; they are looked for anew now and then, as links come.
class segment_attacker_t {
 public:
  segment_attacker_t(std::function<std::vector<std::string>()> files, segment_attack_t attack)
      : files_(std::move(files)), attack_(attack) {}
  ~segment_attacker_t() { drop(); }
  segment_attacker_t(const segment_attacker_t&) = delete;
  segment_attacker_t& operator=(const segment_attacker_t&) = delete;

  void strike() {
    if (passes_++ % 64 == 0) rescan();
    static const char words[16] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                                   'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'};
    if (attack_ == truncate_segments) {
      for (const int fd : fds_) (void)!::ftruncate(fd, 0);
      return;
    }
    // Stores, not writes: the words must change while the service holds
    // the lock, for a few microseconds.
    for (int round = 0; round < 4096; ++round) {
      for (void* mapping : mappings_) {
        std::memcpy(static_cast<char*>(mapping) + 24, words, sizeof(words));
        std::atomic_signal_fence(std::memory_order_seq_cst);
      }
    }
  }

 private:
  void drop() {
    for (void* mapping : mappings_) ::munmap(mapping, 64);
    mappings_.clear();
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }
  void rescan() {
    drop();
    {
      for (const std::string& file : files_()) {
        const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool wanted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                            (attack_ == truncate_segments || st.st_size == 64);
        void* mapping = wanted && attack_ == rewrite_robust_list
                            ? ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                            : MAP_FAILED;
        if (mapping != MAP_FAILED) mappings_.push_back(mapping);
        if (wanted) {
          fds_.push_back(fd);
        } else {
          ::close(fd);
        }
      }
    }
  }

  std::function<std::vector<std::string>()> files_;
  segment_attack_t attack_;
  std::vector<int> fds_;
  std::vector<void*> mappings_;
  std::uint64_t passes_ = 0;
};

TEST_F(local_trust_process_test,
       a_user_who_rewrites_or_cuts_its_segments_while_it_links_leaves_the_service_answering) {
  // A user with a home, so that its queries get as far as the link.
  throwaway_user_t user(root_ / "home/user");
  ASSERT_NE(user.uid(), 0u) << "no throw-away user";
  const std::string uid = std::to_string(user.uid());
  const std::vector<std::string> dirs = {(root_ / "tmp" / ("korvane-" + uid)).string(),
                                         (root_ / "run/user" / uid / "korvane").string(),
                                         (root_ / "run/korvane").string()};
  std::vector<std::string> env = test::sanitizer_environment();
  env.insert(env.end(),
             {"LANG=C.UTF-8", "HOME=" + user.home().string(), "KORVANE_ROOT=" + root_.string(),
              "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())});
  const ipc_scope_t scope{prefix_, true, 0};
  const std::uint32_t service = static_cast<std::uint32_t>(service_->pid());
  constexpr int queries = 12;
  for (const segment_attack_t attack : {rewrite_robust_list, truncate_segments}) {
    SCOPED_TRACE(attack == rewrite_robust_list ? "robust list words" : "truncation");
    test::child_t attacker([&] {
      if (!user.become()) return false;
      // Every query links to the service; the segments are attacked
      // without pause while it runs (bounded by the query's time).
      pid_t pid = -1;
      segment_attacker_t segments(
          [&] { return link_object_files(scope, dirs, static_cast<std::uint32_t>(pid), service); },
          attack);
      int answered = 0;
      for (int query = 0; query < queries; ++query) {
        // Every other one a frontend that calls the user's notification
        // service, which root keeps among the user's objects.
        pid = query % 2 == 0
                  ? start_quietly({KORVANE_EXECUTABLE, "--get-id"}, env)
                  : start_quietly({KORVANE_TEST_CLIENT, "--parent=" + std::to_string(::getpid()),
                                   "user-notifications", "second", "0"},
                                  env);
        if (pid < 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
          if (std::chrono::steady_clock::now() > end) ::kill(pid, SIGKILL);
          segments.strike();
        }
        answered += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
      }
      // The attack spoils the user's own links at most.
      std::fprintf(stderr, "%d of %d queries answered\n", answered, queries);
      return true;
    });
    EXPECT_TRUE(attacker.result(queries * 35000));
    const test::run_result_t answer = query_id();
    EXPECT_EQ(answer.code(), 0) << answer.out << answer.err << service_->log();
  }
}

TEST_F(local_trust_process_test, a_temporary_folder_another_user_made_first_is_refused_in_words) {
  throwaway_user_t victim(root_ / "home/victim");
  ASSERT_NE(victim.uid(), 0u) << "no throw-away user";
  // Made by the other user before the victim ever ran (no runtime
  // directory: the fallback folder in the temporary directory).
  const std::string folder = (root_ / "tmp" / ("korvane-" + std::to_string(victim.uid()))).string();
  std::unique_ptr<test::child_t> squatter = std::make_unique<test::child_t>([folder] {
    return test::become_other_user() && ::mkdir(folder.c_str(), 0777) == 0 &&
           ::chmod(folder.c_str(), 0777) == 0;
  });
  ASSERT_TRUE(squatter->result());
  std::vector<std::string> env = test::sanitizer_environment();
  env.insert(env.end(),
             {"LANG=C.UTF-8", "HOME=" + victim.home().string(), "KORVANE_ROOT=" + root_.string(),
              "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())});
  const std::string err = (victim.home() / "err.txt").string();
  test::child_t query([&] {
    if (!victim.become()) return false;
    const pid_t pid = start_quietly({KORVANE_EXECUTABLE, "--get-id"}, env, err);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    // Refused in words: an exit with a status, never a signal.
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
  });
  const bool refused = query.result(40000);
  std::string said;
  {
    std::ifstream in(err);
    said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string traced;
  {
    std::ifstream in(victim.home() / ".korvane/korvane.trace");
    traced.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_TRUE(refused) << said << traced << service_->log();
  EXPECT_NE(said.find(folder), std::string::npos) << said;
  const test::run_result_t answer = query_id();
  EXPECT_EQ(answer.code(), 0) << answer.out << answer.err << service_->log();
}

TEST_F(local_trust_process_test, links_that_keep_silent_are_capped_per_user_and_closed) {
  constexpr int silent_links = 12;
  std::unique_ptr<test::child_t> quiet = other_user([](ipc_namespace_t& ns) {
    static std::vector<std::unique_ptr<service_link_t>> links;
    if (!ns.register_self(ipc_role_frontend, self())) return false;
    for (int i = 0; i < silent_links; ++i)
      links.push_back(std::make_unique<service_link_t>(ns, self()));
    return true;
  });
  ASSERT_TRUE(quiet->result());
  // Another user's client is served while those links wait.
  const test::run_result_t answer = query_id();
  EXPECT_EQ(answer.code(), 0) << answer.err << service_->log();
  EXPECT_TRUE(service_->log_shows("User 65534 has 8 links that have not spoken"))
      << service_->log();
  EXPECT_TRUE(service_->log_shows("sent nothing in 4000 ms; closed", 3 * first_packet_ms))
      << service_->log();
  // Once they are closed the user may link again.
  std::unique_ptr<test::child_t> later = other_user([](ipc_namespace_t& ns) {
    if (!ns.register_self(ipc_role_frontend, self())) return false;
    service_link_t link(ns, self());
    link.take<service_packet_07_t>();
    if (!result_is_success(link.writer().send(properties()))) return false;
    return static_cast<bool>(link.next<service_packet_07_t>(5000));
  });
  EXPECT_TRUE(later->result()) << service_->log();
}

TEST_F(local_trust_online_process_test,
       another_user_neither_finds_nor_calls_the_services_rpc_objects) {
  spine::register_factories();
  quiver_impl::register_all_transport_interfaces();
  // The service's names, as a root process of the system-wide scope sees them.
  struct names_t {
    explicit names_t(const base::string_t& prefix) {
      quiver::set_ipc_prefix(prefix);
      scope_before = quiver::set_ipc_scope(2);
    }
    ~names_t() {
      quiver::set_ipc_scope(scope_before);
      quiver::set_ipc_prefix(base::string_t());
    }
    std::uint32_t scope_before = 1;
  } names(prefix_);
  const std::vector<quiver::guid_t> keys = {quiver_impl::tqnet_service_object_id,
                                            spine::i_cache_service_t::interface_id};
  // Published once the service's actors run.
  std::vector<quiver::rpc_address_t> owners;
  for (int i = 0; i < 400 && owners.empty(); ++i) {
    owners = rpc_table_owners(keys);
    if (owners.empty()) ::usleep(25000);
  }
  ASSERT_EQ(owners.size(), keys.size()) << service_->log();

  // A process of user 65534 (a program of its own: the relay has threads
  // here) looks for them and opens what it can of the publishers'.
  std::vector<std::string> scenario = {"rpc-stranger"};
  for (const quiver::rpc_address_t& owner : owners) {
    scenario.push_back(std::to_string(owner.process_id) + ":" + std::to_string(owner.thread_id) +
                       ":" + std::to_string(owner.fiber_id));
  }
  test::client_process_t stranger(root_, prefix_, test::other_uid, scenario);
  ASSERT_TRUE(stranger.started());
  EXPECT_TRUE(stranger.result(30000)) << service_->log();

  // The control: the same lookups and opens as root find both objects (the
  // lookup posts its acquire to the publisher), and the cache answers.
  {
    quiver::runtime_scope_t scope(quiver::flag_interproc);
    for (const quiver::rpc_address_t& owner : owners) EXPECT_TRUE(opens_roots_channel(owner));
    const auto storage = quiver::query<quiver_impl::i_interproc_object_storage_t>(
        quiver::get_runtime()->get_interproc_object_storage().get());
    ASSERT_TRUE(storage);
    const auto network = quiver::query<quiver_impl::i_tqnet_service_t>(
        storage->get_object(quiver_impl::tqnet_service_object_id).get());
    ASSERT_TRUE(network);
    const auto cache = quiver::query<spine::i_cache_service_t>(
        storage->get_object(spine::i_cache_service_t::interface_id).get());
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->cache_open(spine::cache_type_global, "probe"));
  }
}

}  // namespace
}  // namespace app
