#pragma once
// The little that the configuration code needs of the application objects,
// the process roles, the account client and the permission-profile manager,
// whose full forms live in the subsystems above this library. Those
// subsystems implement or extend these types.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/prog_mode.h"

namespace config {
class config_layer_t;
class config_provider_t;
}  // namespace config

namespace account {

// The account record of one operating-system user, as the account service
// sends it and "user.conf" keeps it. The token is never logged.
struct account_info_t {
  uint8_t state = 0;  // 0 signed out, 1 signed in, 2 waiting for the e-mail check
  uint64_t flags = 0;
  base::string_t account_name;
  base::string_t first_name;
  base::string_t surname;
  base::auto_blob_t token;
  base::string_t organization;
  base::string_t reserved_text;
  base::string_t detail_text;
  std::vector<base::string_t> detail_list;
};

}  // namespace account

namespace app {

// What the configuration code needs of the application processes' account
// client (app::account_client_t).
class i_account_client_t {
 public:
  virtual ~i_account_client_t() = default;
  // A copy of the stored account record.
  virtual account::account_info_t get_account_info() = 0;
};

// What the configuration code asks of the service client of an
// application object (app::service_client_t implements it).
class i_account_source_t {
 public:
  virtual ~i_account_source_t() = default;
  // The account client while "tq.features.user_account" reads true; else null.
  virtual i_account_client_t* account_service() = 0;
};

// The permission-profile manager as the configuration host drives it at
// start: it turns the legacy per-permission keys into profile keys.
class i_permission_profiles_t {
 public:
  virtual ~i_permission_profiles_t() = default;
  // Reads the legacy keys from `source` (the target itself when null) and
  // writes the profile keys into `target`.
  virtual void translate_legacy_keys(config::config_layer_t* target,
                                     config::config_layer_t* source) = 0;
  // The one-time migration of the system and service files.
  virtual void migrate_settings() = 0;
};

// Builds the manager over a provider; the host owns the result.
using permission_profiles_factory_t =
    std::function<std::unique_ptr<i_permission_profiles_t>(config::config_provider_t* provider)>;

}  // namespace app
