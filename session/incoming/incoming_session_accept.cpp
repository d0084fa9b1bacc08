// The accept window's commands to its incoming session: the console user's
// answer to the request, the end, the single permissions and the profile.

#include "protocol/session/setup_packets.h"
#include "session/incoming/incoming_session.h"

namespace app {

void incoming_session_t::accept() {
  // Only a request that waits for the console user may be accepted.
  if (state() != initial_state || end_sent()) {
    logger_.info("session %u: an acceptance with no request waiting, ignored", serial_);
    return;
  }
  logger_.info("session %u: the console user accepts", serial_);
  ipc_.send(session_packet_01_t());
}

void incoming_session_t::close(const result_t& result) { end_session(result); }

void incoming_session_t::mark_closed_by_user() {
  logger_.info("session %u: the console user ends it", serial_);
}

void incoming_session_t::accept_files() {
  logger_.info("session %u: the console user takes the offered files (%s)", serial_,
               clipboard_transfer() != 0 ? "offered" : "none offered");
}

void incoming_session_t::set_permission(std::uint32_t permission, bool on) {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  perms_.set_permission(permission, on);
}

bool incoming_session_t::permission_allowed(std::uint32_t permission) {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  return perms_.permission_state(permission).is_allowed();
}

void incoming_session_t::select_profile(const base::string_t& name) {
  if (deps_.profiles == nullptr) return;
  permission_profile_t profile;
  if (!deps_.profiles->load(name, profile)) {
    logger_.error("session %u: no profile \"%s\" to switch to", serial_, name.c_str());
    return;
  }
  logger_.info("session %u: the console user picks the profile \"%s\"", serial_, name.c_str());
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  perms_.set_profile(profile);
  perms_.apply_profile();
  perms_.post_change();
}

}  // namespace app
