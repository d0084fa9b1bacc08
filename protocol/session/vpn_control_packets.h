#pragma once
// The two VPN packets of the session-process link: 0x43 configures or
// switches the VPN, 0x44 reports its state, traffic and addresses. The kind
// decides the fields (a table each); neither writes a revision byte.

#include <array>
#include <cstdint>

#include "base/net/ip_address.h"
#include "protocol/session/field_helpers.h"
#include "protocol/session/kind_fields.h"

namespace app {

class vpn_address_packet_t : public tqnet::fields_packet_t<vpn_address_packet_t, 0x4300> {
 public:
  enum kind_t : std::uint32_t {
    kind_auto = 0,
    kind_manual = 1,
    kind_request = 3,
    kind_starting_reply = 4,
    kind_switch_on = 5,
    kind_switch_off = 6,
  };
  enum class field_t : std::uint8_t { start, server, client, netmask };
  using row_t = kind_fields_row_t<field_t, 3>;
  static constexpr std::array<row_t, 2> kind_fields{{
      {kind_auto, {field_t::start, field_t::netmask}},
      {kind_manual, {field_t::server, field_t::client, field_t::netmask}},
  }};
  static constexpr row_t other_kind_fields{0, {}};

  explicit vpn_address_packet_t(std::uint32_t kind = 0) : kind(kind) {}
  explicit vpn_address_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    // Held as u32, written as its low byte.
    std::uint8_t kind_byte = static_cast<std::uint8_t>(kind);
    io.u8(kind_byte);
    if constexpr (io_t::reading) kind = kind_byte;
    for (const field_t field : fields_of_kind(kind_fields, other_kind_fields, kind)) {
      io.ip(field == field_t::start    ? start_address
            : field == field_t::server ? server_address
            : field == field_t::client ? client_address
                                       : netmask);
    }
  }

  std::uint32_t kind = 0;
  base::ip_address_t start_address;
  base::ip_address_t server_address;
  base::ip_address_t client_address;
  base::ip_address_t netmask;
};

class vpn_packet_44_t : public tqnet::fields_packet_t<vpn_packet_44_t, 0x4400> {
 public:
  enum kind_t : std::uint8_t { kind_state = 0, kind_traffic = 1, kind_addresses = 2 };
  enum state_t : std::uint8_t {
    state_stopped = 0,
    state_starting = 1,
    state_running = 2,
    state_failed = 3,
  };
  // The component reports traffic at most this often.
  static constexpr std::uint32_t traffic_interval_ms = 1000;

  enum class field_t : std::uint8_t {
    state,
    code,
    flag,
    bytes_sent,
    bytes_received,
    local_address,
    remote_address,
  };
  using row_t = kind_fields_row_t<field_t, 3>;
  static constexpr std::array<row_t, 3> kind_fields{{
      {kind_state, {field_t::state, field_t::code, field_t::flag}},
      {kind_traffic, {field_t::bytes_sent, field_t::bytes_received}},
      {kind_addresses, {field_t::local_address, field_t::remote_address}},
  }};
  static constexpr row_t other_kind_fields{0, {}};

  vpn_packet_44_t(std::uint8_t state, std::uint8_t code, bool flag)
      : kind(kind_state), state(state), code(code), flag(flag) {}
  // Traffic: state running and the flag set in memory only.
  vpn_packet_44_t(std::uint64_t sent, std::uint64_t received)
      : kind(kind_traffic),
        state(state_running),
        flag(true),
        bytes_sent(sent),
        bytes_received(received) {}
  // Addresses: state running and the flag set in memory only.
  vpn_packet_44_t(const base::ip_address_t& local, const base::ip_address_t& remote)
      : kind(kind_addresses),
        state(state_running),
        flag(true),
        local_address(local),
        remote_address(remote) {}
  explicit vpn_packet_44_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    for (const field_t field : fields_of_kind(kind_fields, other_kind_fields, kind)) {
      switch (field) {
        case field_t::state:
          io.u8(state);
          break;
        case field_t::code:
          io.u8(code);
          break;
        case field_t::flag:
          io.boolean(flag);
          break;
        case field_t::bytes_sent:
          io.u64(bytes_sent);
          break;
        case field_t::bytes_received:
          io.u64(bytes_received);
          break;
        case field_t::local_address:
          io.ip(local_address);
          break;
        case field_t::remote_address:
          io.ip(remote_address);
          break;
      }
    }
  }

  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  std::uint8_t code = 0;
  bool flag = false;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  base::ip_address_t local_address;
  base::ip_address_t remote_address;
};

}  // namespace app
