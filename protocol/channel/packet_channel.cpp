#include "protocol/channel/packet_channel.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

packet_channel_t::packet_channel_t(i_packet_link_t* link, std::uint32_t default_channel_id,
                                   bool passive)
    : logger_("packet_channel"),
      default_channel_id_(default_channel_id),
      passive_(passive),
      link_(link) {
  if (!passive_) link_->set_handler(envelope_binder());
}

packet_channel_t::~packet_channel_t() {
  if (!passive_) link_->remove_handler(envelope_binder());
}

void packet_channel_t::send(const tqnet::packet_t& packet, std::uint8_t queue,
                            std::uint32_t channel) {
  send_with_flags(0, packet, queue, channel);
}

void packet_channel_t::send_with_flags(std::uint32_t flags, const tqnet::packet_t& packet,
                                       std::uint8_t queue, std::uint32_t channel) {
  // The service would push the payload onto this queue of the peer
  // connection's send buffer; one it lacks is never handed on.
  if (!channel_envelope_packet_t::valid_queue(queue)) {
    logger_.error("packet id 0x%02x names send queue %u, dropped", packet.id(), queue);
    return;
  }
  channel_envelope_packet_t envelope;
  base::prot::data_writer_be_t writer(envelope.payload);
  bytes_sent_ += registry_.write_packet(packet, writer);
  envelope.queue = queue;
  envelope.tag = 0;
  envelope.channel_id = channel == default_channel ? default_channel_id_ : channel;
  envelope.flags = flags;
  link_->send(envelope, 3, default_channel);
}

packet_statistics_t packet_channel_t::statistics() const {
  return {bytes_sent_.load(), bytes_received_.load(), third_counter_};
}

void packet_channel_t::set_handler(const base::prot::packet_handler_slot_t& binder) {
  const base::prot::packet_handler_t* given = binder.get();
  if (given == nullptr) {
    logger_.error("no handler given");
    return;
  }
  if (given->packet_id() < base::prot::packet_registry_t::slot_count) {
    given->register_factory(registry_);
  }
  handlers_.set_handler(binder);
}

void packet_channel_t::remove_handler(const base::prot::packet_handler_t& binder) {
  registry_.remove_factory(binder.packet_id());
  handlers_.remove_handler(binder);
}

void packet_channel_t::on_envelope(
    const base::auto_acquire_t<channel_envelope_packet_t>& envelope) {
  bytes_received_ += envelope->payload.size();
  base::prot::data_reader_be_t reader(envelope->payload);
  base::auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
  if (packet) handlers_.dispatch(packet);
}

}  // namespace app
