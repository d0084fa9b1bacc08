#include "rpc/net/service/storage_table.h"

namespace quiver_impl {

bool storage_table_t::set(const guid_t& id, const storage_entry_t& entry) {
  return entries_.emplace(id, entry).second;
}

bool storage_table_t::unset(const guid_t& id) { return entries_.erase(id) > 0; }

quiver::unknown_ref_t storage_table_t::get_object(const guid_t& id) const {
  const auto found = entries_.find(id);
  return found == entries_.end() ? quiver::unknown_ref_t() : found->second.object;
}

quiver::object_ref_t storage_table_t::reference_for_peer(const guid_t& id,
                                                         std::uint64_t own_client_id) const {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return {};
  quiver::object_ref_t ref = found->second.reference;
  ref.owner.network_id = own_client_id;
  return ref;
}

}  // namespace quiver_impl
