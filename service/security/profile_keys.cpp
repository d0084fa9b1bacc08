#include "service/security/profile_keys.h"

#include "base/strings/text_number.h"
#include "service/security/permission_names.h"

namespace app::profile_keys {

base::string_t define_key(const base::string_t& id) { return define_prefix + id; }

base::string_t field_key(const base::string_t& id, const base::string_t& field) {
  return base::string_t::format("%s.%s.%s", prefix, id.c_str(), field.c_str());
}

base::string_t common_key(const base::string_t& field) {
  return base::string_t::format("%s.%s", prefix, field.c_str());
}

base::string_t permission_field(uint32_t id) {
  return base::string_t::format("permissions.%s", permission_name(id));
}

base::string_t changeable_field(uint32_t id) {
  return base::string_t::format("changeable_in_accept_window.%s", permission_name(id));
}

base::string_t legacy_key(const base::string_t& segment, uint32_t id) {
  return base::string_t::format("tq.security%s.%s", segment.c_str(), permission_legacy_name(id));
}

bool scoped(config::config_provider_t& store, const base::string_t& id, const base::string_t& field,
            base::string_t& value, bool* forced) {
  return store.get_scoped(prefix, id, field, value, forced);
}

bool scoped_flag(config::config_provider_t& store, const base::string_t& id,
                 const base::string_t& field, bool missing, bool unconvertible) {
  base::string_t text;
  if (!scoped(store, id, field, text)) return missing;
  bool value = false;
  return base::try_string_to_bool(text, value) ? value : unconvertible;
}

}  // namespace app::profile_keys
