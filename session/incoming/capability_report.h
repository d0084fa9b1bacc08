#pragma once
// The pure parts of the incoming session's capability report: the feature
// switches that gate the local capability set, the set they give, and the
// permission profile the report chooses.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission_profile.h"

namespace app {

inline constexpr std::uint64_t capability_switch_sides = 0x10;
inline constexpr std::uint64_t capability_two_factor_auth = 0x20000000;

struct capability_gates_t {
  bool connect = true;
  bool accept = true;
  bool session_record = true;
  bool two_factor = true;
  bool quality_adaptive = false;
  bool file_manager = false;
  bool assist = false;  // bit 0 of the start word
  bool block_input_supported = false;
  bool encryption_off = false;
  bool encryption_on = false;
};

// A boolean switch: `missing` when no layer holds it or its text is no boolean.
bool feature_switch(config::config_provider_t* provider, const char* key, bool missing);
// "tq.features.quality_adaptive", false without a usable value.
bool quality_adaptive_enabled(config::config_provider_t* provider);
// The six switches as the report reads them; the rest stays as given.
void read_capability_gates(config::config_provider_t* provider, capability_gates_t& gates);

// The local set as the report sends it.
std::uint64_t gated_capabilities(std::uint64_t local_bits, const capability_gates_t& gates);

struct listed_profile_t {
  base::string_t name;
  bool shown_in_accept_window = false;
};

struct profile_choice_t {
  base::string_t name;      // empty: the session's profile stays
  bool remembered = false;  // the peer's remembered profile
  bool add_vpn = false;     // permission 10 set on the chosen profile
};

struct profile_choice_inputs_t {
  bool scam_flagged = false;
  bool assist = false;
  base::string_t current_name;
  bool has_remembered = false;
  std::vector<listed_profile_t> listed;
  std::uint32_t session_flags = 0;
  bool vpn_enabled = false;
  bool vpn_forced = false;  // permission 10 forced by a policy layer
};

profile_choice_t choose_report_profile(const profile_choice_inputs_t& in);

}  // namespace app
