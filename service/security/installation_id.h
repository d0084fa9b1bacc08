#pragma once
// The installation id: 16 random bytes as 32 lower-case hex digits, made
// once per installation. A process running as root keeps it in the
// root-only secret store as well as in "tq.inst.id" of "system.conf", and
// the secret store's copy wins; other processes use the setting alone and
// never touch the secret store.

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "platform/secret_store.h"

namespace app {

// Who asks and where root's copy lives; the default is the real process.
struct installation_id_access_t {
  bool is_root = false;
  platform::i_secret_store_t* secrets = nullptr;  // used only when is_root
};

// The id; empty only when no id is stored and the random generator fails.
base::string_t installation_id(config::config_provider_t* store);
base::string_t installation_id(config::config_provider_t* store,
                               const installation_id_access_t& access);

bool load_installation_id_from_keychain(base::string_t& id, const installation_id_access_t& access);
bool store_installation_id_in_keychain(const base::string_t& id,
                                       const installation_id_access_t& access);

// "<product>.inst_id", the item's label and service.
base::string_t installation_id_item_name();

}  // namespace app
