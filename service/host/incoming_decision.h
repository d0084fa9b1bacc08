#pragma once
// How an incoming request may be granted, decided before anything is
// reported: interactively by the console user, by the password of a
// permission profile, by a volatile token, or refused with a reason. Pure:
// the run gathers the facts.

#include <cstdint>

#include "base/error/result.h"

namespace base {
class logger_t;
}
namespace config {
class config_provider_t;
}

namespace app {

enum interactive_access_t : std::uint32_t {
  interactive_always = 0,
  interactive_with_frontend = 1,
  interactive_never = 2,
};

// "tq.security.interactive_access" (built-in 1); a value the program does
// not know is taken as the most restrictive one, with a warning.
interactive_access_t read_interactive_access(config::config_provider_t* provider,
                                             base::logger_t& log);

enum offered_method_t : std::uint32_t {
  offer_interactive = 0x1,
  offer_password = 0x2,
  offer_no_frontend = 0x4,
  offer_frontend_required = 0x8,
  offer_version_4 = 0x40,
};

std::uint32_t offered_methods(interactive_access_t access, bool any_password, bool frontend_alive,
                              std::uint32_t peer_version);

struct incoming_facts_t {
  interactive_access_t access = interactive_with_frontend;
  bool any_password = false;
  bool frontend_alive = false;
  std::uint32_t peer_version = 0;
  // Two-factor is on and the peer lacks "two_factor_auth".
  bool two_factor_unusable = false;
  bool file_manager_allowed = true;
  std::uint32_t session_type = 0;
  // A support request that the service's support policy admitted.
  bool admitted_support = false;
  // That support request is permitted here for this very peer.
  bool permitted_support = false;
  // The peer may use a volatile token stored for its identity blob.
  bool volatile_token = false;
};

enum class incoming_path_t {
  interactive,     // session process first, then the dialogue
  permitted,       // a permitted support session: accepted, nobody asked
  password,        // the dialogue
  volatile_token,  // the dialogue in single-attempt mode
  refused,
};

struct incoming_decision_t {
  incoming_path_t path = incoming_path_t::refused;
  std::uint32_t offered = 0;
  // For a refusal: the end reason and the outcome reported.
  result_t refusal = result_t::from_category_code(0, 1);
  std::uint32_t outcome = 0;
};

incoming_decision_t decide_incoming(const incoming_facts_t& facts);

}  // namespace app
