#include "service/host/local_capabilities.h"

#include "base/strings/text_number.h"
#include "channels/capabilities/capability_set.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "filetransfer/file_manager_switch.h"

namespace app {

bool feature_switch_on(config::config_provider_t* provider, const char* key) {
  return config::read_bool_setting(provider, key, true);
}

capabilities_t local_capabilities_from_settings(config::config_provider_t* provider,
                                                const capabilities_t& base) {
  capabilities_t caps = base;
  const bool connect = feature_switch_on(provider, "tq.features.connect");
  const bool accept = feature_switch_on(provider, "tq.features.accept");
  if (!connect || !accept) caps.bits &= ~capability_switch_sides;
  if (!file_manager_switch_on(provider, false)) {
    caps.bits &= ~capability_file_transfer;
  }
  if (!feature_switch_on(provider, "tq.features.two_factor_auth")) {
    caps.bits &= ~capability_two_factor_auth;
  }
  if (!feature_switch_on(provider, "tq.features.sess_record")) {
    caps.bits |= capability_block_session_record;
  }
  return caps;
}

capabilities_t local_capabilities_from_settings(config::config_provider_t* provider) {
  return local_capabilities_from_settings(provider, local_capabilities());
}

}  // namespace app
