#pragma once
// The service's network object storage: the objects that peer machines may
// fetch, each under its storage id. Only what was published here is ever
// answered to a peer.

#include <cstdint>
#include <map>

#include "rpc/net/interfaces/service.h"

namespace quiver_impl {

class storage_table_t {
 public:
  // False, and the earlier entry stays, when the id is taken.
  bool set(const guid_t& id, const storage_entry_t& entry);
  bool unset(const guid_t& id);
  quiver::unknown_ref_t get_object(const guid_t& id) const;
  // The reference a peer gets: the owner's network id is this machine's
  // client id; all zero when the id is absent.
  quiver::object_ref_t reference_for_peer(const guid_t& id, std::uint64_t own_client_id) const;
  // A stopping service withdraws everything it published.
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<guid_t, storage_entry_t> entries_;
};

}  // namespace quiver_impl
