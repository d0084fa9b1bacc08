#include "net/hello.h"

#include "base/logging/logger.h"
#include "base/strings/version.h"
#include "base/system/system_info.h"
#include "net/hello_packets.h"
#include "net/hello_settings.h"

namespace tqnet {

namespace {

base::logger_t hello_logger() { return base::logger_t("hello"); }

// A packet of the wrong type replaces a successful receive's result.
result_t first_packet_failure(const result_t& received) {
  if (result_is_success(received)) return result_t::from_result_code(result_invalid_packet);
  return received;
}

}  // namespace

result_t request_hello(packet_channel_t& channel, std::uint16_t& flags, std::uint16_t& version,
                       std::uint16_t min_version, std::uint16_t max_version,
                       std::uint32_t timeout_ms) {
  if (max_version < min_version)
    hello_logger().explode("hello range %u-%u is inverted", min_version, max_version);
  const hello_request_t request(min_version, max_version);
  channel.send_packet(0, request);
  packet_ref_t packet;
  const result_t received =
      channel.receive_packet(packet, base::deadline_t::starting_now(timeout_ms));
  if (result_is_success(received) && packet && packet->id() == hello_reply_t::header_word >> 8) {
    const auto* reply = static_cast<const hello_reply_t*>(packet.get());
    if (!request.accepts(reply->version)) {
      hello_logger().error("peer chose version %u outside %u-%u", reply->version, min_version,
                           max_version);
      return result_t::from_tqnet_code(tqnet_invalid_ver);
    }
    flags = reply->flags;
    version = reply->version;
    hello_logger().info("protocol version %u", version);
    return result_t::from_result_code(result_success);
  }
  const result_t result = first_packet_failure(received);
  hello_logger().error("hello failed: %s", result_to_string(result).c_str());
  return result;
}

result_t send_hello(packet_channel_t& channel, std::uint16_t flags, std::uint16_t& version,
                    std::uint16_t min_version, std::uint16_t max_version,
                    const base::string_t& second_text, const base::string_t& first_text,
                    base::deadline_t deadline) {
  if (max_version < min_version)
    hello_logger().explode("hello range %u-%u is inverted", min_version, max_version);
  packet_ref_t packet;
  const result_t received = channel.receive_packet(packet, deadline);
  if (!(result_is_success(received) && packet &&
        packet->id() == hello_request_t::header_word >> 8)) {
    const result_t result = first_packet_failure(received);
    hello_logger().error("hello failed: %s", result_to_string(result).c_str());
    return result;
  }
  const auto* request = static_cast<const hello_request_t*>(packet.get());
  std::int32_t chosen = -1;
  for (std::int32_t v = max_version; v >= min_version; --v) {
    if (request->accepts(static_cast<std::uint16_t>(v))) {
      chosen = v;
      break;
    }
  }
  if (chosen < 0) {
    hello_logger().error("no common version: ours %u-%u, theirs %u-%u", min_version, max_version,
                         request->min_version, request->max_version);
    return result_t::from_tqnet_code(tqnet_invalid_ver);
  }
  version = static_cast<std::uint16_t>(chosen);
  hello_reply_t reply;
  reply.version = version;
  const base::version_t& program = base::program_version();
  reply.program_major = static_cast<std::uint16_t>(program.major);
  reply.program_minor = static_cast<std::uint16_t>(program.minor);
  reply.program_patch = static_cast<std::uint16_t>(program.patch);
  reply.flags = flags;
  if (!first_text.empty()) {
    reply.first_text = first_text;
    reply.flags |= hello_reply_t::has_first_text;
  }
  if (!second_text.empty()) {
    reply.second_text = second_text;
    reply.flags |= hello_reply_t::has_second_text;
  }
  reply.flags |= hello_reply_t::has_os;
  reply.os_type = static_cast<std::uint16_t>(base::os_type());
  reply.os_description = base::os_description(15);
  channel.send_packet(0, reply);
  hello_logger().info("protocol version %u", version);
  return result_t::from_result_code(result_success);
}

std::uint16_t relay_hello_flags(i_hello_settings_t& settings, bool through_proxy) {
  std::uint16_t flags = settings.hello_value();
  if (through_proxy) flags |= 4;
  if (settings.short_timeouts()) flags |= 0x80;
  return flags;
}

}  // namespace tqnet
