#include "net/address/net_address.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "platform/trim.h"

namespace tqnet {

namespace {

std::string to_std(const base::string_t& text) { return std::string(text.c_str(), text.length()); }
base::string_t from_std(const std::string& text) {
  return base::string_t(base::string_t::native, text.data(), static_cast<int64_t>(text.size()));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string trim(const std::string& text) { return std::string(platform::trim_blanks(text)); }

// Decimal digits only, at most `limit`; longer runs fail rather than wrap.
bool parse_decimal(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t sum = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    sum = sum * 10 + static_cast<std::uint32_t>(c - '0');
    if (sum > limit) return false;
  }
  value = static_cast<std::uint32_t>(sum);
  return true;
}

// Bytes an alias never holds: space to comma, colon to question mark, left
// bracket to caret, left brace to tilde, the slash and the grave accent; and
// control bytes, NUL among them, which would cut the text short later.
bool alias_byte_refused(unsigned char c) {
  return c < 32 || c == 127 || (c >= 32 && c <= 44) || (c >= 58 && c <= 63) ||
         (c >= 91 && c <= 94) || (c >= 123 && c <= 126) || c == '/' || c == '`';
}

bool parse_alias(const std::string& text, base::string_t& lowered) {
  const std::size_t at = text.find('@');
  if (text.find('@', at + 1) != std::string::npos) return false;
  if (at == 0 || at + 1 == text.size()) return false;
  for (char c : text)
    if (alias_byte_refused(static_cast<unsigned char>(c))) return false;
  lowered = from_std(text);
  lowered.to_lower();
  return true;
}

}  // namespace

bool is_valid_host_name(const base::string_t& name) {
  const std::string text = to_std(name);
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::size_t end = dot == std::string::npos ? text.size() : dot;
    const std::size_t length = end - start;
    if (length < 1 || length > 63) return false;
    if (text[start] == '-' || text[end - 1] == '-') return false;
    for (std::size_t i = start; i < end; ++i)
      if (!is_ascii_letter(text[i]) && !is_digit(text[i]) && text[i] != '-') return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

net_address_t net_address_t::from_text(const base::string_t& text) {
  net_address_t address;
  if (!parse(text, address)) address.reset();
  return address;
}

net_address_t::net_address_t(const base::ip_address_t& ip, std::uint16_t port)
    : kind_(kind_ip), address_(ip), ports_{port}, port_count_(1) {}

net_address_t::net_address_t(std::uint32_t client_id)
    : kind_(kind_client_id), client_id_(client_id) {}

net_address_t net_address_t::host(const base::string_t& name) {
  net_address_t address;
  address.kind_ = kind_host;
  address.text_ = name;
  return address;
}

net_address_t net_address_t::host(const base::string_t& name, std::uint16_t port) {
  net_address_t address = host(name);
  address.add_port(port);
  return address;
}

net_address_t net_address_t::alias_of(const base::string_t& alias) {
  net_address_t address;
  address.kind_ = kind_alias;
  address.text_ = alias;
  return address;
}

bool net_address_t::add_port(std::uint16_t port) {
  for (std::uint32_t i = 0; i < port_count_; ++i)
    if (ports_[i] == port) return true;
  if (port_count_ >= max_ports) return false;
  ports_[port_count_++] = port;
  return true;
}

void net_address_t::set_path(const base::string_t& suffix) {
  path_.clear();
  const std::string text = to_std(suffix);
  if (text.empty() || text[0] != '/') return;
  const std::size_t second = text.find('/', 1);
  if (second == std::string::npos) {
    path_ = suffix;  // "/*"
    return;
  }
  if (text.find('/', second + 1) != std::string::npos) return;
  // "/?*/?*": both segments non-empty.
  if (second == 1 || second + 1 == text.size()) return;
  path_ = suffix;
}

bool net_address_t::parse_ports(const base::string_t& input, net_address_t& target, bool list) {
  std::string text = to_std(input);
  if (!list) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return true;
    std::uint32_t value = 0;
    if (!parse_decimal(text.substr(colon + 1), 0xFFFF, value)) return false;
    // A full list drops the port and still succeeds.
    target.add_port(static_cast<std::uint16_t>(value));
    return true;
  }
  // Collected from the right, added from the left; the count of pieces is
  // bounded by the text, and duplicates must not count against the eight.
  std::vector<std::uint16_t> found;
  while (!text.empty()) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) break;
    std::uint32_t value = 0;
    if (!parse_decimal(text.substr(colon + 1), 0xFFFF, value)) return false;
    found.push_back(static_cast<std::uint16_t>(value));
    text = trim(text.substr(0, colon));
  }
  for (auto port = found.rbegin(); port != found.rend(); ++port)
    if (!target.add_port(*port)) return false;
  return true;
}

bool net_address_t::parse_host(const base::string_t& input, net_address_t& target, bool list) {
  const std::string text = to_std(input);
  std::string host = text;
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    if (!parse_ports(input, target, list)) return false;
    host = trim(text.substr(0, colon));
  }
  const base::string_t name = from_std(host);
  if (!is_valid_host_name(name)) return false;
  target.kind_ = kind_host;
  target.text_ = name;
  return true;
}

bool net_address_t::parse(const base::string_t& input, net_address_t& target) {
  std::string text = to_std(input);
  // No address holds a NUL; the core's texts would cut it short.
  if (text.find('\0') != std::string::npos) return false;
  for (char& c : text)
    if (c == '\\') c = '/';
  std::size_t begin = 0;
  while (begin < text.size() && (is_space(text[begin]) || text[begin] == '/')) ++begin;
  std::size_t end = text.size();
  while (end > begin && is_space(text[end - 1])) --end;
  std::string packed;
  for (std::size_t i = begin; i < end; ++i)
    if (!is_space(text[i])) packed += text[i];
  text.swap(packed);
  static const std::string no_path_marker = "/np";
  if (text.size() >= no_path_marker.size() &&
      text.compare(text.size() - no_path_marker.size(), no_path_marker.size(), no_path_marker) == 0)
    text.resize(text.size() - no_path_marker.size());
  const std::size_t slash = text.find('/');
  if (slash != std::string::npos) {
    target.set_path(from_std(text.substr(slash)));
    text.resize(slash);
  }
  if (text.empty()) return false;

  bool digits_only = true;
  for (char c : text) digits_only = digits_only && is_digit(c);
  if (digits_only) {
    std::uint32_t id = 0;
    // An id that does not fit 32 bits is refused rather than wrapped.
    if (!parse_decimal(text, 0xFFFFFFFFu, id)) return false;
    target.kind_ = kind_client_id;
    target.client_id_ = id;
    return true;
  }

  if (text.find('@') != std::string::npos) {
    base::string_t lowered;
    if (!parse_alias(text, lowered)) return false;
    target.kind_ = kind_alias;
    target.text_ = lowered;
    return true;
  }

  const base::string_t whole = from_std(text);
  if (whole.matches("*.*.*.*:*")) {
    base::ipv4_address_t v4;
    if (v4.parse(from_std(text.substr(0, text.find(':'))))) {
      target.kind_ = kind_ip;
      target.address_ = base::ip_address_t(v4);
      return parse_ports(whole, target, true);
    }
    return parse_host(whole, target, true);
  }
  if (whole.matches("*.*.*.*")) {
    base::ipv4_address_t v4;
    if (v4.parse(whole)) {
      target.kind_ = kind_ip;
      target.address_ = base::ip_address_t(v4);
      return true;
    }
    return parse_host(whole, target, true);
  }
  if (whole.matches("[*]:*")) {
    const std::size_t close = text.find(']');
    base::ipv6_address_t v6;
    if (v6.parse(from_std(text.substr(1, close - 1)))) {
      target.kind_ = kind_ip;
      target.address_ = base::ip_address_t(v6);
      return parse_ports(from_std(text.substr(close + 1)), target, true);
    }
    return parse_host(whole, target, true);
  }
  base::ipv6_address_t v6;
  if (v6.parse(whole)) {
    target.kind_ = kind_ip;
    target.address_ = base::ip_address_t(v6);
    return true;
  }
  return parse_host(whole, target, true);
}

bool net_address_t::operator==(const net_address_t& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case kind_alias:
      return text_ == other.text_;
    case kind_client_id:
      return client_id_ == other.client_id_;
    case kind_ip:
      return address_ == other.address_;
    case kind_host:
      if (port_count_ != other.port_count_ || text_ != other.text_) return false;
      for (std::uint32_t i = 0; i < port_count_; ++i)
        if (ports_[i] != other.ports_[i]) return false;
      return true;
    default:
      return false;
  }
}

base::ip_address_t net_address_t::to_ip_address() const {
  if (kind_ == kind_ip) return address_;
  base::ip_address_t ip;
  if (kind_ == kind_host && !ip.parse(text_)) return base::ip_address_t();
  return ip;
}

base::string_t net_address_t::host_text() const {
  if (kind_ == kind_ip) return address_.to_string();
  if (kind_ == kind_host) return text_;
  return base::string_t();
}

base::string_t net_address_t::to_string() const {
  base::string_t out;
  auto append_ports = [&] {
    for (std::uint32_t i = 0; i < port_count_; ++i) out += base::string_t::format(":%u", ports_[i]);
  };
  switch (kind_) {
    case kind_alias:
      out = text_;
      break;
    case kind_client_id:
      out = base::string_t::format("%u", client_id_);
      break;
    case kind_host:
      out = text_;
      append_ports();
      break;
    case kind_ip:
      if (address_.is_v6() && port_count_)
        out = base::string_t::format("[%s]", address_.to_string().c_str());
      else
        out = address_.to_string();
      append_ports();
      break;
    default:
      return base::string_t("invalid");
  }
  out += path_;
  return out;
}

void net_address_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u8(static_cast<std::uint8_t>(kind_));
  writer.write_string(text_);
  writer.write_u32(client_id_);
  writer.write_u8(port_count_);
  for (std::uint32_t i = 0; i < port_count_; ++i) writer.write_u16(ports_[i]);
  address_.write(writer);
}

void net_address_t::read(base::prot::data_reader_t& reader) {
  std::uint8_t kind = 0;
  reader.read_u8(kind);
  kind_ = kind;
  reader.read_string(text_);
  reader.read_u32(client_id_);
  std::uint8_t count = 0;
  reader.read_u8(count);
  if (count > max_ports) {
    // More ports than an address holds: the record is malformed.
    reader.overrun();
    return;
  }
  std::uint16_t ports[max_ports] = {};
  for (std::uint32_t i = 0; i < count; ++i) reader.read_u16(ports[i]);
  // Taken as they come (duplicates included); slots past the count stay 0.
  std::copy(ports, ports + max_ports, ports_);
  port_count_ = count;
  address_.read(reader);
}

}  // namespace tqnet
