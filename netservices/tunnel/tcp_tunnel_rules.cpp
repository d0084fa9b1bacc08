#include "netservices/tunnel/tcp_tunnel_rules.h"

#include <string>

#include "base/error/exception.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {
namespace {

const char* key_prefix(std::int32_t direction) {
  return direction == 0 ? "tq.session.tcp_tunneling.fwd" : "tq.session.tcp_tunneling.bwd";
}

void check_index(std::uint32_t index, std::uint32_t count) {
  if (index >= count) throw base::invalid_argument_exception_t("index", index);
}

}  // namespace

tcp_tunnel_rules_t::tcp_tunnel_rules_t(config::config_provider_t& provider, std::int32_t direction,
                                       std::uint32_t peer_id, const base::string_t& alias)
    : logger_("tcp_tunnel_rules"), direction_(direction), peer_id_(peer_id), alias_(alias) {
  // An alias spelling the id names the id's own key: kept, each rule would
  // load twice and the id's save would empty what the alias's wrote.
  if (alias_ == base::string_t::format("%u", peer_id_)) alias_ = base::string_t();
  if (!alias_.empty()) {
    alias_key_ = base::string_t::format("%s.local.%s", key_prefix(direction), alias_.c_str());
  }
  id_key_ = base::string_t::format("%s.local.%u", key_prefix(direction), peer_id_);
  logger_.debug("rules of direction %d for peer %u (alias \"%s\")", direction_, peer_id_,
                alias_.c_str());
  if (!alias_.empty()) load_key(provider, alias_key_, tcp_tunnel_rule_t::kind_alias);
  if (peer_id_ != 0) load_key(provider, id_key_, tcp_tunnel_rule_t::kind_client_id);
  validate();
}

void tcp_tunnel_rules_t::load_key(config::config_provider_t& provider, const base::string_t& key,
                                  std::int32_t kind) {
  base::string_t value;
  if (!provider.get_at(config::config_location_user, key, value)) return;
  const std::string text = value.c_str();
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t comma = text.find(',', begin);
    if (comma == std::string::npos) comma = text.size();
    if (comma > begin) {
      rules_.append(tcp_tunnel_rule_t::parse(
          kind, base::string_t(text.substr(begin, comma - begin).c_str())));
    }
    begin = comma + 1;
  }
}

const tcp_tunnel_rule_t& tcp_tunnel_rules_t::rule(std::uint32_t index) const {
  check_index(index, rules_.size());
  return rules_[index];
}

void tcp_tunnel_rules_t::append_rule(const tcp_tunnel_rule_t& rule) {
  rules_.append(rule);
  validate();
}

void tcp_tunnel_rules_t::erase_rule(std::uint32_t index) {
  check_index(index, rules_.size());
  rules_.remove_at(index);
  validate();
}

void tcp_tunnel_rules_t::validate() {
  has_errors_ = has_incomplete_ = has_duplicates_ = false;
  for (tcp_tunnel_rule_t& rule : rules_) {
    rule.set_conflict(false);
    if (!rule.is_blank() && !rule.is_valid()) has_errors_ = has_incomplete_ = true;
  }
  // A rule found conflicting is no longer valid, so it is skipped later on
  // both sides of the comparison.
  for (std::uint32_t j = rules_.size(); j-- > 1;) {
    tcp_tunnel_rule_t& later = rules_.at(j);
    if (!later.is_valid()) continue;
    for (std::uint32_t i = 0; i < j; ++i) {
      tcp_tunnel_rule_t& earlier = rules_.at(i);
      if (!earlier.is_valid() || earlier.listen_port() != later.listen_port()) continue;
      if (earlier.destination() == later.destination()) continue;
      earlier.set_conflict(true);
      later.set_conflict(true);
      has_errors_ = has_duplicates_ = true;
    }
  }
}

void tcp_tunnel_rules_t::save(config::config_provider_t& provider) const {
  const auto text_of = [this](std::int32_t kind) {
    std::string text;
    for (const tcp_tunnel_rule_t& rule : rules_) {
      if (rule.kind() != kind || rule.is_blank()) continue;
      text += rule.to_text().c_str();
      text += ',';
    }
    return base::string_t(text.c_str());
  };
  if (!alias_.empty()) {
    provider.set(config::config_location_user, alias_key_, text_of(tcp_tunnel_rule_t::kind_alias));
  }
  provider.set(config::config_location_user, id_key_, text_of(tcp_tunnel_rule_t::kind_client_id));
}

void tcp_tunnel_rules_t::log_rules(base::logger_t& logger, const char* label) const {
  logger.info("%s: %u tunnel rule(s) for peer %u", label, rules_.size(), peer_id_);
  for (const tcp_tunnel_rule_t& rule : rules_) logger.info("%s", rule.log_text().c_str());
}

tcp_tunnel_map_t make_tcp_tunnel_map(const tcp_tunnel_rules_t& forward,
                                     const tcp_tunnel_rules_t& backward) {
  tcp_tunnel_map_t map;
  for (const tcp_tunnel_rule_t& rule : forward.rules()) {
    if (rule.is_valid()) map.forward.set(rule.listen_port(), rule.destination());
  }
  for (const tcp_tunnel_rule_t& rule : backward.rules()) {
    if (rule.is_valid()) map.backward.set(rule.listen_port(), rule.destination());
  }
  return map;
}

}  // namespace app
