#include "service/security/permission_profiles.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "config/store/config_map_item.h"
#include "service/security/permission_profiles_settings.h"
#include "service/security/profile_keys.h"

namespace app {

namespace keys = profile_keys;

namespace {

const char* const k_fixed_builtins[] = {"_default", "_screen_sharing", "_full_access",
                                        "_unattended_access"};

// The permissions of "_assist" that are on.
constexpr bool k_assist_on[permission_count] = {
    true,  true,  true,  false, false, false, false, true,  true,
    false, false, false, false, true,  true,  true,  false,
};

int32_t strict_flag(const base::string_t& text) { return base::string_to_bool(text) ? 1 : 0; }

void read_common_changeable(config::config_provider_t& store, permission_profile_t& record,
                            uint32_t id) {
  base::string_t text;
  if (store.get(keys::common_key(keys::changeable_field(id)), text)) {
    record.changeable_in_accept_window[id] = strict_flag(text);
  }
}

}  // namespace

bool is_fixed_builtin_profile(const base::string_t& name) {
  for (const char* builtin : k_fixed_builtins) {
    if (base::string_t::equals_text(builtin, name)) return true;
  }
  return false;
}

permission_profile_t read_permission_profile(config::config_provider_t& store,
                                             const base::string_t& id) {
  permission_profile_t record;
  store.get(keys::define_key(id), record.name, &record.name_forced);

  base::string_t text;
  bool forced = false;
  if (base::string_t::equals_text(permission_profiles_t::unattended_access_profile_name(), id)) {
    if (store.get(keys::unattended_hash, text, &forced)) {
      record.password_hash_text = text;
      record.password_hash_forced = forced;
      if (store.get(keys::unattended_salt, text, &forced)) {
        record.password_salt_text = text;
        record.password_salt_forced = forced;
      } else {
        // A hash without its salt cannot be checked.
        record.password_hash_text.clear();
        record.password_hash_forced = false;
      }
    }
  } else if (keys::scoped(store, id, "pwd", text, &forced)) {
    record.password_hash_text = text;
    record.password_hash_forced = forced;
    if (keys::scoped(store, id, "salt", text, &forced)) {
      record.password_salt_text = text;
      record.password_salt_forced = forced;
    }
  }

  for (uint32_t i = 0; i < permission_count; ++i) {
    if (keys::scoped(store, id, keys::permission_field(i), text, &forced)) {
      record.permissions[i] = strict_flag(text);
      record.permission_forced[i] = forced;
    }
    if (keys::scoped(store, id, keys::changeable_field(i), text)) {
      record.changeable_in_accept_window[i] = strict_flag(text);
    }
  }
  if (keys::scoped(store, id, "enabled", text, &forced)) {
    record.enabled = strict_flag(text);
    record.enabled_forced = forced;
  }
  if (keys::scoped(store, id, "show_in_accept_window", text, &forced)) {
    record.show_in_accept_window = strict_flag(text);
    record.show_in_accept_window_forced = forced;
  }
  if (keys::scoped(store, id, "can_switch_profile", text, &forced)) {
    record.can_switch = strict_flag(text);
    record.can_switch_forced = forced;
  }
  return record;
}

permission_profile_t make_scam_protection_profile(config::config_provider_t& store) {
  permission_profile_t record;
  record.name = permission_profiles_t::scam_protection_profile_name();
  record.enabled = 1;
  base::string_t text;
  if (store.get(keys::common_key("can_switch_profile"), text)) {
    record.can_switch = strict_flag(text);
  }
  for (uint32_t i = 0; i < permission_count; ++i) read_common_changeable(store, record, i);
  return record;
}

permission_profile_t make_assist_profile(config::config_provider_t& store) {
  permission_profile_t record;
  record.name = permission_profiles_t::assist_profile_name();
  record.enabled = 1;
  record.can_switch = 0;
  for (uint32_t i = 0; i < permission_count; ++i) {
    record.permissions[i] = k_assist_on[i] ? 1 : 0;
    read_common_changeable(store, record, i);
    base::string_t text;
    bool forced = false;
    if (store.get(keys::common_key(keys::permission_field(i)), text, &forced) && forced) {
      // A policy's value wins and may not be changed in the accept window.
      record.permissions[i] = strict_flag(text);
      record.changeable_in_accept_window[i] = 0;
    }
  }
  return record;
}

permission_profiles_t::permission_profiles_t(config::config_provider_t* store,
                                             const config::config_callback_t& listener)
    : store_(store),
      logger_("permission_profiles"),
      listener_(listener),
      forwarder_([this] { forward_change(); }) {
  if (store_ == nullptr) return;
  settings_ = std::make_unique<settings_t>(store_);
  store_->add_listener(base::string_t(keys::prefix) + ".*", &forwarder_);
}

permission_profiles_t::~permission_profiles_t() {
  if (store_ != nullptr) store_->remove_listener(&forwarder_);
}

void permission_profiles_t::forward_change() {
  if (listener_.is_valid()) listener_.invoke();
}

config::config_provider_t* permission_profiles_t::attached(const char* operation) {
  if (store_ == nullptr) logger_.error("%s needs an attached profile manager", operation);
  return store_;
}

void permission_profiles_t::put(const base::string_t& id, const permission_profile_t& record) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  for (cache_entry_t& entry : cache_) {
    if (entry.id == id) {
      entry.record = record;
      return;
    }
  }
  cache_.push_back(cache_entry_t{id, record});
}

const permission_profiles_t::cache_entry_t* permission_profiles_t::cached_by_name(
    const base::string_t& name) const {
  for (const cache_entry_t& entry : cache_) {
    if (entry.record.name == name) return &entry;
  }
  return nullptr;
}

permission_profile_t permission_profiles_t::load_profile(const base::string_t& name) {
  if (store_ != nullptr) {
    if (base::string_t::equals_text(scam_protection_profile_name(), name)) {
      return make_scam_protection_profile(*store_);
    }
    if (base::string_t::equals_text(assist_profile_name(), name)) {
      return make_assist_profile(*store_);
    }
    return read_permission_profile(*store_, id_of(name));
  }
  std::lock_guard<base::mutex_t> guard(mutex_);
  const cache_entry_t* entry = cached_by_name(name);
  return entry != nullptr ? entry->record : permission_profile_t();
}

profile_id_list_t permission_profiles_t::enumerate(bool include_disabled,
                                                   bool only_shown_in_accept_window,
                                                   bool include_removed) {
  if (store_ == nullptr) {
    std::lock_guard<base::mutex_t> guard(mutex_);
    profile_id_list_t ids;
    for (const cache_entry_t& entry : cache_) ids.push_back(entry.id);
    return ids;
  }
  profile_id_list_t kept;
  for (const config::config_pair_t& pair : store_->list_keys(keys::define_prefix)) {
    const base::string_t& id = pair.name;
    if (!include_removed && keys::scoped_flag(*store_, id, "removed", false, true)) continue;
    if (!include_disabled && !keys::scoped_flag(*store_, id, "enabled", true, false)) continue;
    if (only_shown_in_accept_window &&
        !keys::scoped_flag(*store_, id, "show_in_accept_window", true, false)) {
      continue;
    }
    kept.push_back(id);
  }

  bool builtin_seen[std::size(k_fixed_builtins)] = {};
  for (size_t b = 0; b < std::size(k_fixed_builtins); ++b) {
    auto found = std::find_if(kept.begin(), kept.end(), [&](const base::string_t& id) {
      return base::string_t::equals_text(k_fixed_builtins[b], id);
    });
    if (found == kept.end()) continue;
    builtin_seen[b] = true;
    kept.erase(found);
  }

  using named_t = std::pair<base::string_t, base::string_t>;  // id, name
  std::vector<named_t> policy;
  std::vector<named_t> own;
  for (const base::string_t& id : kept) {
    base::string_t name = name_of(id);
    base::string_t ignored;
    bool forced = false;
    store_->get(keys::define_key(id), ignored, &forced);
    (forced ? policy : own).emplace_back(id, name);
  }
  const auto by_name = [](const named_t& a, const named_t& b) {
    return std::strcmp(a.second.c_str(), b.second.c_str()) < 0;
  };
  std::stable_sort(policy.begin(), policy.end(), by_name);
  std::stable_sort(own.begin(), own.end(), by_name);

  profile_id_list_t ids;
  for (size_t b = 0; b < std::size(k_fixed_builtins); ++b) {
    if (builtin_seen[b]) ids.push_back(k_fixed_builtins[b]);
  }
  for (const named_t& entry : policy) ids.push_back(entry.first);
  for (const named_t& entry : own) ids.push_back(entry.first);
  return ids;
}

profile_id_list_t permission_profiles_t::display_names(bool include_disabled,
                                                       bool only_shown_in_accept_window) {
  profile_id_list_t names;
  for (const base::string_t& id : enumerate(include_disabled, only_shown_in_accept_window, false)) {
    if (hide_screen_sharing_ && base::string_t::equals_text(screen_sharing_profile_name(), id)) {
      continue;
    }
    names.push_back(name_of(id));
  }
  return names;
}

base::string_t permission_profiles_t::name_of(const base::string_t& id) {
  if (base::string_t::equals_text(scam_protection_profile_name(), id) ||
      base::string_t::equals_text(assist_profile_name(), id)) {
    return id;
  }
  if (store_ != nullptr) {
    base::string_t name;
    if (store_->get(keys::define_key(id), name)) return name;
  } else {
    std::lock_guard<base::mutex_t> guard(mutex_);
    for (const cache_entry_t& entry : cache_) {
      if (entry.id == id) return entry.record.name;
    }
  }
  logger_.error("No permission profile has the id \"%s\"", id.c_str());
  return base::string_t();
}

base::string_t permission_profiles_t::id_of(const base::string_t& name) {
  if (base::string_t::equals_text(scam_protection_profile_name(), name) ||
      base::string_t::equals_text(assist_profile_name(), name)) {
    return name;
  }
  if (store_ != nullptr) {
    for (const base::string_t& id : enumerate(true, false, true)) {
      base::string_t defined;
      if (store_->get(keys::define_key(id), defined) && defined == name) return id;
    }
  } else {
    std::lock_guard<base::mutex_t> guard(mutex_);
    if (const cache_entry_t* entry = cached_by_name(name)) return entry->id;
  }
  logger_.error("No permission profile has the name \"%s\"", name.c_str());
  return base::string_t();
}

bool permission_profiles_t::exists(const base::string_t& name, bool* removed) {
  if (store_ == nullptr) {
    std::lock_guard<base::mutex_t> guard(mutex_);
    return cached_by_name(name) != nullptr;
  }
  bool defined = false;
  for (const config::config_pair_t& pair : store_->list_keys(keys::define_prefix)) {
    if (pair.value == name) {
      defined = true;
      break;
    }
  }
  if (!defined) return false;
  base::string_t text;
  if (keys::scoped(*store_, id_of(name), "removed", text) && base::string_to_bool(text)) {
    if (removed != nullptr) *removed = true;
    return false;
  }
  return true;
}

base::string_t permission_profiles_t::translated_profile_names(const base::string_t& name,
                                                               i_ui_texts_t* translator) {
  static const char* const k_translated[][2] = {
      {"_default", "tq.cfg.sec.perm.profile.names.default"},
      {"_full_access", "tq.cfg.sec.perm.profile.names.full_access"},
      {"_screen_sharing", "tq.cfg.sec.perm.profile.names.screen_sharing"},
      {"_unattended_access", "tq.cfg.sec.perm.profile.names.unattended_access"},
      {"_previous_session", "tq.cfg.sec.perm.profile.names.previous_session"},
      {"_custom_permissions", "tq.cfg.sec.perm.profile.names.custom_permissions"},
      {"_scam_protection", "tq.cfg.sec.perm.profile.names.scam_protection"},
      {"_assist", "tq.cfg.sec.perm.profile.names.assist"},
      {"_session_invitation", "tq.cfg.sec.perm.profile.names.session_invitation"},
      {"_file_transfer", "tq.cfg.sec.perm.profile.names.file_transfer"},
  };
  if (translator == nullptr) return name;
  for (const auto& entry : k_translated) {
    if (base::string_t::equals_text(entry[0], name)) return translator->translate(entry[1]);
  }
  return name;
}

uint32_t permission_profiles_t::custom_profile_count() {
  return static_cast<uint32_t>(editable_profile_names().size());
}

uint32_t permission_profiles_t::policy_profile_count() {
  uint32_t count = 0;
  for (const base::string_t& id : enumerate(true, false, false)) {
    const permission_profile_t record = load_profile(name_of(id));
    if (record.name_forced && !is_fixed_builtin_profile(record.name)) ++count;
  }
  return count;
}

profile_id_list_t permission_profiles_t::deletable_profile_names() {
  profile_id_list_t names;
  for (const base::string_t& id : enumerate(true, false, false)) {
    const permission_profile_t record = load_profile(name_of(id));
    if (!record.name_forced) names.push_back(record.name);
  }
  return names;
}

profile_id_list_t permission_profiles_t::editable_profile_names() {
  return deletable_profile_names();
}

void permission_profiles_t::detach() {
  if (store_ == nullptr) return;
  for (const base::string_t& id : enumerate(false, false, false)) {
    put(id, read_permission_profile(*store_, id));
  }
  put(scam_protection_profile_name(), make_scam_protection_profile(*store_));
  put(assist_profile_name(), make_assist_profile(*store_));
  base::string_t text;
  if (store_->get(keys::common_key("can_switch_profile"), text)) {
    can_switch_profile_ = base::string_to_bool(text);
  }
  maps_ = std::make_unique<map_snapshot_t>(*settings_);
  store_->remove_listener(&forwarder_);
  settings_.reset();
  store_ = nullptr;
}

permission_profile_t permission_profiles_t::previous_session_profile(uint32_t peer_id) {
  permission_profile_t record;
  const base::string_t peer = base::string_t::format("%u", peer_id);
  base::string_t text;
  bool found = false;
  if (store_ != nullptr) {
    found = settings_->enable_previous_session.get() == 1 &&
            settings_->address_to_profile.get(peer, text);
  } else {
    found = maps_->enable_previous_session == 1 && maps_->find_address(peer, text);
  }
  if (found && !permission_profile_t::from_text(text, record)) {
    logger_.warning("The stored profile of the last session with %u does not read", peer_id);
  }
  record.can_switch = can_switch_profile_ ? 1 : 0;
  record.name = previous_session_profile_name();
  record.enabled = 1;
  return record;
}

void permission_profiles_t::clear_previous_session_profiles() {
  if (attached("Clearing the previous-session profiles") == nullptr) return;
  settings_->address_to_profile.clear();
  logger_.info("The previous-session profiles were cleared");
}

uint32_t permission_profiles_t::previous_session_profile_count() {
  if (store_ == nullptr) return static_cast<uint32_t>(maps_->address.size());
  return settings_->address_to_profile.size();
}

blob_list_t permission_profiles_t::invitation_ids() {
  blob_list_t ids;
  const auto add = [&](const base::string_t& name) {
    ids.push_back(base::auto_blob_t::from_hex(name));
  };
  if (store_ != nullptr) {
    for (const config::config_pair_t& pair : settings_->invitation.entries()) add(pair.name);
  } else {
    for (const auto& pair : maps_->invitation) add(pair.first);
  }
  return ids;
}

void permission_profiles_t::remove_invitation(const base::auto_blob_t& id) {
  if (attached("Removing an invitation profile") == nullptr) return;
  settings_->invitation.erase(id.to_hex());
}

bool permission_profiles_t::invitation_profile(const base::auto_blob_t& id,
                                               permission_profile_t& record) {
  base::string_t text;
  const base::string_t name = id.to_hex();
  const bool found = store_ != nullptr ? settings_->invitation.get(name, text)
                                       : maps_->find_invitation(name, text);
  return found && permission_profile_t::from_text(text, record);
}

permission_profiles_factory_t permission_profiles_factory() {
  return [](config::config_provider_t* store) -> std::unique_ptr<i_permission_profiles_t> {
    return std::make_unique<permission_profiles_t>(store);
  };
}

}  // namespace app
