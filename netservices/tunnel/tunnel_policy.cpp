#include "netservices/tunnel/tunnel_policy.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "base/net/ip_address.h"
#include "base/strings/text_split.h"
#include "config/store/config_provider.h"

namespace app {
namespace {

// A NUL would end the host early wherever it is read as text (the name
// lookup, a comparison through c_str).
bool holds_nul(const base::string_t& host) {
  return std::memchr(host.c_str(), 0, host.length()) != nullptr;
}

std::string bytes_of(const base::string_t& host) {
  return std::string(host.c_str(), host.length());
}

}  // namespace

bool is_loopback_destination(const base::string_t& host) {
  if (holds_nul(host)) return false;
  if (host.empty() || host == base::string_t("localhost")) return true;
  base::ip_address_t address;
  if (!address.parse(host)) return false;
  if (address.is_v4()) return address.v4()[0] == 127;
  if (!address.is_v6()) return false;
  static const std::uint8_t v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(address.v6(), v6_loopback, sizeof v6_loopback) == 0;
}

tunnel_policy_t tunnel_policy_of(const base::string_t& listed) {
  base::data::array_t<base::string_t> pieces;
  base::split(listed, ',', false, pieces);
  auto hosts = std::make_shared<std::set<std::string>>();
  bool any = false;
  for (const base::string_t& piece : pieces) {
    const base::string_t host = base::trimmed(piece);
    if (host.empty() || holds_nul(host)) continue;
    if (host == base::string_t("*")) any = true;
    hosts->insert(bytes_of(host));
  }
  return [hosts, any](const base::string_t& host) {
    if (holds_nul(host)) return false;
    return any || is_loopback_destination(host) || hosts->count(bytes_of(host)) != 0;
  };
}

tunnel_policy_t tunnel_policy_from_settings(config::config_provider_t* provider) {
  base::string_t listed;
  if (provider == nullptr || !provider->get(tunnel_destinations_key, listed)) listed.clear();
  return tunnel_policy_of(listed);
}

}  // namespace app
