#pragma once
// The pushed network configuration as the configuration store sees it: the
// location whose rank each entry takes, and the stored copy of the whole
// record in "system.conf".

#include <cstdint>

#include "base/strings/string.h"
#include "base/wire/config_packet.h"

namespace config {

// The stored copy: Base64 (one line) of the record written little-endian,
// the empty text for a configuration without sections.
inline constexpr const char k_network_config_cache_key[] = "tq.tncl.cached_config.v1";
// PEM of the public key that checks the sections' signatures.
inline constexpr const char k_network_config_pubkey_key[] = "tq.tncl.pubkey";

// The configuration location of an entry's location code: -1 any (13),
// 0..9 the locations 1, 2, 3, 5, 6, 7, 8, 9, 11, 12; any other code 0.
int32_t network_config_location(int16_t location_code);

base::string_t network_config_to_stored_text(const tqnet::config_packet_t& config);
// Reads as far as the bytes go; an empty or undecodable text gives a
// configuration without sections. Never null.
tqnet::config_packet_ref_t network_config_from_stored_text(const base::string_t& text);

}  // namespace config
