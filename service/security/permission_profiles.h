#pragma once
// The permission profiles as the configuration store holds them under
// "tq.security.permission_profiles". An attached manager reads the store on
// every call; a detached one answers from the snapshot it took when it was
// detached (the session host and the incoming session detach theirs). The
// operations that write need an attached manager.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/invitations/invitation_store.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "config/i18n/translation_source.h"
#include "config/store/app_interfaces.h"
#include "config/store/config_layer.h"
#include "config/store/config_listener.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission_profile.h"

namespace app {

using profile_id_list_t = std::vector<base::string_t>;
using blob_list_t = std::vector<base::auto_blob_t>;

struct name_check_t {
  bool ok = true;
  base::string_t message;  // translated; empty without a translator
};

// "_default", "_full_access", "_screen_sharing" and "_unattended_access".
bool is_fixed_builtin_profile(const base::string_t& name);

// The record of one profile id, read field by field with the store's
// scoped reads. A value that is not a boolean throws
// base::strconv_exception_t.
permission_profile_t read_permission_profile(config::config_provider_t& store,
                                             const base::string_t& id);
// The two profiles made in code; they read common keys only.
permission_profile_t make_scam_protection_profile(config::config_provider_t& store);
permission_profile_t make_assist_profile(config::config_provider_t& store);

// The fifteen older per-permission keys ("tq.security<segment>.hear_audio",
// ...) from a record, at "system.conf"; `segment` is empty or ".uaccess".
void write_legacy_permission_keys(config::config_provider_t& store, const base::string_t& segment,
                                  const permission_profile_t& record);

class permission_profiles_t : public i_permission_profiles_t, public i_invitation_profiles_t {
 public:
  // `listener`, when valid, is called on every change of a profile key
  // while the manager is attached.
  explicit permission_profiles_t(config::config_provider_t* store,
                                 const config::config_callback_t& listener = {});
  ~permission_profiles_t() override;
  permission_profiles_t(const permission_profiles_t&) = delete;
  permission_profiles_t& operator=(const permission_profiles_t&) = delete;

  static const char* default_profile_name() { return "_default"; }
  static const char* full_access_profile_name() { return "_full_access"; }
  static const char* screen_sharing_profile_name() { return "_screen_sharing"; }
  static const char* unattended_access_profile_name() { return "_unattended_access"; }
  static const char* scam_protection_profile_name() { return "_scam_protection"; }
  static const char* assist_profile_name() { return "_assist"; }
  static const char* previous_session_profile_name() { return "_previous_session"; }
  static const char* file_transfer_profile_name() { return "_file_transfer"; }

  // --- Reading ---
  permission_profile_t load_profile(const base::string_t& name);
  // Built-ins first ("_default", "_screen_sharing", "_full_access",
  // "_unattended_access"), then policy-defined profiles, then the others,
  // each group by name in byte order. Detached: the snapshot's order.
  profile_id_list_t enumerate(bool include_disabled, bool only_shown_in_accept_window,
                              bool include_removed);
  profile_id_list_t display_names(bool include_disabled, bool only_shown_in_accept_window);
  // Both log and give the empty text for an unknown id or name.
  base::string_t name_of(const base::string_t& id);
  base::string_t id_of(const base::string_t& name);
  // False for a profile a policy marked removed; `removed` then says so.
  bool exists(const base::string_t& name, bool* removed = nullptr);
  static base::string_t translated_profile_names(const base::string_t& name,
                                                 i_ui_texts_t* translator);
  uint32_t custom_profile_count();
  uint32_t policy_profile_count();
  profile_id_list_t deletable_profile_names();
  profile_id_list_t editable_profile_names();

  permission_profile_t previous_session_profile(uint32_t peer_id);
  void clear_previous_session_profiles();
  uint32_t previous_session_profile_count();
  blob_list_t invitation_ids() override;
  void remove_invitation(const base::auto_blob_t& id) override;
  bool invitation_profile(const base::auto_blob_t& id, permission_profile_t& record);

  void set_hide_screen_sharing(bool hide) { hide_screen_sharing_ = hide; }
  // Takes the snapshot and lets go of the store for good.
  void detach();
  bool is_attached() const { return store_ != nullptr; }

  // --- Passwords ---
  // Stores the hash and a new salt, or removes both for an empty password.
  // False, and nothing written, when detached, when the profile is not
  // defined or when another profile uses the password already.
  bool set_password(const base::string_t& name, const base::string_t& password);
  bool is_password_in_use(const base::string_t& password);
  bool has_any_password();
  bool has_forced_password();
  // An empty hash text never matches.
  bool find_by_password_hash(const base::string_t& hash, permission_profile_t& record,
                             base::string_t& name);
  // Of the enabled profiles with a password, in one order; empty while
  // "tq.features.unattended" is off.
  blob_list_t password_salts();
  blob_list_t password_hashes();

  // --- Editing ---
  // Upper-case hex of a random 64-bit number that no profile uses; empty
  // after 512 collisions.
  base::string_t new_profile_id();
  // Gives the new profile's id; empty when creating is not allowed. Names
  // are stored trimmed.
  base::string_t create_profile(const base::string_t& name);
  bool rename_profile(const base::string_t& old_name, const base::string_t& new_name);
  bool remove_profile(const base::string_t& name);
  // When input is 0 the permissions that only make sense with input go to
  // 0 too; values of 2 leave their keys alone.
  void save_permissions(const base::string_t& name, const permission_profile_t& record);
  void save_enabled(const base::string_t& name, const permission_profile_t& record);
  name_check_t check_name(const base::string_t& name, i_ui_texts_t* translator = nullptr);

  // --- Migration of the older per-permission keys ---
  // Reads `source` alone (the target when null) and writes into `target`.
  void migrate_layer(config::config_layer_t* target, config::config_layer_t* source = nullptr);
  // The one-time migration of "system.conf" and "service.conf".
  void migrate();
  void translate_legacy_keys(config::config_layer_t* target,
                             config::config_layer_t* source) override {
    migrate_layer(target, source);
  }
  void migrate_settings() override { migrate(); }

 private:
  struct settings_t;
  struct cache_entry_t {
    base::string_t id;
    permission_profile_t record;
  };
  struct map_snapshot_t;

  static bool is_unattended_name(const base::string_t& name) {
    return base::string_t::equals_text(unattended_access_profile_name(), name);
  }
  // The store, or null (logged) when detached.
  config::config_provider_t* attached(const char* operation);
  void put(const base::string_t& id, const permission_profile_t& record);
  const cache_entry_t* cached_by_name(const base::string_t& name) const;
  void forward_change();
  // Whether the candidate hashes to the stored hash with the stored salt.
  static bool matches(const base::string_t& password, const base::string_t& pwd_text,
                      const base::string_t& salt_text);
  // The id of a defined profile whose stored hash matches, or empty.
  base::string_t profile_using_password(const base::string_t& password);
  blob_list_t password_list(bool hashes);

  config::config_provider_t* store_;
  base::logger_t logger_;
  config::config_callback_t listener_;
  config::config_callback_t forwarder_;
  std::unique_ptr<settings_t> settings_;
  std::unique_ptr<map_snapshot_t> maps_;
  base::mutex_t mutex_;
  std::vector<cache_entry_t> cache_;
  bool can_switch_profile_ = true;
  bool hide_screen_sharing_ = false;
};

// What the configuration host takes to run the profile migrations with
// this manager.
permission_profiles_factory_t permission_profiles_factory();

}  // namespace app
