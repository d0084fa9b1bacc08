#include "app/frontend/address_entry.h"

namespace app {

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
