#include "net/packets/relay_server.h"

#include <algorithm>

#include "base/wire/wire.h"
#include "net/resolver.h"

namespace tqnet {

bool relay_server_t::has_port(uint16_t port) const {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

base::string_t relay_server_t::to_string() const {
  if (!host.empty()) return host;
  if (ipv4.is_set()) return ipv4.to_string();
  if (ipv6.is_set()) return ipv6.to_string();
  return base::string_t();
}

result_t relay_server_t::resolve() {
  if (host.empty()) return result_t::from_result_code(result_invalid_state);
  base::ip_address_t v4;
  base::ip_address_t v6(base::ip_address_t::family_v6);
  const result_t result = resolve_host(host, v4, v6);
  if (!result_is_success(result)) return result;
  const bool have_v4 = v4.is_v4() && v4.is_set();
  const bool have_v6 = v6.is_v6() && v6.is_set();
  if (!have_v4 && !have_v6) return result_t::from_tqnet_code(tqnet_no_dns_entry);
  ipv4 = have_v4 ? base::ipv4_address_t(v4.v4()) : base::ipv4_address_t();
  ipv6 = have_v6 ? base::ipv6_address_t(v6.v6()) : base::ipv6_address_t();
  return result_t::from_result_code(result_success);
}

base::string_t server_addr_t::to_string() const {
  if (!is_set()) return "[none]";
  base::string_t text =
      base::string_t::format("%s:%u (%s)", host.c_str(), unsigned{port}, kind.c_str());
  if (!note.empty()) text += base::string_t::format(" [%s]", note.c_str());
  return text;
}

bool server_addr_t::differs(const server_addr_t& a, const server_addr_t& b) {
  if (!a.is_set()) return b.is_set();
  return !(a == b);
}

void server_addr_t::write(base::prot::data_writer_t& writer) const {
  base::prot::wire_out_t(writer).str(kind).str(host).u16(port).str(note);
}

void server_addr_t::read(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t(reader).str(kind).str(host).u16(port).str(note);
}

}  // namespace tqnet
