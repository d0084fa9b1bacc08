#pragma once
// Every process owns one configuration host. It owns the process's
// configuration provider and decides once, at construction, which layers
// the provider gets: the built-in tables, the custom-build layers, the
// managed-policy layers and the settings files the process role may read
// and write. While adding them it applies the trace level, has the legacy
// permission keys of the built-in layers translated and runs the one-time
// migrations of old settings. The host is a base of every application
// object and the owner of its provider.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "config/network/tncl_config_provider.h"
#include "config/store/app_interfaces.h"
#include "config/store/config_owner.h"
#include "config/store/config_provider.h"

namespace app {

// The settings files a role loads (the constructor's flags).
enum config_layer_flags_t : uint32_t {
  config_user_file = 1,             // "user.conf" of the user data directory
  config_user_system_file = 2,      // "system.conf" of the user data directory
  config_system_system_file = 4,    // "system.conf" of the system data directory
  config_user_service_file = 8,     // "service.conf" of the user data directory
  config_system_service_file = 16,  // "service.conf" of the system data directory
  // The system data directory's files are read here and their writes go
  // to a sink (config_forwarded_layer_t), which a user's process sets.
  config_forward_system_writes = 32,
  config_flags_ui = 1,  // every user-interface role and the control client
  config_flags_user_service = 2 | 8,
  config_flags_system_service = 4 | 16,
};

class config_host_t : public config::i_config_owner_t {
 public:
  // Builds the provider and its layers for the role's flags. Without a
  // factory no permission-profile manager translates legacy keys.
  explicit config_host_t(uint32_t flags,
                         permission_profiles_factory_t permission_profiles = nullptr);
  ~config_host_t() override;
  config_host_t(const config_host_t&) = delete;
  config_host_t& operator=(const config_host_t&) = delete;

  // The layered store with the configuration the relay network pushed.
  config::tncl_config_provider_t* provider() { return &provider_; }

  // Called by the provider after a change at a location (13 after a
  // batch); the host itself does nothing with it.
  void config_changed(int32_t location) override;

  // The one-time value migrations of the role's files; `profiles` may be
  // null (the permission-profile migration is then skipped).
  static void migrate_settings(uint32_t flags, config::config_provider_t* provider,
                               i_permission_profiles_t* profiles);
  // "tq.privacy.screen_frame.color" and ".opacity" of one layer become
  // "tq.privacy.screen_frame.color.watched".
  static void migrate_screen_frame_colour(config::config_provider_t* provider, int32_t location);
  // A choice of the remote client's online status not yet made follows
  // "tq.online_status.receive".
  static void migrate_online_status(config::config_provider_t* provider);

  // The settings files of `flags` (config_layer_flags_t) beside the role's
  // own, e.g. the files of the service a client links to.
  void add_file_layers(uint32_t flags);

 private:
  void add_builtin_layers();
  void add_custom_layers();
  void add_policy_layers();
  void apply_trace_level();

  base::logger_t logger_;
  config::tncl_config_provider_t provider_;
};

}  // namespace app
