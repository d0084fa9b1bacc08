#include "session/outgoing/tunnel_setup.h"

#include "base/strings/text_split.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "netservices/tunnel/startup_script_settings.h"
#include "netservices/tunnel/tcp_tunnel_rules.h"

namespace app {
namespace {

constexpr const char* feature_key = "tq.features.tcp_tun";
constexpr const char* script_feature_key = "tq.features.tcp_tun_script";

bool tunnels_on(config::config_provider_t& provider) {
  return config::read_bool_setting(&provider, feature_key, false);
}

std::string usage_of(const tcp_tunnel_rules_t& forward, const tcp_tunnel_rules_t& backward) {
  std::string text;
  const auto add = [&text](const char* key, std::size_t count) {
    if (count == 0) return;
    if (!text.empty()) text += ";";
    text += std::string(key) + "=" + std::to_string(count);
  };
  add("fwd_count", forward.rule_count());
  add("bwd_count", backward.rule_count());
  return text;
}

tunnel_setup_t setup_of(config::config_provider_t& provider, const tcp_tunnel_rules_t& forward,
                        const tcp_tunnel_rules_t& backward) {
  startup_script_config_t script =
      load_startup_script(provider, forward.peer_id(), forward.alias());
  // The frontend runs no script without the switch: none is handed on.
  if (!config::read_bool_setting(&provider, script_feature_key, false)) script.enabled = false;
  return tunnel_setup_t{tunnel_setup_packet_t(make_tcp_tunnel_map(forward, backward), script),
                        usage_of(forward, backward)};
}

void replace_all(tcp_tunnel_rules_t& set, const std::string& rules, std::int32_t kind) {
  while (set.rule_count() != 0) set.erase_rule(set.rule_count() - 1);
  base::data::array_t<base::string_t> pieces;
  base::split(base::string_t(rules.c_str()), ',', false, pieces);
  for (const base::string_t& piece : pieces) set.append_rule(tcp_tunnel_rule_t::parse(kind, piece));
}

}  // namespace

std::optional<tunnel_setup_t> load_tunnel_setup(config::config_provider_t& provider,
                                                std::uint32_t peer_id, const base::string_t& alias,
                                                base::logger_t& logger) {
  if (!tunnels_on(provider)) {
    logger.info("TCP tunnels are switched off");
    return std::nullopt;
  }
  const tcp_tunnel_rules_t forward(provider, tcp_tunnel_rules_t::direction_forward, peer_id, alias);
  const tcp_tunnel_rules_t backward(provider, tcp_tunnel_rules_t::direction_backward, peer_id,
                                    alias);
  forward.log_rules(logger, "fwd");
  backward.log_rules(logger, "bwd");
  if (forward.has_errors() || backward.has_errors()) {
    logger.warning("The tunnel rules for this peer have errors; they wait for the rule editor");
    return std::nullopt;
  }
  return setup_of(provider, forward, backward);
}

std::optional<tunnel_setup_t> replace_tunnel_rules(config::config_provider_t& provider,
                                                   std::uint32_t peer_id,
                                                   const base::string_t& alias, bool forward,
                                                   const std::string& rules, std::string& error) {
  tcp_tunnel_rules_t forward_set(provider, tcp_tunnel_rules_t::direction_forward, peer_id, alias);
  tcp_tunnel_rules_t backward_set(provider, tcp_tunnel_rules_t::direction_backward, peer_id, alias);
  const std::int32_t kind =
      alias.empty() ? tcp_tunnel_rule_t::kind_client_id : tcp_tunnel_rule_t::kind_alias;
  replace_all(forward ? forward_set : backward_set, rules, kind);
  if (forward_set.has_duplicates() || backward_set.has_duplicates()) {
    error = "tq.tcp_tunnel.duplicates";
    return std::nullopt;
  }
  if (forward_set.has_errors() || backward_set.has_errors()) {
    error = "tq.tcp_tunnel.empty_ports";
    return std::nullopt;
  }
  forward_set.save(provider);
  backward_set.save(provider);
  if (!tunnels_on(provider)) return std::nullopt;
  return setup_of(provider, forward_set, backward_set);
}

}  // namespace app
