#pragma once
// The record behind every machine a list shows: an address-book item, a
// recent or favourite peer, a machine found on the LAN. It bundles the item
// with what a row may show beside it (the discovered host, the online
// state, the favourite mark, an invitation, texts). Copies share byte
// buffers; a move takes texts and tags from the source and leaves the
// buffers shared.

#include <cstdint>
#include <memory>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/service/discovery_records.h"
#include "protocol/service/invitation_record.h"
#include "protocol/service/roster_records.h"

namespace app {

// An invitation shown with an entry; empty unless a builder sets it.
struct entry_invitation_t {
  base::auto_blob_t bytes;
  invitation_t invitation;
  std::uint16_t word = 0;
};

struct address_entry_t {
  address_entry_t() = default;
  address_entry_t(const address_entry_t&) = default;
  address_entry_t& operator=(const address_entry_t&) = default;
  // Texts and tags are taken; the source keeps sharing the byte buffers
  // (picture, invitation bytes and token), which a row may still show.
  address_entry_t(address_entry_t&& other) noexcept { take(other); }
  address_entry_t& operator=(address_entry_t&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~address_entry_t() = default;

  // Empty for a machine that is only discovered.
  roster_item_t item;
  // Empty when the machine was not found on the LAN.
  discovery_host_t discovered_host;
  entry_invitation_t invitation;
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

 private:
  void take(address_entry_t& other) noexcept;
};

// Shared, so a reference handed out outlives a later replacement.
using address_entry_ref_t = std::shared_ptr<const address_entry_t>;

}  // namespace app
