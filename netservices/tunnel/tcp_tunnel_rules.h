#pragma once
// The tunnel rules of one direction for one peer, as kept in the user's
// settings: loaded at construction (alias key, then id key), validated after
// every change, written back only by save().

#include <cstdint>

#include "base/containers/array.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "netservices/tunnel/tcp_tunnel_rule.h"

namespace config {
class config_provider_t;
}

namespace app {

class tcp_tunnel_rules_t {
 public:
  enum direction_t : std::int32_t { direction_forward = 0, direction_backward = 1 };

  // Any direction other than 0 is backward.
  tcp_tunnel_rules_t(config::config_provider_t& provider, std::int32_t direction,
                     std::uint32_t peer_id, const base::string_t& alias);

  std::uint32_t rule_count() const { return rules_.size(); }
  // Throws invalid_argument_exception_t ("index") past the end.
  const tcp_tunnel_rule_t& rule(std::uint32_t index) const;
  const base::data::array_t<tcp_tunnel_rule_t>& rules() const { return rules_; }
  void append_rule(const tcp_tunnel_rule_t& rule);
  void erase_rule(std::uint32_t index);

  // Kind-2 rules to the alias key (with an alias), kind-1 rules to the id
  // key always.
  void save(config::config_provider_t& provider) const;
  void log_rules(base::logger_t& logger, const char* label) const;

  bool forward() const { return direction_ == direction_forward; }
  bool has_errors() const { return has_errors_; }
  bool has_incomplete() const { return has_incomplete_; }
  bool has_duplicates() const { return has_duplicates_; }
  std::uint32_t peer_id() const { return peer_id_; }
  const base::string_t& alias() const { return alias_; }
  const base::string_t& alias_key() const { return alias_key_; }
  const base::string_t& id_key() const { return id_key_; }

 private:
  void load_key(config::config_provider_t& provider, const base::string_t& key, std::int32_t kind);
  void validate();

  base::logger_t logger_;
  std::int32_t direction_;
  std::uint32_t peer_id_;
  base::string_t alias_;
  base::string_t alias_key_;
  base::string_t id_key_;
  base::data::array_t<tcp_tunnel_rule_t> rules_;
  bool has_errors_ = false;
  bool has_incomplete_ = false;
  bool has_duplicates_ = false;
};

// The map a session runs from the valid rules of both sets.
tcp_tunnel_map_t make_tcp_tunnel_map(const tcp_tunnel_rules_t& forward,
                                     const tcp_tunnel_rules_t& backward);

}  // namespace app
