#include "protocol/service/role_packets.h"

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"

namespace app {

service_packet_37_t::service_packet_37_t(std::uint64_t value64, const tqnet::packet_t& packet)
    : kind(kind_embedded), value64(value64) {
  base::byte_buffer_t bytes;
  base::prot::data_writer_le_t writer(bytes);
  writer.write_u8(packet.id());
  packet.write_fields(writer);
  embedded = base::auto_blob_t(bytes.peek(0), bytes.size());
}

wol_request_packet_t::wol_request_packet_t(std::uint8_t kind,
                                           const std::vector<base::mac_address_t>& macs,
                                           const std::vector<std::uint32_t>& clients,
                                           std::uint32_t value, bool flag)
    : kind(kind), macs(macs), value(value), flag(flag) {
  const std::size_t kept = clients.size() < max_clients ? clients.size() : max_clients;
  this->clients.assign(clients.begin(), clients.begin() + kept);
}

invitation_notice_packet_t::invitation_notice_packet_t(std::uint8_t kind, std::uint8_t value,
                                                       const invitation_t& invitation)
    : kind(kind), invitation(invitation) {
  (kind == 0 ? first_value : second_value) = value;
}

}  // namespace app
