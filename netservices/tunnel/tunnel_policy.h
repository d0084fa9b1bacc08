#pragma once
// Which destinations the peer's tunnel connections may reach from this
// machine, whatever its port map says: the loopback destinations, and the
// hosts this machine's setting names.

#include <functional>

#include "base/strings/string.h"

namespace config {
class config_provider_t;
}

namespace app {

using tunnel_policy_t = std::function<bool(const base::string_t& host)>;

// Hosts beside loopback, separated by ","; "*" lets any host through.
inline constexpr const char tunnel_destinations_key[] = "tq.tcp_tunnel.destinations";

// "localhost", an empty host and literal loopback addresses. A host holding
// a NUL is never a destination.
bool is_loopback_destination(const base::string_t& host);
// Loopback, and the hosts of `listed` (compared as the peer wrote them,
// byte for byte).
tunnel_policy_t tunnel_policy_of(const base::string_t& listed);
// From the setting; loopback only without one.
tunnel_policy_t tunnel_policy_from_settings(config::config_provider_t* provider);

}  // namespace app
