#pragma once
// The configuration hand-over on a new role-process link: the service sends
// its cached network configuration (0x62, stamp 0, value 0) and waits for
// the process's acknowledgement (0x63) before it serves the link. A process
// that never answers no longer holds the link for ever: the wait ends after
// a time-out.

#include <cstdint>

#include "base/error/result.h"
#include "base/wire/config_packet.h"
#include "protocol/channel/packet_link.h"

namespace app {

inline constexpr std::uint32_t config_handover_timeout_ms = 30000;

// Runs on the fiber that owns the link; `source` is the link object that
// builds its packet messages. result_success on the acknowledgement,
// result_quit on a quit request (which stays queued for the caller), else
// result_timeout. Every other message received meanwhile is set aside and
// goes back to the fiber in its order, ahead of what arrived after it.
result_t hand_over_config(i_packet_sink_t& link, const void* source,
                          const tqnet::const_config_packet_ref_t& configuration,
                          std::uint32_t timeout_ms = config_handover_timeout_ms);

}  // namespace app
