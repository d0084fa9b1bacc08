#pragma once
// The outgoing session's part in its TCP tunnels: the peer's two rule sets
// and script setting from the user's settings, handed to the service as
// one rules packet (0x42) when "tq.features.tcp_tun" is on and neither set
// has errors, with the text of its usage report. Without a rule editor a
// user replaces one set by a text in the stored form ("port@host:port,..."),
// checked and saved as the editor would.

#include <cstdint>
#include <optional>
#include <string>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "protocol/session/action_packets.h"

namespace config {
class config_provider_t;
}

namespace app {

struct tunnel_setup_t {
  tunnel_setup_packet_t packet;
  // "fwd_count=N" and "bwd_count=N" for the sets that have rules; empty
  // when neither has one, which is not a use of tunnels.
  std::string usage;
};

// None, with a log line saying why, when tunnels are off or a set has
// errors (the rule editor would get them).
std::optional<tunnel_setup_t> load_tunnel_setup(config::config_provider_t& provider,
                                                std::uint32_t peer_id, const base::string_t& alias,
                                                base::logger_t& logger);

// `rules` replaces the forward (or backward) set of the peer; saved only
// when neither set has errors, else `error` gets the editor's text key.
// What to send the service once saved (none when tunnels are off).
std::optional<tunnel_setup_t> replace_tunnel_rules(config::config_provider_t& provider,
                                                   std::uint32_t peer_id,
                                                   const base::string_t& alias, bool forward,
                                                   const std::string& rules, std::string& error);

}  // namespace app
