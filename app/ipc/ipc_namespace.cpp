#include "app/ipc/ipc_namespace.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "app/entry/program_version.h"
#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_peer.h"
#include "fiber/scheduler.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/names.h"

namespace app {

class ipc_namespace_t::guard_t {
 public:
  explicit guard_t(ipc_namespace_t& ns) : ns_(ns), held_(ns_.lock()) {}
  ~guard_t() {
    if (held_) ns_.unlock();
  }
  guard_t(const guard_t&) = delete;
  guard_t& operator=(const guard_t&) = delete;

 private:
  ipc_namespace_t& ns_;
  bool held_;
};

bool ipc_namespace_t::lock() {
  // A lock every user could hold or break would let any of them stop the
  // others: the global table has none.
  return !scope_.global && mutex_.lock();
}

void ipc_namespace_t::unlock() {
  if (!scope_.global) mutex_.unlock();
}

ipc_namespace_t::ipc_namespace_t(bool watch) : logger_("ipc_namespace") {
  if (!watch) return;
  fiber::fiber_t* current = fiber::current();
  if (current == nullptr || current->scheduler() == nullptr) {
    logger_.explode("a watching IPC namespace must be built on a fiber");
  }
  notify_ = fiber::fiber_ref_t(current);
  scheduler_ = current->scheduler();
}

ipc_namespace_t::~ipc_namespace_t() { close(); }

bool ipc_namespace_t::check_owner(const base::shared_memory_t& segment, const char* what) {
  const std::int64_t owner = segment.owner_uid();
  if (owner == 0 || owner == static_cast<std::int64_t>(::geteuid())) return true;
  logger_.error("the %s of namespace %s belongs to user %lld; not used", what,
                scope_.namespace_name(korvane_version()).c_str(), static_cast<long long>(owner));
  return false;
}

bool ipc_namespace_t::open_objects(const base::string_t& prefix, bool global, bool may_create) {
  close();
  scope_.prefix = prefix;
  scope_.global = global;
  scope_.uid = static_cast<std::uint32_t>(::geteuid());
  const base::system_object_name_t name = scope_.object(scope_.namespace_name(korvane_version()));
  // The global table is root's to write and everybody's to read; the rest is
  // owner-only.
  const std::uint32_t mode = global ? 0644 : 0600;
  read_only_ = global && ::geteuid() != 0;
  // The global objects are root's; the rest this user's.
  table_.set_home(global ? 0 : scope_.uid);
  if (read_only_) {
    if (may_create) {
      logger_.error("only root makes the global IPC namespace");
      scope_ = ipc_scope_t();
      read_only_ = false;
      return false;
    }
    if (!table_.open_read_only(name.with_suffix("shm")) ||
        table_.size() != ipc_process_table_t::byte_size || !check_owner(table_, "table")) {
      table_.close();
      scope_ = ipc_scope_t();
      read_only_ = false;
      return false;
    }
    state_ = open_state;
    quiver::set_ipc_scope(2);
    quiver::set_ipc_prefix(prefix);
    return true;
  }
  if (may_create && global) {
    if (::geteuid() != 0) {
      logger_.error("only root makes the global IPC namespace");
      scope_ = ipc_scope_t();
      return false;
    }
    remove_foreign_global(name);
  }
  const bool table_ok = may_create ? table_.open_or_create(name.with_suffix("shm"),
                                                           ipc_process_table_t::byte_size, mode)
                                   : table_.open_existing(name.with_suffix("shm"));
  const std::uint32_t private_mode = 0600;
  const bool ok = table_ok && table_.size() == ipc_process_table_t::byte_size &&
                  check_owner(table_, "table") && (!global || table_.set_mode(mode)) &&
                  (global || mutex_.open(name.with_suffix("mtx"), mode)) &&
                  event_.open(name.with_suffix("evt"), private_mode);
  if (!ok) {
    event_.close();
    mutex_.close();
    table_.close();
    scope_ = ipc_scope_t();
    return false;
  }
  state_ = open_state;
  // The RPC framework names its inter-process objects for the same scope.
  quiver::set_ipc_scope(global ? 2 : 1);
  quiver::set_ipc_prefix(prefix);
  return true;
}

void ipc_namespace_t::remove_foreign_global(const base::system_object_name_t& name) {
  // Every user may write the global objects, but only root makes them: a
  // table that is missing or not root's means that whatever else goes by
  // these names was left or planted by somebody else.
  base::shared_memory_t existing;
  existing.set_quiet();
  if (existing.open_existing(name.with_suffix("shm")) && existing.owner_uid() == 0) return;
  existing.close();
  base::shared_memory_t::unlink(name.with_suffix("shm"));
  base::shared_memory_t::unlink(name.with_suffix("mtx"));
  base::named_event_t::remove(name.with_suffix("evt"));
}

bool ipc_namespace_t::create(const base::string_t& prefix, bool global) {
  if (!open_objects(prefix, global, true)) return false;
  logger_.info("IPC namespace created (global: %s)", global ? "yes" : "no");
  return true;
}

bool ipc_namespace_t::open(const base::string_t& prefix, bool global) {
  return open_objects(prefix, global, false);
}

bool ipc_namespace_t::open_any(const base::string_t& prefix) {
  if (open(prefix, true)) {
    logger_.info("IPC namespace opened (global: yes)");
    return true;
  }
  return open(prefix, false);
}

std::uint32_t ipc_namespace_t::service_uid() const {
  return scope_.global ? 0 : static_cast<std::uint32_t>(::geteuid());
}

bool ipc_namespace_t::is_trusted_service(const base::upid_t& process, std::uint32_t kernel_uid) {
  if (state_ == closed || kernel_uid != service_uid()) return false;
  guard_t guard(*this);
  return table().find(ipc_role_service, 0) == process && process.is_valid();
}

base::upid_t ipc_namespace_t::live_service() {
  base::upid_t service;
  {
    guard_t guard(*this);
    service = table().find(ipc_role_service, 0);
  }
  if (!service.is_valid()) return base::upid_t();
  const std::optional<ipc_peer_t> facts = current_process_facts(service.pid);
  if (!facts) {
    logger_.warning("the registered service %u is not running", service.pid);
    return base::upid_t();
  }
  if (facts->uid != service_uid()) {
    logger_.warning("the registered service %u runs as user %u; not trusted", service.pid,
                    facts->uid);
    return base::upid_t();
  }
  return service;
}

base::upid_t ipc_namespace_t::find_service(const base::string_t& prefix) {
  for (const bool global : {true, false}) {
    if (!open(prefix, global)) continue;
    const base::upid_t service = live_service();
    if (service.is_valid()) return service;
  }
  close();
  return base::upid_t();
}

base::upid_t ipc_namespace_t::find(std::uint32_t role, std::uint32_t sub_id) {
  if (state_ == closed) return base::upid_t();
  guard_t guard(*this);
  return table().find(role, sub_id);
}

bool ipc_namespace_t::is_alive(std::uint32_t role, std::uint32_t sub_id) {
  return find(role, sub_id).is_alive();
}

std::uint32_t ipc_namespace_t::count(std::uint32_t role) {
  if (state_ == closed) return 0;
  guard_t guard(*this);
  return table().count(role);
}

bool ipc_namespace_t::register_entry(std::uint32_t role, const base::upid_t& process, bool self,
                                     std::uint32_t user_id, bool own) {
  if (role == ipc_role_service && user_id != service_uid()) {
    logger_.error("user %u may not register the service of this namespace", user_id);
    return false;
  }
  std::int32_t index = ipc_process_table_t::none;
  {
    guard_t guard(*this);
    ipc_process_table_t entries = table();
    const char* why = "";
    index = entries.choose(
        process, role, user_id, [](std::uint32_t pid) { return base::upid_t(pid).is_alive(); },
        &why);
    if (index == ipc_process_table_t::none) {
      logger_.error("%s not registered as role %u: %s",
                    describe_role(process.pid, role, user_id).c_str(), role, why);
      return false;
    }
    ipc_table_entry_t& entry = entries.at(static_cast<std::uint32_t>(index));
    const std::uint32_t state = self ? ipc_entry_self : ipc_entry_on_behalf;
    if (scope_.global) {
      // No lock: a free entry is claimed by one compare-and-swap of its
      // state, so two registrations never share it.
      std::atomic_ref<std::uint32_t> claim(entry.state);
      std::uint32_t seen = claim.load();
      if (seen == ipc_entry_free && !claim.compare_exchange_strong(seen, state)) {
        logger_.error("%s not registered as role %u: its entry was taken meanwhile",
                      describe_role(process.pid, role, user_id).c_str(), role);
        return false;
      }
    }
    entry.state = state;
    entry.role = role;
    entry.user_id = user_id;
    entry.pid = process.pid;
    if (self) entry.tag = process.word;
    if (own) own_entry_ = static_cast<std::uint32_t>(index);
  }
  event_.signal();
  return true;
}

bool ipc_namespace_t::register_process(std::uint32_t role, const base::upid_t& process) {
  if (!process.is_valid() || state_ == closed) {
    logger_.error("cannot register process %u: %s", process.pid,
                  state_ == closed ? "namespace not open" : "invalid identity");
    return false;
  }
  // A process of another user than root registers itself through the
  // service, as the kernel names it; nobody registers it on its behalf.
  if (read_only_) return true;
  // The entry's user is the registering process's own: the kernel's, not a
  // value a caller could choose.
  return register_entry(role, process, false, static_cast<std::uint32_t>(::geteuid()), false);
}

bool ipc_namespace_t::register_self(std::uint32_t role, const base::upid_t& self) {
  if (state_ == closed || own_entry_) {
    logger_.error("cannot register this process: %s",
                  state_ == closed ? "namespace not open" : "registered already");
    return false;
  }
  if (read_only_) return register_through_service(role, self);
  return register_entry(role, self, true, static_cast<std::uint32_t>(::geteuid()), true);
}

namespace {

// How long a process waits for the service to list it.
constexpr int registration_wait_steps = 300;
constexpr useconds_t registration_wait_step_us = 10000;

}  // namespace

bool ipc_namespace_t::send_registration(std::uint32_t role, const base::upid_t& self) {
  const base::upid_t service = live_service();
  if (!service.is_valid()) {
    logger_.error("no service lists processes in the global namespace");
    return false;
  }
  ipc_connect_queue_t queue;
  ipc_connect_request_t request;
  request.pid = self.pid;
  request.role = role;
  request.tag = self.word;
  request.read_mailbox = ipc_connect_request_t::registration;
  request.write_mailbox = ipc_connect_request_t::registration;
  return queue.open(scope_, service, 0) && queue.post(request) == ipc_connect_queue_t::posted;
}

bool ipc_namespace_t::register_through_service(std::uint32_t role, const base::upid_t& self) {
  const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
  if (role == ipc_role_service || !send_registration(role, self)) {
    logger_.error("%s not registered as role %u", describe_role(self.pid, role, uid).c_str(), role);
    return false;
  }
  // Bounded: the service lists the process at once or not at all.
  for (int step = 0; step < registration_wait_steps; ++step) {
    ipc_process_table_t entries = table();
    for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
      const ipc_table_entry_t& entry = entries.at(i);
      if (entry.state == ipc_entry_self && entry.pid == self.pid && entry.role == role &&
          entry.user_id == uid) {
        own_entry_ = i;
        return true;
      }
    }
    ::usleep(registration_wait_step_us);
  }
  logger_.error("the service did not list %s", describe_role(self.pid, role, uid).c_str());
  return false;
}

void ipc_namespace_t::on_registration(const ipc_connect_request_t& request,
                                      const std::optional<ipc_peer_t>& peer) {
  if (!scope_.global || read_only_ || !peer) return;
  const std::uint32_t role = request.role;
  if (role == ipc_role_none) {
    // The process leaves: its own entries go.
    ipc_process_table_t entries = table();
    for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
      if (entries.at(i).pid == peer->process.pid && entries.at(i).user_id == peer->uid) {
        entries.clear(i);
      }
    }
    event_.signal();
    return;
  }
  if (role == ipc_role_service || role > ipc_role_hub) {
    logger_.warning("process %u of user %u may not register as role %u", peer->process.pid,
                    peer->uid, role);
    return;
  }
  // Listed as the kernel names it: its pid and its user.
  register_entry(role, peer->process, true, peer->uid, false);
}

void ipc_namespace_t::unregister_self() {
  if (own_entry_ && read_only_) {
    own_entry_.reset();
    send_registration(ipc_role_none, base::upid_t(base::current_pid()));
    return;
  }
  if (own_entry_ && table_.is_open()) {
    {
      guard_t guard(*this);
      table().clear(*own_entry_);
    }
    own_entry_.reset();
    event_.signal();
  }
  own_entry_.reset();
}

void ipc_namespace_t::watch() {
  if (scheduler_ == nullptr || !scheduler_->on_scheduler_thread()) {
    logger_.explode("watch off the scheduler thread of the watching fiber");
  }
  if (state_ != open_state) {
    logger_.error("cannot watch a namespace in state %u", state_);
    return;
  }
  scheduler_->add_waitable(
      &event_, 1, [this](std::uint32_t) { on_change(); }, "IPC namespace sys event");
  state_ = watched;
  on_change();
}

void ipc_namespace_t::on_change() {
  guard_t guard(*this);
  rescan();
}

void ipc_namespace_t::rescan() {
  std::vector<known_t> old;
  old.swap(known_);
  ipc_process_table_t entries = table();
  for (std::uint32_t i = 0; i < ipc_process_table_t::entry_count; ++i) {
    if (own_entry_ && *own_entry_ == i) continue;
    const ipc_table_entry_t& entry = entries.at(i);
    if (entry.state == ipc_entry_free) continue;
    const base::upid_t process(entry.pid);
    const std::optional<ipc_peer_t> facts =
        entry.pid != 0 ? current_process_facts(entry.pid) : std::nullopt;
    if (!facts) {
      logger_.warning("process %u ended without unregistering; its entry is cleared", entry.pid);
      entries.clear(i);
      // What the ended process listened on goes with it.
      ipc_connect_queue_t::remove(scope_, process);
      continue;
    }
    if (std::any_of(known_.begin(), known_.end(),
                    [&](const known_t& k) { return k.process == process; })) {
      continue;  // a second entry of one process
    }
    const auto seen = std::find_if(old.begin(), old.end(), [&](const known_t& k) {
      return k.process == process && k.start_time == facts->start_time;
    });
    if (seen != old.end()) {
      old.erase(seen);
    } else {
      fiber::post(notify_.get(), fiber::msg_ref_t(new process_start_msg_t(this, process)));
      base::auto_acquire_t<base::process_exit_event_t> exit_event(
          new base::process_exit_event_t(process));
      scheduler_->add_waitable(
          exit_event.get(), 1, [this](std::uint32_t) { on_change(); },
          "IPC namespace remote handle");
      exit_watches_.push_back(exit_watch_t{exit_event, facts->start_time});
    }
    known_.push_back(known_t{process, facts->start_time});
  }
  for (const known_t& gone : old) {
    fiber::post(notify_.get(), fiber::msg_ref_t(new process_stop_msg_t(this, gone.process)));
  }
  // Each known process keeps its one watch; the watches of the others go.
  std::vector<exit_watch_t> kept;
  for (exit_watch_t& watch : exit_watches_) {
    const bool still = std::any_of(known_.begin(), known_.end(), [&](const known_t& k) {
      return k.process == watch.event->process() && k.start_time == watch.start_time;
    });
    if (still) {
      kept.push_back(watch);
    } else {
      scheduler_->remove_waitable(watch.event.get());
    }
  }
  exit_watches_.swap(kept);
}

void ipc_namespace_t::remove_exit_watches() {
  for (exit_watch_t& watch : exit_watches_) scheduler_->remove_waitable(watch.event.get());
  exit_watches_.clear();
}

void ipc_namespace_t::close() {
  unregister_self();
  if (state_ == watched) {
    if (!scheduler_->on_scheduler_thread()) {
      logger_.explode("close of a watching namespace off the scheduler thread");
    }
    remove_exit_watches();
    scheduler_->remove_waitable(&event_);
  }
  known_.clear();
  event_.close();
  mutex_.close();
  table_.close();
  scope_ = ipc_scope_t();
  state_ = closed;
}

ipc_process_info_t ipc_namespace_t::describe(const base::upid_t& process) {
  if (state_ == closed) {
    ipc_process_info_t info;
    info.process = process;
    info.text = base::string_t::format("%u", process.pid);
    return info;
  }
  guard_t guard(*this);
  return table().describe(process);
}

}  // namespace app
