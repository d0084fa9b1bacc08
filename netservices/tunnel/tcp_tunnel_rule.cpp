#include "netservices/tunnel/tcp_tunnel_rule.h"

#include <string>

#include "base/strings/text_number.h"
#include "net/address/net_address.h"

namespace app {
namespace {

// A port text: the value when it parses and is below 65536.
bool parse_port(const base::string_t& text, std::uint16_t& port) {
  std::uint32_t value = 0;
  if (!base::try_string_to_uint32(text, value) || value > 0xffff) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// The port is kept when the text is a number out of range; 0 is no port.
bool take_port(const base::string_t& text, std::uint16_t& port) {
  std::uint16_t parsed = 0;
  if (!parse_port(text, parsed)) return false;
  port = parsed;
  return parsed != 0;
}

bool editor_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

tcp_tunnel_rule_t tcp_tunnel_rule_t::new_rule(std::int32_t kind) {
  tcp_tunnel_rule_t rule;
  rule.kind_ = kind;
  rule.host_ok_ = true;
  return rule;
}

tcp_tunnel_rule_t tcp_tunnel_rule_t::parse(std::int32_t kind, const base::string_t& text) {
  tcp_tunnel_rule_t rule;
  rule.kind_ = kind;
  const std::string whole = text.c_str();
  const std::size_t at = whole.find('@');
  rule.set_listen_port_text(base::string_t(whole.substr(0, at).c_str()));
  if (at == std::string::npos) return rule;
  std::string destination = whole.substr(at + 1);
  const std::size_t next_at = destination.find('@');
  if (next_at != std::string::npos) destination.resize(next_at);
  tqnet::net_address_t address;
  if (!tqnet::net_address_t::parse_host(base::string_t(destination.c_str()), address, false)) {
    return rule;
  }
  rule.host_ = address.host_text();
  rule.dest_port_ = address.has_ports() ? address.port(0) : 0;
  rule.dest_port_text_ = base::string_t::format("%u", rule.dest_port_);
  rule.dest_port_ok_ = true;
  rule.host_ok_ = true;
  return rule;
}

void tcp_tunnel_rule_t::set_listen_port_text(const base::string_t& text) {
  listen_port_text_ = text;
  listen_port_ok_ = take_port(text, listen_port_);
}

void tcp_tunnel_rule_t::set_dest_port_text(const base::string_t& text) {
  dest_port_text_ = text;
  dest_port_ok_ = take_port(text, dest_port_);
}

void tcp_tunnel_rule_t::set_host(const base::string_t& text) {
  if (text.empty()) {
    host_ = "localhost";
    host_ok_ = true;
    return;
  }
  host_ = text;
  host_ok_ = true;
  for (const char* c = text.c_str(); *c != '\0'; ++c) {
    if (!editor_host_char(*c)) host_ok_ = false;
  }
}

base::string_t tcp_tunnel_rule_t::to_text() const {
  return base::string_t::format("%s@%s:%s", listen_port_text_.c_str(), host_.c_str(),
                                dest_port_text_.c_str());
}

base::string_t tcp_tunnel_rule_t::log_text() const {
  const char* kind_name = kind_ == kind_global      ? "global"
                          : kind_ == kind_client_id ? "cid"
                          : kind_ == kind_alias     ? "alias"
                                                    : "unknown";
  return base::string_t::format("%c%c%c%c %s -> %s:%s %s", conflict_ ? 'c' : '-',
                                listen_port_ok_ ? 'f' : '-', host_ok_ ? 'h' : '-',
                                dest_port_ok_ ? 't' : '-', listen_port_text_.c_str(), host_.c_str(),
                                dest_port_text_.c_str(), kind_name);
}

}  // namespace app
