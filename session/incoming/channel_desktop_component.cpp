/*
 * Serialises each packet into the payload of a fresh envelope and sends that over the link,
 * keeping its own count of the serialised bytes for statistics().
 */
#include "session/incoming/channel_desktop_component.h"

#include "base/wire/data_writer.h"
#include "protocol/channel/channel_envelope_packet.h"

namespace app {

void desktop_envelope_sink_t::send(const tqnet::packet_t& packet, std::uint8_t queue,
                                   std::uint32_t) {
  channel_envelope_packet_t envelope;
  base::prot::data_writer_be_t writer(envelope.payload);
  bytes_sent_ += registry_.write_packet(packet, writer);
  envelope.queue = queue;
  envelope.tag = 0;
  envelope.channel_id = session_number_;
  // The second word is the channel: 0, the session's own.
  envelope.flags = 0;
  link_->send(envelope, queue, default_channel);
}

packet_statistics_t desktop_envelope_sink_t::statistics() const {
  packet_statistics_t figures = link_->statistics();
  figures.bytes_sent = bytes_sent_.load();
  return figures;
}

// through() works on a copy of deps, so the base class sends into envelope_sink while the caller's
// struct still names the link. The holder is the first base, so the sink is already built when its
// address is passed on.
channel_desktop_component_t::channel_desktop_component_t(const desktop_component_deps_t& deps,
                                                         std::uint32_t session_number)
    : detail::envelope_sink_holder_t{desktop_envelope_sink_t(deps.sink, session_number)},
      desktop_component_t(through(deps, &envelope_sink)),
      session_number_(session_number) {}

}  // namespace app
