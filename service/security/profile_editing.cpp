// Creating, renaming, removing and saving profiles, the name rules, and the
// migration of the older one-key-per-permission settings.

#include <algorithm>

#include "base/crypto/random.h"
#include "base/i18n/translation_format.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "config/store/config_location.h"
#include "service/security/permission_names.h"
#include "service/security/permission_profiles.h"
#include "service/security/permission_profiles_settings.h"
#include "service/security/profile_keys.h"

namespace app {

namespace keys = profile_keys;

namespace {

constexpr uint32_t k_id_attempts = 512;
constexpr uint32_t k_max_name_length = 128;

// The order in which a profile's permissions are written.
constexpr permission_t k_save_order[] = {
    permission_audio,
    permission_input,
    permission_clipboard,
    permission_clipboard_files,
    permission_block_input,
    permission_sas,
    permission_restart,
    permission_file_manager,
    permission_lock_desk,
    permission_sysinfo,
    permission_whiteboard,
    permission_tcp_tunnel,
    permission_vpn,
    permission_user_pointer,
    permission_record_session,
    permission_privacy_feature,
    permission_modify_forbidden_windows,
};

// The order of the older keys.
constexpr permission_t k_legacy_order[] = {
    permission_audio,           permission_input,           permission_clipboard,
    permission_clipboard_files, permission_block_input,     permission_restart,
    permission_file_manager,    permission_lock_desk,       permission_sysinfo,
    permission_whiteboard,      permission_tcp_tunnel,      permission_vpn,
    permission_user_pointer,    permission_privacy_feature, permission_record_session,
};

// Without input these would let a peer act on the machine anyway.
constexpr permission_t k_input_dependent[] = {permission_block_input, permission_sas,
                                              permission_lock_desk, permission_privacy_feature,
                                              permission_restart};

const char* const k_reserved_names[] = {
    "_default",          "_full_access",        "_screen_sharing",     "_unattended_access",
    "_previous_session", "_custom_permissions", "_session_invitation", "_file_transfer",
};

const char k_illegal_chars[] = {':', ';', '=', '.', ','};

name_check_t refused(i_ui_texts_t* translator, const char* key, const char* argument = nullptr) {
  name_check_t result;
  result.ok = false;
  if (translator == nullptr) return result;
  const base::string_t text = translator->translate(key);
  result.message = argument == nullptr ? text : base::format_translation(text, key, argument);
  return result;
}

void copy_legacy_keys(config::config_layer_t& source, config::config_layer_t& target,
                      const char* profile) {
  for (uint32_t id = 0; id < permission_count; ++id) {
    if (permission_legacy_name(id) == nullptr) continue;
    base::string_t text;
    if (!source.get(keys::legacy_key("", id), text)) continue;
    const bool on = base::string_to_bool(text);
    target.assign(keys::field_key(profile, keys::permission_field(id)), on ? "1" : "0");
  }
}

}  // namespace

void write_legacy_permission_keys(config::config_provider_t& store, const base::string_t& segment,
                                  const permission_profile_t& record) {
  config::config_batch_t batch(store);
  for (permission_t id : k_legacy_order) {
    store.set(config::config_location_system, keys::legacy_key(segment, id),
              record.is_permission_on(id) ? "true" : "false");
  }
}

base::string_t permission_profiles_t::new_profile_id() {
  const profile_id_list_t ids = enumerate(true, false, false);
  for (uint32_t attempt = 0; attempt < k_id_attempts; ++attempt) {
    const base::string_t id =
        base::string_t::format("%llX", static_cast<unsigned long long>(base::random_u64()));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return id;
  }
  logger_.error("No free permission profile id after %u attempts", k_id_attempts);
  return base::string_t();
}

base::string_t permission_profiles_t::create_profile(const base::string_t& name) {
  config::config_provider_t* store = attached("Creating a profile");
  if (store == nullptr || settings_->can_create.get() == 0) return base::string_t();
  const base::string_t stored = base::trimmed(name);
  const base::string_t id = is_unattended_name(stored)
                                ? base::string_t(unattended_access_profile_name())
                                : new_profile_id();
  if (id.empty()) return id;
  store->set(config::config_location_system, keys::define_key(id), stored);
  return id;
}

bool permission_profiles_t::rename_profile(const base::string_t& old_name,
                                           const base::string_t& new_name) {
  config::config_provider_t* store = attached("Renaming a profile");
  if (store == nullptr || settings_->can_create.get() == 0 || !exists(old_name) ||
      !check_name(new_name).ok) {
    return false;
  }
  const base::string_t id = id_of(old_name);
  if (id.empty()) return false;
  return store->set(config::config_location_system, keys::define_key(id), base::trimmed(new_name));
}

bool permission_profiles_t::remove_profile(const base::string_t& name) {
  config::config_provider_t* store = attached("Removing a profile");
  if (store == nullptr) return false;
  if (!exists(name)) {
    logger_.warning("The permission profile \"%s\" to remove does not exist", name.c_str());
    return false;
  }
  config::config_batch_t batch(*store);
  const base::string_t id = id_of(name);
  if (id.empty()) return false;
  store->remove(keys::define_key(id));
  for (uint32_t i = 0; i < permission_count; ++i) {
    store->remove(keys::field_key(id, keys::permission_field(i)));
    store->remove(keys::field_key(id, keys::changeable_field(i)));
  }
  for (const char* field :
       {"enabled", "removed", "can_switch_profile", "show_in_accept_window", "pwd", "salt"}) {
    store->remove(keys::field_key(id, field));
  }
  if (is_unattended_name(name)) {
    store->remove(keys::unattended_hash);
    store->remove(keys::unattended_salt);
  }
  return true;
}

void permission_profiles_t::save_permissions(const base::string_t& name,
                                             const permission_profile_t& record) {
  config::config_provider_t* store = attached("Saving profile permissions");
  if (store == nullptr) return;
  config::config_batch_t batch(*store);
  permission_profile_t copy = record;
  if (copy.permissions[permission_input] == 0) {
    for (permission_t id : k_input_dependent) copy.permissions[id] = 0;
  }
  const base::string_t id = id_of(name);
  if (id.empty()) return;
  for (permission_t permission : k_save_order) {
    const int32_t value = copy.permissions[permission];
    if (value == 2) continue;
    store->set(config::config_location_system,
               keys::field_key(id, keys::permission_field(permission)),
               permission_profile_t::counts_as_on(value) ? "1" : "0");
  }
  if (base::string_t::equals_text(default_profile_name(), name)) {
    write_legacy_permission_keys(*store, "", copy);
  } else if (is_unattended_name(name)) {
    write_legacy_permission_keys(*store, ".uaccess", copy);
  }
}

void permission_profiles_t::save_enabled(const base::string_t& name,
                                         const permission_profile_t& record) {
  config::config_provider_t* store = attached("Saving whether a profile is enabled");
  if (store == nullptr || record.enabled == 2) return;
  const base::string_t id = id_of(name);
  if (id.empty()) return;
  store->set(config::config_location_system, keys::field_key(id, "enabled"),
             record.is_enabled() ? "1" : "0");
}

name_check_t permission_profiles_t::check_name(const base::string_t& name,
                                               i_ui_texts_t* translator) {
  const base::string_t trimmed = base::trimmed(name);

  base::string_t illegal;
  for (char c : k_illegal_chars) {
    const char piece[2] = {c, 0};
    if (trimmed.find(piece) != base::string_t::npos) illegal += piece;
  }

  bool reserved = false;
  if (translator != nullptr) {
    for (const char* builtin : k_reserved_names) {
      reserved = reserved || translated_profile_names(builtin, translator) == trimmed;
    }
  }

  bool removed = false;
  if (reserved || exists(trimmed, &removed)) {
    return refused(translator, "tq.cfg.sec.perm.profile.error.already_exists");
  }
  if (removed) return refused(translator, "tq.cfg.sec.perm.profile.error.removed");
  if (!illegal.empty()) {
    return refused(translator, "tq.cfg.sec.perm.profile.error.illegal_char", illegal.c_str());
  }
  if (trimmed.length() > 0 && trimmed.at(0) == '_') {
    return refused(translator, "tq.cfg.sec.perm.profile.error.must_not_start_with", "_");
  }
  if (trimmed.find("--") == 0) {
    return refused(translator, "tq.cfg.sec.perm.profile.error.must_not_start_with", "--");
  }
  if (trimmed.empty()) return refused(translator, "tq.cfg.sec.perm.profile.error.empty");
  if (trimmed.length() > k_max_name_length) {
    return refused(translator, "tq.cfg.sec.perm.profile.error.too_long");
  }
  return name_check_t{};
}

void permission_profiles_t::migrate_layer(config::config_layer_t* target,
                                          config::config_layer_t* source) {
  config::config_provider_t* store = attached("Migrating the older permission keys");
  if (store == nullptr || target == nullptr) return;
  if (source == nullptr) source = target;
  config::config_batch_t batch(*store);
  copy_legacy_keys(*source, *target, default_profile_name());

  base::string_t hash;
  base::string_t salt;
  const bool has_password = source->get(keys::unattended_hash, hash) && !hash.empty() &&
                            source->get(keys::unattended_salt, salt) && !salt.empty();
  copy_legacy_keys(*source, *target, unattended_access_profile_name());
  if (has_password) {
    target->assign(keys::field_key(unattended_access_profile_name(), "pwd"), hash);
    target->assign(keys::field_key(unattended_access_profile_name(), "salt"), salt);
  }
}

void permission_profiles_t::migrate() {
  config::config_provider_t* store = attached("Migrating the permission profiles");
  if (store == nullptr) return;
  config::config_batch_t batch(*store);
  if (settings_->version.get() != 0) return;
  config::config_layer_t* system = store->find_layer(config::config_location_system);
  if (system == nullptr) return;
  logger_.info("Carrying the older permission settings into the permission profiles");
  migrate_layer(system);
  config::config_layer_t* service = store->find_layer(config::config_location_service);
  migrate_layer(system, service != nullptr ? service : system);
  for (const char* profile : {default_profile_name(), unattended_access_profile_name()}) {
    system->assign(keys::field_key(profile, keys::permission_field(permission_sas)), "1");
  }
  settings_->version.set(1);
}

}  // namespace app
