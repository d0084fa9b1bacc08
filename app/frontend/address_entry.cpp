#include "app/frontend/address_entry.h"

#include <utility>

namespace app {

void address_entry_t::take(address_entry_t& other) noexcept {
  const base::auto_blob_t picture = other.discovered_host.picture;
  const base::auto_blob_t bytes = other.invitation.bytes;
  const base::auto_blob_t token = other.invitation.invitation.token;
  item = std::move(other.item);
  discovered_host = std::move(other.discovered_host);
  invitation = std::move(other.invitation);
  online_state = other.online_state;
  favourite = other.favourite;
  text = std::move(other.text);
  recordings_folder = std::move(other.recordings_folder);
  other.discovered_host.picture = picture;
  other.invitation.bytes = bytes;
  other.invitation.invitation.token = token;
}

address_entry_t address_entry_t::from_item(const roster_item_t& item, bool favourite) {
  address_entry_t entry;
  entry.item = item;
  entry.favourite = favourite;
  return entry;
}

address_entry_t address_entry_t::from_host(const discovery_host_t& host) {
  address_entry_t entry;
  entry.item.name = host.roster_item.name;
  entry.item.client_id = host.client_id();
  entry.item.alias = host.roster_item.alias;
  entry.discovered_host = host;
  return entry;
}

}  // namespace app
