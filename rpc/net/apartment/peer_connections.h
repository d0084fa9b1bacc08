#pragma once
// The network apartment's connections to peer machines, one per peer, kept
// while something uses it: each proxy of a peer's object, each reference a
// peer holds here, and each running fetch holds one use.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "rpc/net/interfaces/service.h"

namespace quiver_impl {

class peer_connections_t {
 public:
  struct entry_t {
    tqnet_connection_ref_t connection;
    std::uint32_t uses = 0;
  };

  // Acquires from the service when the peer has no entry (which may wait,
  // and may throw the service's code).
  tqnet_connection_ref_t take(std::uint64_t peer, i_tqnet_service_t& service,
                              const quiver::rpc_address_t& own,
                              const connection_listener_ref_t& listener);
  // The last use gives the connection back to the service.
  void release(std::uint64_t peer, i_tqnet_service_t* service, const quiver::rpc_address_t& own);
  // The connection ended: the entry goes without telling the service.
  void forget(std::uint64_t peer) { entries_.erase(peer); }
  // Entries whose connection no longer answers go, without telling the service.
  void forget_if(const std::function<bool(const tqnet_connection_ref_t&)>& gone);
  // The peers that have an entry.
  std::vector<std::uint64_t> peers() const;
  // Calls and replies need an entry that a use holds; no use is taken.
  tqnet_connection_ref_t find(std::uint64_t peer) const;
  std::uint32_t uses(std::uint64_t peer) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::uint64_t, entry_t> entries_;
};

}  // namespace quiver_impl
