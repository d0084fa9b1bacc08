#include "app/ipc/ipc_connect_queue.h"

#include <unistd.h>

#include <cstring>

namespace app {

namespace {

// The gate's socket file among the objects of the listener's user.
std::string gate_path(const base::system_object_name_t& name, std::uint32_t uid) {
  const base::string_t text = base::object_file_path(name.with_suffix("cred"), uid);
  return std::string(text.c_str(), text.length());
}

// Only the system-wide service is signalled by every user.
std::uint32_t queue_mode(const ipc_scope_t& scope, std::uint32_t listener_uid) {
  return scope.global && listener_uid == 0 ? 0666 : 0600;
}

}  // namespace

ipc_connect_queue_t::ipc_connect_queue_t() : logger_("ipc_connect_queue") {}

ipc_connect_queue_t::~ipc_connect_queue_t() { close(); }

bool ipc_connect_queue_t::listen(const ipc_scope_t& scope, const base::upid_t& owner) {
  close();
  name_ = scope.connect_queue(owner);
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  const std::uint32_t mode = queue_mode(scope, self);
  // The names are this process's: whatever goes by them was left by an
  // ended process of the same pid.
  remove(scope, owner);
  const std::string gate = gate_path(name_, self);
  if (gate.empty() || !event_.open(name_.with_suffix("evt"), mode) || !gate_.listen(gate, mode)) {
    logger_.error("connect queue %s not opened", name_.plain_name().c_str());
    close();
    remove(scope, owner);
    return false;
  }
  listener_ = true;
  open_to_all_ = mode == 0666;
  owner_ = owner;
  owner_uid_ = self;
  return true;
}

bool ipc_connect_queue_t::open(const ipc_scope_t& scope, const base::upid_t& owner,
                               std::uint32_t owner_uid) {
  close();
  // The event is opened once the gate has shown that the listener runs:
  // a requester never makes the listener's objects.
  name_ = scope.connect_queue(owner);
  owner_ = owner;
  owner_uid_ = owner_uid;
  mode_ = queue_mode(scope, owner_uid);
  opened_ = true;
  return true;
}

ipc_connect_queue_t::post_result_t ipc_connect_queue_t::post(const ipc_connect_request_t& request,
                                                             const int* segments, int* kept) {
  if (!opened_) return refused;
  switch (ipc_credential_gate_t::present(gate_path(name_, owner_uid_), request, owner_.pid,
                                         owner_uid_, segments, kept)) {
    case ipc_credential_gate_t::presented:
      if (!event_.is_open() && !event_.open_shared(name_.with_suffix("evt"), mode_, owner_uid_)) {
        logger_.error("the event of %s cannot be opened", name_.plain_name().c_str());
        return refused;
      }
      event_.signal();
      return posted;
    case ipc_credential_gate_t::full:
      return full;
    case ipc_credential_gate_t::impostor:
      logger_.error("the gate of %s is not its listener's", name_.plain_name().c_str());
      return refused;
    case ipc_credential_gate_t::absent:
      break;
  }
  logger_.error("the listener of %s takes no requests", name_.plain_name().c_str());
  return refused;
}

std::optional<ipc_connect_queue_t::taken_t> ipc_connect_queue_t::take() {
  if (!listener_) return std::nullopt;
  // Bounded by what the gate holds; refused requests are dropped here.
  for (std::size_t i = 0; i < ipc_credential_gate_t::max_pending + capacity; ++i) {
    const std::optional<ipc_credential_gate_t::taken_t> taken = gate_.take();
    if (!taken) return std::nullopt;
    taken_t out;
    std::memcpy(&out.request, taken->request, sizeof(out.request));
    out.peer = taken->peer;
    out.handover = taken->handover;
    if (out.request.is_registration()) {
      if (registrations_) registrations_(out.request, out.peer);
      continue;
    }
    // Root reaches every gate: only the system-wide service takes links
    // from everybody, any other listener from its user and root.
    if (out.peer && !open_to_all_ && out.peer->uid != 0 && out.peer->uid != owner_uid_) {
      logger_.warning("a link request of process %u of user %u is refused", out.request.pid,
                      out.peer->uid);
      continue;
    }
    return out;
  }
  return std::nullopt;
}

std::uint32_t ipc_connect_queue_t::pending() {
  return listener_ ? static_cast<std::uint32_t>(gate_.pending()) : 0;
}

void ipc_connect_queue_t::close() {
  const bool was_listener = listener_;
  gate_.close();
  event_.close();
  listener_ = false;
  open_to_all_ = false;
  registrations_ = nullptr;
  opened_ = false;
  if (was_listener) base::named_event_t::remove(name_.with_suffix("evt"));
}

void ipc_connect_queue_t::remove(const ipc_scope_t& scope, const base::upid_t& owner) {
  base::named_event_t::remove(scope.connect_queue(owner).with_suffix("evt"));
}

}  // namespace app
