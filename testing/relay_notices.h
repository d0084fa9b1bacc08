#pragma once
// Packets the relay sends on its own (to one client with
// test_relay_t::send_to_client, or to all with send_to_clients), in the
// relay's own encoding: alias change, wake devices, server and client
// notifications, wake-on-LAN, message of the day, the session report's
// answer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

using device_id_t = std::array<std::uint8_t, 16>;
using mac_t = std::array<std::uint8_t, 6>;

struct wake_entry_t {
  std::uint32_t ipv4 = 0;  // host order; not sent for kind 2
  device_id_t id{};
};

// 0x12 {u16 flags, [str alias when bit 0]}.
bytes_t alias_notice_packet(std::uint16_t flags, const std::string& alias);
// 0x17 {u8 kind; kinds 1 and 2: u32 value, u32 count, entries}.
bytes_t wake_devices_packet(std::uint8_t kind, std::uint32_t value,
                            const std::vector<wake_entry_t>& entries);
// 0x2E {u16 kind, u64 value, [u32 count, u64s when kind 1]}.
bytes_t server_notification_packet(std::uint16_t kind, std::uint64_t value,
                                   const std::vector<std::uint64_t>& list);
// 0x34 {u32, u32 count, count x 6 bytes}.
bytes_t wol_wake_packet(std::uint32_t value, const std::vector<mac_t>& macs);
// 0x39 {u64, u32}.
bytes_t motd_packet(std::uint64_t first, std::uint32_t second);
// 0x3A {u32 request id, u64, u32, u32, blob}.
bytes_t client_notification_packet(std::uint32_t request_id, std::uint64_t first,
                                   std::uint32_t second, std::uint32_t third, const bytes_t& blob);
// 0x55 answer {code, u32}.
bytes_t session_report_answer_packet(std::uint8_t code, std::uint32_t value);

// A section of the network configuration (0x3D): flags bit 0 = signed.
struct config_entry_t {
  std::uint16_t first = 0, second = 0;
  std::string key, value;
};
struct config_section_t {
  std::uint32_t flags = 0;
  std::uint32_t first = 0, second = 0;
  std::uint16_t third = 0;
  std::vector<config_entry_t> entries;
  std::uint8_t scheme = 0, kind = 0;
  bytes_t signature;
};
// The fields of a 0x3D rev 1 after the code (u32 flags 0, uncompressed
// sections), for a reply to 0x3C or, with request id 0, pushed unasked.
bytes_t config_fields(const std::vector<config_section_t>& sections);
bytes_t config_packet(std::uint32_t request_id, std::uint8_t code,
                      const std::vector<config_section_t>& sections);

}  // namespace testing
