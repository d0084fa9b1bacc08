#pragma once
// The checks an incoming session request passes before a session host
// gets it, in their fixed order; the first that fails gives the refusal:
// a control code for the socket and a session-end reason for the peer.
// Settings are read afresh for every request.

#include <cstdint>
#include <list>

#include "base/strings/string.h"
#include "service/core/service_core.h"
#include "service/security/login_backoff.h"

namespace config {
class config_provider_t;
}

namespace app {

class session_request_packet_t;

struct admission_refusal_t {
  std::uint32_t control_code = 0;
  std::uint32_t reason = 0;  // a session-end reason (category 5)
  friend bool operator==(const admission_refusal_t&, const admission_refusal_t&) = default;
};

// What the checks read besides the settings.
struct admission_inputs_t {
  config::config_provider_t* provider = nullptr;
  const std::list<session_entry_t*>* sessions = nullptr;
  login_backoff_t* backoff = nullptr;
  const session_request_packet_t* request = nullptr;
  // The peer as the transport vouches for it (client id 0: not vouched).
  std::uint32_t client_id = 0;
  base::string_t alias;
  backoff_peer_t backoff_peer;
};

struct admission_result_t {
  bool admitted = false;
  admission_refusal_t refusal;  // when not admitted
  std::uint32_t version = 0;    // when admitted
};

admission_result_t check_admission(const admission_inputs_t& inputs, base::logger_t& log);

// The highest version of 1 to 4 within the request's range and not
// excluded; 0 when there is none.
std::uint32_t negotiate_version(const session_request_packet_t& request);

// Whether the access-control list admits the peer: off, or an entry that
// is the peer's decimal id, or a '*'/'?' pattern its alias matches (both
// sides compared case-insensitively). An unvouched peer (id 0) matches no
// entry.
bool check_acl(config::config_provider_t* provider, std::uint32_t client_id,
               const base::string_t& alias);

// Whether `id` is one of the ids listed in `allowed` (separated by
// commas, semicolons or white space); an empty id never is.
bool request_id_listed(const base::string_t& allowed, const base::string_t& id);

}  // namespace app
