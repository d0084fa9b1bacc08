/*
 * Shares one connection per peer among its users by counting uses. The first take acquires the
 * connection from the service, later ones return the stored one, and the release that brings the
 * count to zero hands it back. A release for a peer without an entry does nothing, so uses that
 * outlive a forgotten entry need no special care.
 */
#include "rpc/net/apartment/peer_connections.h"

namespace quiver_impl {

tqnet_connection_ref_t peer_connections_t::take(std::uint64_t peer, i_tqnet_service_t& service,
                                                const quiver::rpc_address_t& own,
                                                const connection_listener_ref_t& listener) {
  auto found = entries_.find(peer);
  if (found == entries_.end()) {
    const tqnet_connection_ref_t connection = service.acquire_connection(peer, own, listener);
    // The table may have changed while the acquire waited.
    found = entries_.find(peer);
    // A nested take for the same peer may have added an entry meanwhile; that one is kept and
    // shared. Adding only after the acquire returned means that a throw leaves no entry.
    if (found == entries_.end()) found = entries_.emplace(peer, entry_t{connection, 0}).first;
  }
  ++found->second.uses;
  return found->second.connection;
}

void peer_connections_t::release(std::uint64_t peer, i_tqnet_service_t* service,
                                 const quiver::rpc_address_t& own) {
  const auto found = entries_.find(peer);
  if (found == entries_.end()) return;
  if (found->second.uses > 0) --found->second.uses;
  if (found->second.uses != 0) return;
  // The entry goes before the service is called, so a throw from there leaves no entry with zero
  // uses.
  entries_.erase(found);
  if (service != nullptr) service->release_connection(peer, own);
}

void peer_connections_t::forget_if(const std::function<bool(const tqnet_connection_ref_t&)>& gone) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = gone(it->second.connection) ? entries_.erase(it) : std::next(it);
  }
}

std::vector<std::uint64_t> peer_connections_t::peers() const {
  std::vector<std::uint64_t> out;
  for (const auto& [peer, entry] : entries_) out.push_back(peer);
  return out;
}

tqnet_connection_ref_t peer_connections_t::find(std::uint64_t peer) const {
  const auto found = entries_.find(peer);
  return found == entries_.end() ? tqnet_connection_ref_t() : found->second.connection;
}

std::uint32_t peer_connections_t::uses(std::uint64_t peer) const {
  const auto found = entries_.find(peer);
  return found == entries_.end() ? 0 : found->second.uses;
}

}  // namespace quiver_impl
