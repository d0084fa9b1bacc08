#pragma once
// The version exchange that opens a network connection: the asking side
// sends its range (hello_request_t), the answering side picks the highest
// version both accept and replies (hello_reply_t). Both run on the fiber
// that owns the channel and are its first traffic.

#include <cstdint>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "net/packet_channel.h"

namespace tqnet {

// The asking side. tqnet_invalid_ver when the reply's version is outside
// the range; result_invalid_packet when the first packet is of another type;
// otherwise the failed receive's result.
result_t request_hello(packet_channel_t& channel, std::uint16_t& flags, std::uint16_t& version,
                       std::uint16_t min_version, std::uint16_t max_version,
                       std::uint32_t timeout_ms);

// The answering side. tqnet_invalid_ver (and nothing sent) when no version
// fits; result_invalid_packet or the receive's result as above. The reply
// carries `flags` plus the presence bits of the non-empty texts and the OS.
result_t send_hello(packet_channel_t& channel, std::uint16_t flags, std::uint16_t& version,
                    std::uint16_t min_version, std::uint16_t max_version,
                    const base::string_t& second_text, const base::string_t& first_text,
                    base::deadline_t deadline);

}  // namespace tqnet
