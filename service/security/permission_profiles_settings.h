#pragma once
// The typed settings an attached profile manager holds, and the copy of
// its two maps that a detached one keeps (internal to the manager).

#include <cstdint>
#include <utility>
#include <vector>

#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "service/security/permission_profiles.h"

namespace app {

struct permission_profiles_t::settings_t {
  explicit settings_t(config::config_provider_t* store)
      : version(store, config::config_location_system, "tq.security.permission_profiles.version"),
        can_create(store, config::config_location_service,
                   "tq.security.permission_profiles.can_create"),
        unattended(store, config::config_location_none, "tq.features.unattended"),
        enable_previous_session(store, config::config_location_none,
                                "tq.security.permission_profiles.enable_previous_session"),
        address_to_profile(store, config::config_location_user,
                           "tq.security.permission_profiles.address_to_profile",
                           config::config_callback_t(), false),
        invitation(store, config::config_location_user,
                   "tq.security.permission_profiles.invitation", config::config_callback_t(),
                   false) {}

  config::config_item_t<uint32_t> version;
  config::config_item_t<uint32_t> can_create;
  config::config_item_t<bool> unattended;
  config::config_item_t<uint32_t> enable_previous_session;
  config::config_map_item_t address_to_profile;
  config::config_map_item_t invitation;
};

struct permission_profiles_t::map_snapshot_t {
  using pairs_t = std::vector<std::pair<base::string_t, base::string_t>>;

  explicit map_snapshot_t(settings_t& settings)
      : enable_previous_session(settings.enable_previous_session.get()),
        unattended(settings.unattended.get()),
        address(copy(settings.address_to_profile)),
        invitation(copy(settings.invitation)) {}

  static pairs_t copy(config::config_map_item_t& map) {
    pairs_t pairs;
    for (const config::config_pair_t& pair : map.entries())
      pairs.emplace_back(pair.name, pair.value);
    return pairs;
  }
  static bool find(const pairs_t& pairs, const base::string_t& name, base::string_t& value) {
    for (const auto& pair : pairs) {
      if (pair.first == name) {
        value = pair.second;
        return true;
      }
    }
    return false;
  }
  bool find_address(const base::string_t& name, base::string_t& value) const {
    return find(address, name, value);
  }
  bool find_invitation(const base::string_t& name, base::string_t& value) const {
    return find(invitation, name, value);
  }

  uint32_t enable_previous_session;
  bool unattended;
  pairs_t address;
  pairs_t invitation;
};

}  // namespace app
