#include "net/packets/relay_group.h"

#include "base/logging/logger.h"
#include "base/strings/text_split.h"
#include "base/wire/wire.h"

namespace tqnet {

namespace {

const uint16_t default_ports[] = {443, 80, 6568};

base::logger_t& logger() {
  static base::logger_t log("relay_group");
  return log;
}

// The text before and after the first `separator`, both trimmed; without
// one, `before` is the whole text and `found` false.
bool cut_at(const base::string_t& text, const char* separator, base::string_t& before,
            base::string_t& after) {
  const uint32_t at = text.find(separator);
  if (at == base::string_t::npos) {
    before = base::trimmed(text);
    after = base::string_t();
    return false;
  }
  before = base::trimmed(text.substr(0, at));
  after = base::trimmed(text.substr(at + 1));
  return true;
}

}  // namespace

bool relay_address_t::parse(const base::string_t& text) {
  base::string_t address_text, letters;
  cut_at(text, "$", address_text, letters);
  flags = 0;
  for (uint32_t i = 0; i < letters.length(); ++i) {
    const unsigned char letter = static_cast<unsigned char>(letters.c_str()[i]);
    if (letter == 'n')
      flags |= flag_n;
    else
      logger().error("unknown relay address flag %u in \"%s\"", unsigned{letter}, text.c_str());
  }
  net_address_t parsed;
  if (!net_address_t::parse(address_text, parsed) || !parsed.is_network_address()) {
    logger().error("relay address \"%s\" is neither a host name nor an IP address",
                   address_text.c_str());
    return false;
  }
  if (!parsed.has_ports()) {
    for (const uint16_t port : default_ports) parsed.add_port(port);
  }
  address = parsed;
  return true;
}

base::string_t relay_address_t::to_string() const {
  base::string_t text = address.to_string();
  if (flags & flag_n) text += "$n";
  return text;
}

void relay_address_t::write(base::prot::data_writer_t& writer) const {
  base::prot::wire_out_t out(writer);
  out.u32(flags).str8(address.host_text()).u8(address.port_count());
  for (uint32_t i = 0; i < address.port_count(); ++i) out.u16(address.port(i));
}

void relay_address_t::read(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t in(reader);
  uint32_t read_flags = 0;
  base::string_t host;
  uint8_t count = 0;
  in.u32(read_flags).str8(host).u8(count);
  net_address_t read_address = net_address_t::host(host);
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    uint16_t port = 0;
    in.u16(port);
    if (in.ok()) read_address.add_port(port);  // duplicates dropped, at most 8 kept
  }
  if (!in.ok()) return;
  flags = read_flags;
  address = read_address;
}

bool relay_group_t::parse(const base::string_t& text) {
  base::string_t before, after;
  base::string_t list;
  if (cut_at(text, "#", before, after)) {
    name = before;
    list = after;
  } else {
    name = base::string_t();
    list = before;
  }
  addresses.clear();
  base::data::array_t<base::string_t> pieces;
  base::split(list, ',', false, pieces);
  for (const base::string_t& piece : pieces) {
    if (base::trimmed(piece).empty()) continue;
    relay_address_t address;
    if (address.parse(piece)) addresses.push_back(address);
  }
  return !addresses.empty();
}

base::string_t relay_group_t::to_string() const {
  base::string_t text;
  if (!name.empty()) {
    text = name;
    text += "#";
  }
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i) text += ",";
    text += addresses[i].to_string();
  }
  return text;
}

void relay_group_t::write(base::prot::data_writer_t& writer) const {
  base::prot::wire_out_t(writer).str8(name).list8(addresses);
}

void relay_group_t::read(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t(reader).str8(name).list8(addresses);
}

bool relay_group_t::to_server(relay_server_t& out) const {
  out = relay_server_t();
  out.name = name;
  for (const relay_address_t& entry : addresses) {
    const net_address_t& address = entry.address;
    if (address.kind() == net_address_t::kind_host) {
      const base::string_t text = address.host_text();
      base::ipv4_address_t v4;
      base::ipv6_address_t v6;
      if (v4.parse(text))
        out.ipv4 = v4;
      else if (v6.parse(text))
        out.ipv6 = v6;
      else
        out.host = text;
    } else if (address.kind() == net_address_t::kind_ip) {
      const base::ip_address_t ip = address.to_ip_address();
      if (ip.is_v4())
        out.ipv4 = base::ipv4_address_t(ip.data());
      else if (ip.is_v6())
        out.ipv6 = base::ipv6_address_t(ip.data());
    }
    for (uint32_t i = 0; i < address.port_count(); ++i) {
      if (!out.has_port(address.port(i))) out.ports.push_back(address.port(i));
    }
  }
  return !out.host.empty() || out.has_address();
}

bool parse_relay_group_list(const base::string_t& text, relay_group_list_t& out) {
  out.clear();
  base::data::array_t<base::string_t> pieces;
  base::split(text, ';', false, pieces);
  for (const base::string_t& piece : pieces) {
    if (base::trimmed(piece).empty()) continue;
    relay_group_t group;
    if (group.parse(piece))
      out.push_back(group);
    else
      logger().info("relay group \"%s\" has no usable address", piece.c_str());
  }
  return !out.empty();
}

void read_relay_group_list(base::prot::data_reader_t& reader, relay_group_list_t& out) {
  base::prot::wire_in_t(reader).list8(out);
}

}  // namespace tqnet
