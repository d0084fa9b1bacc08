#include "netservices/tunnel/startup_script_settings.h"

#include "base/strings/base64.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {
namespace {

base::string_t id_key(std::uint32_t peer_id, const char* name) {
  return base::string_t::format("tq.session.tcp_tunneling.script.%u.%s", peer_id, name);
}

base::string_t alias_key(const base::string_t& alias, const char* name) {
  return base::string_t::format("tq.session.tcp_tunneling.script.%s.%s", alias.c_str(), name);
}

// False when missing or not a boolean; `parsed` says which.
bool read_bool(config::config_provider_t& provider, const base::string_t& key,
               bool* parsed = nullptr) {
  base::string_t text;
  bool value = false;
  const bool ok = provider.get_at(config::config_location_user, key, text) &&
                  base::try_string_to_bool(text, value);
  if (parsed) *parsed = ok;
  return ok && value;
}

}  // namespace

startup_script_config_t load_startup_script(config::config_provider_t& provider,
                                            std::uint32_t peer_id, const base::string_t& alias) {
  startup_script_config_t script;
  script.peer_id = peer_id;
  script.alias = alias;
  bool use_alias = false;
  if (alias.empty()) {
    script.enabled = read_bool(provider, id_key(peer_id, "enabled"));
  } else {
    const bool alias_enabled = read_bool(provider, alias_key(alias, "enabled"), &use_alias);
    script.enabled = read_bool(provider, id_key(peer_id, "enabled")) || alias_enabled;
  }
  const auto key = [&](const char* name) {
    return use_alias ? alias_key(alias, name) : id_key(peer_id, name);
  };
  base::string_t encoded;
  if (provider.get_at(config::config_location_user, key("script"), encoded)) {
    script.script = base::base64_decode_to_string(encoded, base::string_t::utf8);
  }
  script.in_terminal = read_bool(provider, key("in_terminal"));
  return script;
}

void save_startup_script(config::config_provider_t& provider,
                         const startup_script_config_t& script) {
  const auto key = [&](const char* name) {
    return script.alias.empty() ? id_key(script.peer_id, name) : alias_key(script.alias, name);
  };
  const std::int32_t user = config::config_location_user;
  provider.set_bool(user, key("enabled"), script.enabled);
  provider.set(user, key("script"),
               base::base64_encode(script.script, base::string_t::utf8, false));
  provider.set_bool(user, key("in_terminal"), script.in_terminal);
}

}  // namespace app
