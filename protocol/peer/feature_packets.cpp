#include "protocol/peer/feature_packets.h"

namespace app {

thumbnail_packet_t thumbnail_packet_t::request(std::uint32_t width, std::uint32_t height,
                                               const base::auto_blob_t& digest) {
  thumbnail_packet_t packet;
  packet.kind = kind_request;
  packet.width = width;
  packet.height = height;
  packet.digest = digest;
  return packet;
}

thumbnail_packet_t thumbnail_packet_t::answer(const base::auto_blob_t& image,
                                              const base::auto_blob_t& digest) {
  thumbnail_packet_t packet;
  packet.kind = kind_answer;
  packet.image = image;
  packet.digest = digest;
  return packet;
}

thumbnail_packet_t thumbnail_packet_t::status(kind_t kind) {
  thumbnail_packet_t packet;
  packet.kind = kind;
  return packet;
}

}  // namespace app
