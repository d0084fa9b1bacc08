// Frames as the packet channel takes them apart: the tag, then for tag 0 a
// network packet through the channel's registry. A decoded packet always
// has a message factory of its own class; the hello packets, which this
// program also writes, read back from their own writing, and a second
// writing is never longer than the first (texts may lose a trailing NUL).

#include <cstring>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "net/hello_packets.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"

namespace {

base::byte_buffer_t written(tqnet::packet_channel_t& channel, const tqnet::packet_t& packet) {
  base::byte_buffer_t out;
  base::prot::data_writer_be_t writer(out);
  channel.registry().write_packet(packet, writer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  static tqnet::packet_channel_t* channel = [] {
    auto* made = new tqnet::packet_channel_t(nullptr, false);
    tqnet::register_network_packet_types(*made);
    return made;
  }();
  const base::auto_blob_t frame = fuzz::blob_of(data, size);
  std::uint16_t tag = 0;
  base::auto_blob_t payload;
  tqnet::packet_ref_t packet;
  const bool parsed = channel->parse_frame(frame, tag, payload, packet);
  if (size < 2) FUZZ_CHECK(!parsed);
  if (!parsed || tag != 0 || !packet) return 0;
  FUZZ_CHECK(channel->factory(packet->id()) != nullptr);
  const std::uint8_t id = packet->id();
  if (id != 0x00 && id != 0x01) return 0;

  const base::byte_buffer_t first = written(*channel, *packet);
  FUZZ_CHECK(first.size() <= payload.size());
  base::prot::data_reader_be_t reader(first.peek(0), first.size());
  const auto again = channel->registry().read_packet(reader);
  FUZZ_CHECK(again && again->id() == id);
  const base::byte_buffer_t second = written(*channel, *again);
  FUZZ_CHECK(second.size() <= first.size());
  return 0;
}
