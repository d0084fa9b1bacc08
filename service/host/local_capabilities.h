#pragma once
// The capability record a session host announces: this side's record with
// the bits the five feature switches turn off (or, for session recording,
// on).

#include "protocol/records/capabilities.h"

namespace config {
class config_provider_t;
}

namespace app {

inline constexpr std::uint64_t capability_switch_sides = 0x10;
inline constexpr std::uint64_t capability_two_factor_auth = 0x20000000;
inline constexpr std::uint64_t capability_volatile_token = 0x8000;

// A switch reads true when no location holds it or its text is no boolean.
bool feature_switch_on(config::config_provider_t* provider, const char* key);

capabilities_t local_capabilities_from_settings(config::config_provider_t* provider,
                                                const capabilities_t& base);
// Over this side's record (channels).
capabilities_t local_capabilities_from_settings(config::config_provider_t* provider);

}  // namespace app
