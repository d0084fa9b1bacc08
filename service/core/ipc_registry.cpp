/*
 * Finds the fibers that serve client links and posts messages to them; it never writes to a socket
 * itself. Connections are selected by role and user, or by a process's full identity, and an entry
 * without a fiber gets nothing. Beside the connections it keeps two records for
 * run_ipc_connection(): how many silent links each user has, and which fibers serve an accept
 * window.
 */
#include "service/core/ipc_registry.h"

namespace app {

// The pointer is kept as it is, so the fiber must live as long as it is set here; null turns off
// the service's own settings updates.
void ipc_registry_t::set_service_fiber(fiber::fiber_t* fiber, std::uint32_t own_user) {
  service_fiber_ = fiber;
  own_user_ = own_user;
}

bool ipc_registry_t::send_to_processes(std::int32_t role, std::uint32_t sub_id,
                                       const service_packet_ref_t& packet, bool all) {
  // True means that a message was posted to at least one fiber, not that a client received the
  // packet.
  bool matched = false;
  for (const ipc_connection_entry_t& entry : connections_) {
    if (entry.role != role || (sub_id != any_sub_id && entry.sub_id != sub_id)) continue;
    if (!entry.fiber) continue;
    fiber::post(entry.fiber.get(), fiber::msg_ref_t(new send_packet_msg_t(packet)));
    matched = true;
    if (!all) break;
  }
  return matched;
}

bool ipc_registry_t::send_to_process(const ipc_process_info_t& key,
                                     const service_packet_ref_t& packet) {
  for (const ipc_connection_entry_t& entry : connections_) {
    // The pid alone doesn't decide: an entry with the same pid but another process word, name,
    // user or role is passed over.
    if (entry.name == key.text && entry.sub_id == key.user_id &&
        entry.role == static_cast<std::int32_t>(key.role) && entry.process.pid == key.process.pid &&
        entry.process.word == key.process.word && entry.fiber) {
      fiber::post(entry.fiber.get(), fiber::msg_ref_t(new send_packet_msg_t(packet)));
      return true;
    }
  }
  return false;
}

bool ipc_registry_t::forward_to_process(std::int32_t role, std::uint32_t sub_id,
                                        std::uint32_t session_id,
                                        const service_packet_ref_t& packet) {
  for (const ipc_connection_entry_t& entry : connections_) {
    // The user is compared exactly; any_sub_id is no wildcard here, unlike in send_to_processes().
    if (entry.role == role && entry.sub_id == sub_id && entry.fiber) {
      fiber::post(entry.fiber.get(),
                  fiber::msg_ref_t(new forward_packet_msg_t(session_id, packet, role)));
      return true;
    }
  }
  return false;
}

void ipc_registry_t::broadcast_settings_update(std::uint32_t location, fiber::fiber_t* excluded) {
  for (const ipc_connection_entry_t& entry : connections_) {
    if (!entry.fiber || entry.fiber.get() == excluded) continue;
    fiber::post(entry.fiber.get(), fiber::msg_ref_t(new settings_update_msg_t(location)));
  }
  // `excluded` applies to the connections only; the service fiber is told in any case.
  if (service_fiber_ != nullptr) {
    fiber::post(service_fiber_, fiber::msg_ref_t(new settings_update_msg_t(location)));
  }
}

void ipc_registry_t::broadcast_user_settings_update(std::uint32_t user, std::uint32_t location,
                                                    fiber::fiber_t* excluded) {
  // User 0 stands for everyone: the update goes to all users' links.
  if (user == 0) {
    broadcast_settings_update(location, excluded);
    return;
  }
  for (const ipc_connection_entry_t& entry : connections_) {
    if (!entry.fiber || entry.fiber.get() == excluded || entry.sub_id != user) continue;
    fiber::post(entry.fiber.get(), fiber::msg_ref_t(new settings_update_msg_t(location)));
  }
  // With own_user_ 0, a change for user 501 reaches 501's links but not the service; with
  // own_user_ 501 it reaches both.
  if (service_fiber_ != nullptr && user == own_user_) {
    fiber::post(service_fiber_, fiber::msg_ref_t(new settings_update_msg_t(location)));
  }
}

ipc_connection_entry_t* ipc_registry_t::running_instance(std::int32_t role, std::uint32_t user,
                                                         bool accept) {
  for (ipc_connection_entry_t& entry : connections_) {
    if (entry.role != role || entry.sub_id != user) continue;
    if ((accept_links_.count(entry.fiber.get()) != 0) != accept) continue;
    // Points into the connection list, so use it before the list can change.
    return entry.fiber ? &entry : nullptr;
  }
  return nullptr;
}

bool ipc_registry_t::add_silent_link(std::uint32_t uid, std::uint32_t limit) {
  std::uint32_t& count = silent_links_[uid];
  if (count >= limit) {
    // The lookup above created a zero entry if the user had none; with a limit of 0 it is removed
    // again, so the map holds only users with a count. With a limit of 3, the fourth call returns
    // false and the count stays 3.
    if (count == 0) silent_links_.erase(uid);
    return false;
  }
  ++count;
  return true;
}

std::uint32_t ipc_registry_t::silent_links(std::uint32_t uid) const {
  const auto found = silent_links_.find(uid);
  return found == silent_links_.end() ? 0 : found->second;
}

void ipc_registry_t::end_silent_link(std::uint32_t uid) {
  const auto found = silent_links_.find(uid);
  if (found == silent_links_.end()) return;
  // A count of 2 drops to 1; a count of 1 removes the entry. An unknown user is ignored, so the
  // count can't wrap below zero.
  if (found->second <= 1) {
    silent_links_.erase(found);
  } else {
    --found->second;
  }
}

accept_link_t::accept_link_t(ipc_registry_t& registry, bool on)
    : registry_(on ? &registry : nullptr) {
  // The mark is the current fiber, and the destructor looks it up again, so the object must be
  // destroyed on the fiber that made it.
  if (registry_ != nullptr) registry_->accept_links().insert(fiber::current());
}

accept_link_t::~accept_link_t() {
  if (registry_ != nullptr) registry_->accept_links().erase(fiber::current());
}

}  // namespace app
