#pragma once
// The record behind every machine a list shows: an address-book item, a
// recent or favourite peer, a machine found on the LAN. It bundles the item
// with what a row may show beside it (the discovered host, the online
// state, the favourite mark, texts).

#include <cstdint>
#include <memory>

#include "base/strings/string.h"
#include "protocol/service/discovery_records.h"
#include "protocol/service/roster_records.h"

namespace app {

struct address_entry_t {
  // Empty for a machine that is only discovered.
  roster_item_t item;
  // Empty when the machine was not found on the LAN.
  discovery_host_t discovered_host;
  // The low byte of the state the service reported; 0 before any.
  std::uint8_t online_state = 0;
  bool favourite = false;
  base::string_t text;
  base::string_t recordings_folder;

  static address_entry_t from_item(const roster_item_t& item, bool favourite);
  // A machine found on the LAN: its user name, client id and alias, and a
  // copy of the whole host record.
  static address_entry_t from_host(const discovery_host_t& host);

  // The item's client id, else the discovered host's (0 when neither has one).
  std::uint32_t client_id() const {
    return item.client_id != 0 ? item.client_id : discovered_host.client_id();
  }
};

// Shared, so a reference handed out outlives a later replacement.
using address_entry_ref_t = std::shared_ptr<const address_entry_t>;

}  // namespace app
