#pragma once
// LAN discovery as the service reports it to the frontends: one host
// (0x4d), a whole list (0x41) and the state of discovery (0x46). None
// writes a revision byte.

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/service/discovery_records.h"
#include "protocol/session/field_helpers.h"

namespace app {

using discovery_host_ref_t = std::shared_ptr<const discovery_host_t>;

// 0x4d: one host found or changed.
class discovery_host_packet_t : public tqnet::fields_packet_t<discovery_host_packet_t, 0x4d00> {
 public:
  explicit discovery_host_packet_t(const discovery_host_t& host = {}) : host(host) {}
  explicit discovery_host_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(host);
  }

  discovery_host_t host;
};

// 0x41: every host known. A list that ends early is not taken: the packet
// keeps its previous (empty) list and the reader is left failed.
class discovery_hosts_packet_t : public tqnet::fields_packet_t<discovery_hosts_packet_t, 0x4100> {
 public:
  explicit discovery_hosts_packet_t(const std::vector<discovery_host_t>& hosts = {})
      : hosts(hosts) {}
  explicit discovery_hosts_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    if constexpr (io_t::reading) {
      std::vector<discovery_host_t> fresh;
      io.list32(fresh);
      if (io.ok()) hosts = std::move(fresh);
    } else {
      io.list32(hosts);
    }
  }

  std::vector<discovery_host_t> hosts;
};

// 0x46: the state of discovery in the service, one byte on the wire.
class discovery_state_packet_t : public tqnet::fields_packet_t<discovery_state_packet_t, 0x4600> {
 public:
  enum state_t : std::uint32_t { running = 0, stopped = 1, starting = 2, unknown = 255 };

  explicit discovery_state_packet_t(std::uint32_t state = running) : state(state) {}
  explicit discovery_state_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    std::uint8_t wire = static_cast<std::uint8_t>(state);
    io.u8(wire);
    if constexpr (io_t::reading) state = wire;
  }

  // "running", "stopped", "starting", else "unknown".
  static const char* state_name(std::uint32_t state);

  std::uint32_t state = running;
};

}  // namespace app
