#include "net/packets/peer_info.h"

#include <cstring>

#include "base/wire/wire.h"

namespace tqnet {

void peer_info_t::write(base::prot::data_writer_t& writer) const {
  const base::ip_address_t ip = endpoint.to_ip_address();
  // Bit 5 follows the endpoint's family, so the reader takes what is written.
  uint32_t out_flags = flags & ~flag_ipv6;
  if ((flags & flag_online) && ip.is_v6()) out_flags |= flag_ipv6;
  base::prot::wire_out_t out(writer);
  out.u32(out_flags).u32(client_id).str(alias).buf(fingerprint);
  if (!(out_flags & flag_online)) return;
  out.rec(relay_group);
  uint8_t v4[4] = {};
  if (ip.is_v4()) std::memcpy(v4, ip.data(), 4);
  out.raw(v4).u16(endpoint.first_port());
  if (out_flags & flag_ipv6) out.raw(ip.data(), 16);
}

void peer_info_t::read(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t in(reader);
  in.u32(flags).u32(client_id).str(alias).buf(fingerprint);
  if (!in.ok() || !(flags & flag_online)) return;
  in.rec(relay_group);
  base::ipv4_address_t v4;
  uint16_t port = 0;
  in.raw(v4.bytes).u16(port);
  if (!in.ok()) return;
  endpoint = net_address_t(base::ip_address_t(v4), port);
  if (flags & flag_ipv6) {
    base::ipv6_address_t v6;
    in.raw(v6.bytes);
    if (in.ok()) endpoint.set_ip(base::ip_address_t(v6));
  }
}

base::string_t peer_info_t::to_string() const {
  base::string_t text = base::string_t::format("%u", client_id);
  if (!alias.empty()) text += base::string_t::format(" (%s)", alias.c_str());
  const base::string_t print = fingerprint.is_valid() ? fingerprint.to_hex() : base::string_t("--");
  text += base::string_t::format(" (FPR: %.12s)", print.c_str());
  return text;
}

}  // namespace tqnet
