#include "net/packets/relay_server.h"

#include <algorithm>

#include "base/wire/wire.h"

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
