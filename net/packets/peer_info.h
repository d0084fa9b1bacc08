#pragma once
// How a client is reached, as the relay's peer-information reply carries
// it: flags, client id, alias, certificate fingerprint and, for an online
// peer, the relay group it is registered with and its public endpoint.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packets/relay_group.h"

namespace tqnet {

struct peer_info_t {
  static constexpr uint32_t flag_online = 0x01;    // relay group and endpoint present
  static constexpr uint32_t flag_local = 0x02;     // runs on this machine
  static constexpr uint32_t flag_wakeable = 0x10;  // when offline
  static constexpr uint32_t flag_ipv6 = 0x20;      // the endpoint is IPv6

  uint32_t flags = 0;
  uint32_t client_id = 0;
  base::string_t alias;
  base::auto_blob_t fingerprint;  // SHA-1; no blob when none is known
  relay_group_t relay_group;
  net_address_t endpoint;  // an IP address with one port; invalid when absent

  // u32 flags, u32 id, str alias, buf fingerprint; online: the relay group,
  // u32 IPv4 (0 for IPv6), u16 port, and raw(16) when flags bit 5.
  void write(base::prot::data_writer_t& writer) const;
  // Fields absent on the wire keep their values.
  void read(base::prot::data_reader_t& reader);
  // "%u%s (FPR: %.12s)": id, " (alias)", fingerprint hex or "--".
  base::string_t to_string() const;
};

}  // namespace tqnet
