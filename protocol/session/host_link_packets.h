#pragma once
// Packets the session host sends to the session process over the session's
// IPC endpoint about the peer link: the connection's route, a rate sample,
// the ordered link-state flag, and the request that ends a backend. They
// live in the IPC endpoint's numbering space, not the session channel's.

#include <cmath>
#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x10: how the session reaches the peer.
class peer_connection_packet_t : public tqnet::fields_packet_t<peer_connection_packet_t, 0x1000> {
 public:
  enum route_kind_t : std::uint8_t { route_none = 0, route_tunnel = 1, route_direct = 2 };

  peer_connection_packet_t() = default;
  peer_connection_packet_t(std::uint8_t route_kind, bool local_network,
                           const base::string_t& cipher, const base::auto_blob_t& identity)
      : route_kind(route_kind), local_network(local_network), cipher(cipher), identity(identity) {}
  explicit peer_connection_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(route_kind).boolean(local_network).str(cipher).buf(identity);
  }

  // The identity bytes in lower-case hex; "(null)" when none were stored.
  base::string_t identity_hex() const;

  std::uint8_t route_kind = route_none;
  bool local_network = false;
  base::string_t cipher;
  base::auto_blob_t identity;
};

// 0x11: a rate sample of the peer connection and four send-buffer counters.
class link_stats_packet_t : public tqnet::fields_packet_t<link_stats_packet_t, 0x1100> {
 public:
  link_stats_packet_t() = default;
  explicit link_stats_packet_t(double rate) : rate(rate) {}
  explicit link_stats_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // The rate travels as hundredths, truncated; a negative or oversized
  // rate is clamped so the conversion stays defined.
  static std::uint32_t rate_to_wire(double rate);
  static double rate_from_wire(std::uint32_t wire) { return wire / 100.0; }

  template <class io_t>
  void fields(io_t& io) {
    std::uint32_t wire = rate_to_wire(rate);
    io.u32(wire);
    if constexpr (io_t::reading) rate = rate_from_wire(wire);
    for (std::uint32_t& counter : counters) io.u32(counter);
  }

  double rate = 0;
  std::uint32_t counters[4] = {0, 0, 0, 0};
};

// 0x05: the link flag in sequence order. Its channel id is the sequence,
// so a sequenced queue can order the packets by it.
class link_state_packet_t : public tqnet::fields_packet_t<link_state_packet_t, 0x0500> {
 public:
  link_state_packet_t() = default;
  link_state_packet_t(std::uint8_t sequence, bool flag) : sequence(sequence), flag(flag) {}
  explicit link_state_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  std::uint32_t channel_id() const override { return sequence; }
  void set_channel_id(std::uint32_t id) override { sequence = static_cast<std::uint8_t>(id); }
  std::uint8_t channel_kind() const override { return 1; }
  bool has_channel() const override { return true; }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(sequence).boolean(flag);
  }

  std::uint8_t sequence = 0;
  bool flag = false;
};

// 0x28: asks a backend process to end. Its value is always 1.
class process_quit_packet_t : public tqnet::fields_packet_t<process_quit_packet_t, 0x2800> {
 public:
  process_quit_packet_t() = default;
  explicit process_quit_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value);
  }

  std::uint32_t value = 1;
};

}  // namespace app
