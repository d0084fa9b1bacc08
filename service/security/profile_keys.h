#pragma once
// The setting keys of the permission profiles:
// "tq.security.permission_profiles.define.<id>" defines a profile,
// "tq.security.permission_profiles.<id>.<field>" holds one of its fields
// and "tq.security.permission_profiles.<field>" the common value that a
// profile without its own takes.

#include <cstdint>

#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace app::profile_keys {

inline constexpr char prefix[] = "tq.security.permission_profiles";
inline constexpr char define_prefix[] = "tq.security.permission_profiles.define.";
inline constexpr char unattended_hash[] = "tq.tqnet.pwd_hash";
inline constexpr char unattended_salt[] = "tq.tqnet.pwd_salt";

base::string_t define_key(const base::string_t& id);
base::string_t field_key(const base::string_t& id, const base::string_t& field);
base::string_t common_key(const base::string_t& field);
// "permissions.<name>" and "changeable_in_accept_window.<name>".
base::string_t permission_field(uint32_t id);
base::string_t changeable_field(uint32_t id);
// "tq.security<segment>.<older name>" of a permission that has one.
base::string_t legacy_key(const base::string_t& segment, uint32_t id);

// The profile's own key of the field, or else the common key, layer by
// layer from the highest down.
bool scoped(config::config_provider_t& store, const base::string_t& id, const base::string_t& field,
            base::string_t& value, bool* forced = nullptr);
// A scoped boolean by the lenient conversion: missing gives `missing`, a
// text that is not a boolean gives `unconvertible`.
bool scoped_flag(config::config_provider_t& store, const base::string_t& id,
                 const base::string_t& field, bool missing, bool unconvertible);

}  // namespace app::profile_keys
