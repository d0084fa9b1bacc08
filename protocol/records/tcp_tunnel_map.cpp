#include "protocol/records/tcp_tunnel_map.h"

#include <utility>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {
namespace {

void write_map(base::prot::data_writer_t& writer, const tunnel_port_map_t& map) {
  writer.write_u32(map.size());
  for (const auto& entry : map) {
    writer.write_u16(entry.local_port);
    writer.write_string(entry.destination.host);
    writer.write_u16(entry.destination.port);
  }
}

void read_map(base::prot::data_reader_t& reader, tunnel_port_map_t& map) {
  map.clear();
  std::uint32_t count = 0;
  reader.read_u32(count);
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    std::uint16_t local_port = 0;
    tcp_tunnel_dest_t destination;
    reader.read_u16(local_port);
    reader.read_string(destination.host);
    reader.read_u16(destination.port);
    if (!reader.failed()) map.set(local_port, destination);
  }
}

}  // namespace

void tunnel_port_map_t::set(std::uint16_t local_port, const tcp_tunnel_dest_t& destination) {
  const auto [at, added] = positions_.try_emplace(local_port, entries_.size());
  if (!added) {
    entries_[at->second].destination = destination;
    return;
  }
  entries_.append(entry_t{local_port, destination});
}

const tcp_tunnel_dest_t* tunnel_port_map_t::find(std::uint16_t local_port) const {
  const auto at = positions_.find(local_port);
  return at == positions_.end() ? nullptr : &entries_[at->second].destination;
}

bool tunnel_port_map_t::same_as(const tunnel_port_map_t& other) const {
  if (size() != other.size()) return false;
  for (const entry_t& entry : other) {
    const tcp_tunnel_dest_t* mine = find(entry.local_port);
    if (mine == nullptr || !(*mine == entry.destination)) return false;
  }
  return true;
}

tcp_tunnel_map_t::tcp_tunnel_map_t() : logger_("tcp_tunnel_map") {}

tcp_tunnel_map_t::tcp_tunnel_map_t(tunnel_port_map_t&& forward_map,
                                   tunnel_port_map_t&& backward_map)
    : forward(std::move(forward_map)),
      backward(std::move(backward_map)),
      logger_("tcp_tunnel_map") {}

void tcp_tunnel_map_t::write(base::prot::data_writer_t& writer) const {
  write_map(writer, forward);
  write_map(writer, backward);
}

bool tcp_tunnel_map_t::read(base::prot::data_reader_t& reader) {
  read_map(reader, forward);
  read_map(reader, backward);
  forward_enabled = backward_enabled = true;
  if (reader.failed()) logger_.error("the tunnel map is truncated");
  return !reader.failed();
}

tcp_tunnel_dest_t tcp_tunnel_map_t::forward_destination(std::uint16_t port) const {
  const tcp_tunnel_dest_t* found = forward.find(port);
  return found ? *found : tcp_tunnel_dest_t{};
}

bool tcp_tunnel_map_t::backward_allows(const base::string_t& host, std::uint16_t port) const {
  if (!backward_enabled) return false;
  for (const auto& entry : backward) {
    if (entry.destination == tcp_tunnel_dest_t{host, port}) return true;
  }
  return false;
}

base::data::array_t<std::uint16_t> tcp_tunnel_map_t::forward_ports() const {
  base::data::array_t<std::uint16_t> ports;
  if (!forward_enabled) return ports;
  for (const auto& entry : forward) ports.append(entry.local_port);
  return ports;
}

bool tcp_tunnel_map_t::differs(const tcp_tunnel_map_t& other) const {
  return forward_enabled != other.forward_enabled || backward_enabled != other.backward_enabled ||
         !forward.same_as(other.forward) || !backward.same_as(other.backward);
}

void tcp_tunnel_map_t::log_entries() const {
  logger_.info("tunnels: %u forward, %u backward", forward.size(), backward.size());
  for (const auto& entry : forward) {
    logger_.info("forward: local port %u to %s:%u", entry.local_port,
                 entry.destination.host.c_str(), entry.destination.port);
  }
  for (const auto& entry : backward) {
    logger_.info("backward: %s:%u for peer port %u", entry.destination.host.c_str(),
                 entry.destination.port, entry.local_port);
  }
}

}  // namespace app
