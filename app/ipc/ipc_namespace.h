#pragma once
// The per-process handle of an IPC namespace: the process table, its mutex
// (per-user namespaces only) and its event. Processes register under their role; lookups find the
// service and the backend of a user; the service watches the table and
// hears of processes that appear and vanish.
//
// The table is a directory of hints that every process of the namespace
// may write: the service is taken from it only when the kernel says its
// process runs as root (global namespace) or as this user (per-user one).

#include <cstdint>
#include <optional>
#include <vector>

#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_process_table.h"
#include "app/ipc/ipc_role.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/process/named_event.h"
#include "base/process/process.h"
#include "base/process/process_mutex.h"
#include "base/process/process_watcher.h"
#include "base/process/shared_memory.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace fiber {
class scheduler_t;
}

namespace app {

class ipc_namespace_t;
struct ipc_connect_request_t;
struct ipc_peer_t;

class process_start_msg_t : public fiber::message_t<process_start_msg_t> {
 public:
  static constexpr const char msg_name[] = "process_start_msg_t";
  process_start_msg_t(ipc_namespace_t* from, const base::upid_t& who)
      : source(from), process(who) {}
  FIBER_MSG_FIELDS(source, process)
  ipc_namespace_t* source;
  base::upid_t process;
};

class process_stop_msg_t : public fiber::message_t<process_stop_msg_t> {
 public:
  static constexpr const char msg_name[] = "process_stop_msg_t";
  process_stop_msg_t(ipc_namespace_t* from, const base::upid_t& who) : source(from), process(who) {}
  FIBER_MSG_FIELDS(source, process)
  ipc_namespace_t* source;
  base::upid_t process;
};

class ipc_namespace_t {
 public:
  enum state_t : std::uint32_t { closed = 0, open_state = 1, watched = 2 };

  // A watching object must be built on a fiber, which receives the process
  // messages.
  explicit ipc_namespace_t(bool watch = false);
  ~ipc_namespace_t();
  ipc_namespace_t(const ipc_namespace_t&) = delete;
  ipc_namespace_t& operator=(const ipc_namespace_t&) = delete;

  bool create(const base::string_t& prefix, bool global);
  bool open(const base::string_t& prefix, bool global);
  bool open_any(const base::string_t& prefix);
  // The live, kernel-verified service: global namespace first, then this
  // user's. Leaves the object open on the namespace that holds it.
  base::upid_t find_service(const base::string_t& prefix);

  base::upid_t find(std::uint32_t role, std::uint32_t sub_id);
  bool is_alive(std::uint32_t role, std::uint32_t sub_id);
  std::uint32_t count(std::uint32_t role);
  bool register_process(std::uint32_t role, const base::upid_t& process);
  bool register_self(std::uint32_t role, const base::upid_t& self);
  void unregister_self();
  void watch();
  void close();
  ipc_process_info_t describe(const base::upid_t& process);

  bool is_global() const { return scope_.global; }
  const base::string_t& prefix() const { return scope_.prefix; }
  const ipc_scope_t& scope() const { return scope_; }
  std::uint32_t state() const { return state_; }
  // The per-user table's mutex, taken with a bound (false when it could
  // not be). The global table has none: every user may write it, so it is
  // read as hints and its entries are claimed atomically.
  bool lock();
  void unlock();

  // True when the process is the service this namespace's clients accept:
  // registered under role 1 and running, by the kernel's word, as root
  // (global namespace) or as this process's user.
  bool is_trusted_service(const base::upid_t& process, std::uint32_t kernel_uid);
  // The uid a service of this namespace must run as.
  std::uint32_t service_uid() const;

  // The system-wide service's listener hands it the registrations that
  // processes of other users present at its connect queue (role 0: the
  // process leaves). Each is listed with the kernel's pid and uid.
  void on_registration(const ipc_connect_request_t& request, const std::optional<ipc_peer_t>& peer);
  // This process writes the table (false: the global one, read by a process
  // that is not root's, which registers through the service).
  bool writes_table() const { return !read_only_; }

  // For tests: the mapped table, null while closed.
  void* table_bytes() const { return table_.is_open() ? table_.data() : nullptr; }

 private:
  struct known_t {
    base::upid_t process;
    std::uint64_t start_time = 0;
  };
  struct exit_watch_t {
    base::auto_acquire_t<base::process_exit_event_t> event;
    std::uint64_t start_time = 0;
  };
  class guard_t;

  bool open_objects(const base::string_t& prefix, bool global, bool may_create);
  bool check_owner(const base::shared_memory_t& segment, const char* what);
  void remove_foreign_global(const base::system_object_name_t& name);
  ipc_process_table_t table() { return ipc_process_table_t(table_.data()); }
  bool register_entry(std::uint32_t role, const base::upid_t& process, bool self,
                      std::uint32_t user_id, bool own);
  bool send_registration(std::uint32_t role, const base::upid_t& self);
  bool register_through_service(std::uint32_t role, const base::upid_t& self);
  base::upid_t live_service();
  void on_change();
  void rescan();
  void remove_exit_watches();

  base::logger_t logger_;
  fiber::fiber_ref_t notify_;
  fiber::scheduler_t* scheduler_ = nullptr;
  ipc_scope_t scope_;
  std::uint32_t state_ = closed;
  base::process_mutex_t mutex_;
  base::shared_memory_t table_;
  base::named_event_t event_;
  std::optional<std::uint32_t> own_entry_;
  bool read_only_ = false;
  std::vector<known_t> known_;
  std::vector<exit_watch_t> exit_watches_;
};

}  // namespace app
