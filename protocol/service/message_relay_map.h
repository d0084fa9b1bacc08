#pragma once
// The in-app message traffic between a role process and the relay: the
// relay's message reply (0x30) as the process's message reply (0x36).
// Both layouts share one order of fields: channel, text, id, the u16, the
// type and its group, link, seconds until refresh, the u32, tracking id,
// the flags' words, the two u16, display seconds, properties. The 0x36
// fields that travel twice (the text, the seconds, the display seconds)
// carry the one relay value in both places; the language, which the relay
// does not repeat, is the request's; the relay's flag-bit-2 group, which no
// field of the process's reply holds, is dropped.

#include <cstdint>

#include "net/packets/relay_replies.h"
#include "protocol/service/message_packets.h"

namespace app {

// `channel` and `language` are the request's: the channel answers a failure
// without fields of its own.
message_packet_t message_reply_from_relay(const tqnet::packet_30_t& reply, std::uint32_t channel,
                                          const base::string_t& language);
// A request that failed before the relay answered.
message_packet_t message_reply_failure(const result_t& result, std::uint32_t channel);

}  // namespace app
