#include "net/packet_channel.h"

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {

packet_channel_t::packet_channel_t(packet_stream_t* stream, bool attach_now)
    : logger_("packet_channel"), stream_(stream), send_buffer_(4096) {
  if (attach_now) attach();
}

packet_channel_t::~packet_channel_t() { detach(); }

void packet_channel_t::attach() {
  detach();
  fiber::fiber_t* current = fiber::current();
  if (current == nullptr) logger_.explode("packet channel attached outside a fiber");
  fiber_ = current;
  current->add_filter(this);
}

void packet_channel_t::detach() {
  if (!fiber_) return;
  fiber_->remove_filter(this);
  fiber_.reset();
}

bool packet_channel_t::register_packet_type(std::uint8_t id,
                                            const base::prot::packet_factory_t& decoder,
                                            packet_msg_factory_t factory) {
  if (registry_.has_factory(id)) {
    if (factories_[id] == factory) return true;
    logger_.error("packet id 0x%02x already holds another class; registration refused",
                  static_cast<unsigned>(id));
    return false;
  }
  registry_.add_factory(id, decoder);
  factories_[id] = factory;
  return true;
}

void packet_channel_t::send_buffer() {
  const std::uint32_t size = send_buffer_.size();
  stream_->write_packet(send_buffer_.peek(size), size);
  send_buffer_.clear();
}

void packet_channel_t::send_raw(std::uint16_t tag, const void* bytes, std::uint32_t length) {
  // The tag goes in front of the payload in the stream's own buffer.
  const std::uint8_t head[2] = {static_cast<std::uint8_t>(tag >> 8),
                                static_cast<std::uint8_t>(tag & 0xFF)};
  stream_->write_packet(head, sizeof head, bytes, length);
}

result_t packet_channel_t::send_raw(std::uint16_t tag, const byte_piece_t* pieces,
                                    std::uint32_t count) {
  if (count > max_raw_pieces) return result_t::from_result_code(result_invalid_argument);
  const std::uint8_t head[2] = {static_cast<std::uint8_t>(tag >> 8),
                                static_cast<std::uint8_t>(tag & 0xFF)};
  byte_piece_t all[max_raw_pieces + 1] = {{head, sizeof head}};
  for (std::uint32_t i = 0; i < count; ++i) all[i + 1] = pieces[i];
  return stream_->write_packet(all, count + 1);
}

void packet_channel_t::send_packet(std::uint16_t tag, const packet_t& packet) {
  {
    base::prot::data_writer_be_t writer(send_buffer_);
    writer.write_u16(tag);
    registry_.write_packet(packet, writer);
  }
  send_buffer();
}

void packet_channel_t::send_packet_with_attachment(std::uint16_t tag, const packet_t& packet,
                                                   const base::auto_blob_t& attachment) {
  if (attachment.size() == 0) {
    send_packet(tag, packet);
    return;
  }
  {
    base::prot::data_writer_be_t writer(send_buffer_);
    writer.write_u16(tag);
    writer.write_u8(attachment_header_id);
    writer.write_u8(packet.id());
    writer.write_u64(1);
    writer.write_blob(attachment);
    writer.write_u16(tag);
    registry_.write_packet(packet, writer);
  }
  send_buffer();
}

bool packet_channel_t::parse_frame(const base::auto_blob_t& frame, std::uint16_t& tag,
                                   base::auto_blob_t& payload, packet_ref_t& packet) {
  packet.reset();
  if (frame.size() < 2) return false;
  const std::uint8_t* bytes = frame.data();
  tag = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  payload = frame.slice(2);
  if (tag != 0) return true;
  try {
    base::prot::data_reader_be_t reader(bytes + 2, frame.size() - 2);
    packet = registry_.read_packet(reader);
  } catch (const base::exception_t& e) {
    logger_.error("packet dropped: %s", e.what());
    packet.reset();
  }
  return packet.get() != nullptr;
}

result_t packet_channel_t::receive_packet(packet_ref_t& packet, base::deadline_t deadline) {
  packet.reset();
  base::auto_blob_t frame;
  const result_t result = stream_->read_packet(frame, deadline);
  if (!result_is_success(result)) return result;
  std::uint16_t tag = 0;
  base::auto_blob_t payload;
  if (parse_frame(frame, tag, payload, packet) && tag == 0 && packet)
    return result_t::from_result_code(result_success);
  packet.reset();
  return result_t::from_result_code(result_protocol_error);
}

fiber::msg_ref_t packet_channel_t::filter(const fiber::msg_ref_t& msg) {
  auto* frame = event_from<packet_stream_t::packet_msg_t>(stream_, msg);
  if (frame == nullptr || frame->unsolicited == 0) return msg;
  std::uint16_t tag = 0;
  base::auto_blob_t payload;
  packet_ref_t packet;
  if (!parse_frame(frame->payload, tag, payload, packet)) return msg;
  if (tag != 0) return fiber::msg_ref_t(new blob_msg_t(this, payload, tag, 0));
  const packet_msg_factory_t make = factories_[packet->id()];
  if (make == nullptr) {
    logger_.error("no message for decoded packet 0x%02x", static_cast<unsigned>(packet->id()));
    return msg;
  }
  return make(this, packet, 0, 0);
}

}  // namespace tqnet
