#include "app/ipc/ipc_connect_queue.h"

#include <unistd.h>

#include <cstring>

namespace app {

bool ipc_connect_queue_bytes_t::post(const ipc_connect_request_t& request) {
  std::uint32_t count = layout->count;
  if (count > capacity) count = 0;  // scribbled on: the queue starts over
  if (count == capacity) return false;
  std::memcpy(&layout->requests[count], &request, sizeof(request));
  layout->count = count + 1;
  return true;
}

std::optional<ipc_connect_request_t> ipc_connect_queue_bytes_t::take() {
  const std::uint32_t count = layout->count;
  if (count == 0) return std::nullopt;
  if (count > capacity) {
    layout->count = 0;
    return std::nullopt;
  }
  ipc_connect_request_t first;
  std::memcpy(&first, &layout->requests[0], sizeof(first));
  std::memmove(&layout->requests[0], &layout->requests[1],
               sizeof(ipc_connect_request_t) * (count - 1));
  layout->requests[count - 1] = ipc_connect_request_t();
  layout->count = count - 1;
  return first;
}

ipc_connect_queue_t::ipc_connect_queue_t() : logger_("ipc_connect_queue") {}

ipc_connect_queue_t::~ipc_connect_queue_t() { close(); }

bool ipc_connect_queue_t::open_objects(const ipc_scope_t& scope, const base::upid_t& owner,
                                       bool listener, std::uint32_t owner_uid) {
  close();
  name_ = scope.connect_queue(owner);
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  // Only the system-wide service takes requests from every user.
  const std::uint32_t mode = listener && scope.global && self == 0 ? 0666 : 0600;
  bool ok = true;
  if (listener) {
    // The names are this process's: whatever goes by them was left by an
    // ended process of the same pid. The segment comes last, so a requester
    // that finds it finds the mutex and the event made by the listener, and
    // never makes them itself.
    remove(scope, owner);
    ok = mutex_.open(name_.with_suffix("mtx"), mode) &&
         event_.open(name_.with_suffix("evt"), mode) &&
         gate_.listen(name_.with_suffix("cred").system_name().c_str()) &&
         memory_.create(name_.with_suffix("shm"), ipc_connect_queue_bytes_t::byte_size, mode);
  } else {
    ok = memory_.open_existing(name_.with_suffix("shm"));
    if (ok) {
      const std::int64_t holder = memory_.owner_uid();
      ok = memory_.size() == ipc_connect_queue_bytes_t::byte_size &&
           (holder == 0 || holder == self || holder == owner_uid);
      if (!ok) logger_.error("connect queue %s is not the listener's", name_.plain_name().c_str());
    }
    ok = ok && mutex_.open(name_.with_suffix("mtx"), mode) &&
         event_.open_shared(name_.with_suffix("evt"), mode, owner_uid);
  }
  if (!ok) {
    logger_.error("connect queue %s not opened", name_.plain_name().c_str());
    close();
    if (listener) remove(scope, owner);
    return false;
  }
  listener_ = listener;
  return true;
}

bool ipc_connect_queue_t::listen(const ipc_scope_t& scope, const base::upid_t& owner) {
  return open_objects(scope, owner, true, 0);
}

bool ipc_connect_queue_t::open(const ipc_scope_t& scope, const base::upid_t& owner,
                               std::uint32_t owner_uid) {
  return open_objects(scope, owner, false, owner_uid);
}

ipc_connect_queue_t::post_result_t ipc_connect_queue_t::post(const ipc_connect_request_t& request) {
  if (!memory_.is_open()) return refused;
  if (!ipc_credential_gate_t::present(name_.with_suffix("cred").system_name().c_str(), request)) {
    logger_.error("the listener of %s takes no credentials", name_.plain_name().c_str());
    return refused;
  }
  mutex_.lock();
  const bool ok = ipc_connect_queue_bytes_t(memory_.data()).post(request);
  mutex_.unlock();
  if (!ok) return full;
  event_.signal();
  return posted;
}

std::optional<ipc_connect_queue_t::taken_t> ipc_connect_queue_t::take() {
  if (!memory_.is_open()) return std::nullopt;
  mutex_.lock();
  const std::optional<ipc_connect_request_t> request =
      ipc_connect_queue_bytes_t(memory_.data()).take();
  mutex_.unlock();
  if (!request) return std::nullopt;
  return taken_t{*request, gate_.verify(*request)};
}

std::uint32_t ipc_connect_queue_t::pending() {
  if (!memory_.is_open()) return 0;
  mutex_.lock();
  const std::uint32_t count = static_cast<ipc_connect_queue_layout_t*>(memory_.data())->count;
  mutex_.unlock();
  return count <= ipc_connect_queue_bytes_t::capacity ? count : 0;
}

void ipc_connect_queue_t::close() {
  const bool was_listener = listener_ && memory_.is_open();
  gate_.close();
  event_.close();
  mutex_.close();
  memory_.close();
  listener_ = false;
  if (was_listener) {
    base::shared_memory_t::unlink(name_.with_suffix("shm"));
    base::shared_memory_t::unlink(name_.with_suffix("mtx"));
    base::named_event_t::remove(name_.with_suffix("evt"));
  }
}

void ipc_connect_queue_t::remove(const ipc_scope_t& scope, const base::upid_t& owner) {
  const base::system_object_name_t name = scope.connect_queue(owner);
  base::shared_memory_t::unlink(name.with_suffix("shm"));
  base::shared_memory_t::unlink(name.with_suffix("mtx"));
  base::named_event_t::remove(name.with_suffix("evt"));
}

}  // namespace app
