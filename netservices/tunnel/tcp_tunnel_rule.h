#pragma once
// One TCP tunnel rule as the user keeps it for a peer: a local listening
// port and the destination host and port, each with the text as entered
// and whether it is usable.

#include <cstdint>

#include "base/strings/string.h"
#include "protocol/records/tcp_tunnel_map.h"

namespace app {

class tcp_tunnel_rule_t {
 public:
  enum kind_t : std::int32_t { kind_global = 0, kind_client_id = 1, kind_alias = 2 };

  // Empty texts, host "localhost", ports not yet usable.
  static tcp_tunnel_rule_t new_rule(std::int32_t kind);
  // A stored "port@host:port" text; unparsable parts leave their flags
  // clear (and the host "localhost").
  static tcp_tunnel_rule_t parse(std::int32_t kind, const base::string_t& text);

  // Editor setters: ports as decimal or "#" and hexadecimal digits.
  void set_listen_port_text(const base::string_t& text);
  void set_dest_port_text(const base::string_t& text);
  // Letters, digits, "-", "." and "_"; empty gives "localhost".
  void set_host(const base::string_t& text);

  std::int32_t kind() const { return kind_; }
  const base::string_t& listen_port_text() const { return listen_port_text_; }
  const base::string_t& dest_port_text() const { return dest_port_text_; }
  const base::string_t& host() const { return host_; }
  std::uint16_t listen_port() const { return listen_port_; }
  std::uint16_t dest_port() const { return dest_port_; }
  bool listen_port_ok() const { return listen_port_ok_; }
  bool dest_port_ok() const { return dest_port_ok_; }
  bool host_ok() const { return host_ok_; }
  bool conflict() const { return conflict_; }
  void set_conflict(bool conflict) { conflict_ = conflict; }

  bool is_valid() const { return listen_port_ok_ && dest_port_ok_ && host_ok_ && !conflict_; }
  bool is_blank() const { return listen_port_text_.empty() && dest_port_text_.empty(); }
  tcp_tunnel_dest_t destination() const { return {host_, dest_port_}; }

  // "port@host:port", the form it is stored in.
  base::string_t to_text() const;
  // Flag letters (conflict, listen port, host, destination port), the rule
  // and its kind, for the log.
  base::string_t log_text() const;

 private:
  std::int32_t kind_ = kind_client_id;
  base::string_t listen_port_text_;
  base::string_t dest_port_text_;
  std::uint16_t listen_port_ = 0;
  base::string_t host_ = "localhost";
  std::uint16_t dest_port_ = 0;
  bool listen_port_ok_ = false;
  bool dest_port_ok_ = false;
  bool host_ok_ = false;
  bool conflict_ = false;
};

}  // namespace app
