#pragma once
// What the accept window commands of an incoming session: the console
// user's answer, the end, switching sides, offered files, single
// permissions and the profile. The session implements it; the window
// reaches it through the acceptor's session while one is attached.

#include <cstdint>

#include "base/error/result.h"
#include "base/strings/string.h"

namespace app {

class i_accept_commands_t {
 public:
  virtual ~i_accept_commands_t() = default;
  // The console user accepts the pending request.
  virtual void accept() = 0;
  // Ends the session (or the request) with `result`.
  virtual void close(const result_t& result) = 0;
  // The coming end is the console user's doing.
  virtual void mark_closed_by_user() = 0;
  virtual void switch_sides() = 0;
  virtual void accept_files() = 0;
  virtual void set_permission(std::uint32_t permission, bool on) = 0;
  virtual bool permission_allowed(std::uint32_t permission) = 0;
  virtual void select_profile(const base::string_t& name) = 0;
  // The session type: bit 0 screen and input; 10 file transfer, 200 VPN.
  virtual std::uint32_t session_kind() = 0;
};

}  // namespace app
