#include "protocol/channel/channel_envelope_packet.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

channel_envelope_packet_t::channel_envelope_packet_t(base::prot::data_reader_t& reader)
    : packet_t(header_word) {
  reader.read_buffer(payload);
  reader.read_u8(queue);
  reader.read_u8(tag);
  reader.read_u32(channel_id);
  reader.read_u32(flags);
  if (!reader.failed() && !valid_queue(queue)) reader.overrun();
}

void channel_envelope_packet_t::write_fields(base::prot::data_writer_t& writer) const {
  writer.write_buffer(payload);
  writer.write_u8(queue);
  writer.write_u8(tag);
  writer.write_u32(channel_id);
  writer.write_u32(flags);
}

}  // namespace app
