#pragma once
// The tagged frame layer over a packet stream. Every frame starts with a
// u16 big-endian tag: 0 means a packet follows (written and read through the
// channel's packet registry); any other tag marks an opaque payload. Frames
// the stream delivers unasked are turned into messages inside the owning
// fiber's receive (the channel is that fiber's message filter): a
// packet_msg_t of the packet's class for tag 0, a blob_msg_t otherwise.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/time/deadline.h"
#include "base/wire/packet_registry.h"
#include "fiber/fiber.h"
#include "net/packet_msg.h"
#include "net/packet_stream.h"

namespace tqnet {

class packet_channel_t : public base::acquirable_t, public fiber::message_filter_t {
 public:
  static constexpr std::uint8_t attachment_header_id = 0xFF;

  // The stream must outlive the channel. Every user attaches at once.
  packet_channel_t(packet_stream_t* stream, bool attach);
  ~packet_channel_t() override;
  packet_channel_t(const packet_channel_t&) = delete;
  packet_channel_t& operator=(const packet_channel_t&) = delete;

  // Filters the current fiber's messages from now on (detaching first).
  void attach();
  void detach();
  packet_stream_t* stream() const { return stream_; }
  fiber::fiber_t* fiber() const { return fiber_.get(); }

  // Installs a decoder and the message factory of the same class under
  // `id`. A slot whose decoder belongs to another class (or came without a
  // factory) is refused and logged, so a packet is never wrapped in the
  // message of another class. True when the slot now holds this class.
  bool register_packet_type(std::uint8_t id, const base::prot::packet_factory_t& decoder,
                            packet_msg_factory_t factory);
  packet_msg_factory_t factory(std::uint8_t id) const { return factories_[id]; }
  base::prot::packet_registry_t& registry() { return registry_; }

  // Pieces a tagged frame may be joined from, the tag not counted.
  static constexpr std::uint32_t max_raw_pieces = 3;

  void send_raw(std::uint16_t tag, const void* bytes, std::uint32_t length);
  // The tag, then the pieces joined, straight into the stream's buffer: the
  // same frame as send_raw over the joined bytes. The stream's result;
  // result_invalid_argument for more than max_raw_pieces.
  result_t send_raw(std::uint16_t tag, const byte_piece_t* pieces, std::uint32_t count);
  void send_packet(std::uint16_t tag, const packet_t& packet);
  // With the attachment header before the packet when the attachment is not
  // empty; the same bytes as send_packet otherwise.
  void send_packet_with_attachment(std::uint16_t tag, const packet_t& packet,
                                   const base::auto_blob_t& attachment);

  // Reads one frame explicitly; result_success only for a tag-0 frame that
  // decodes, result_protocol_error for any other frame, else the read's result.
  result_t receive_packet(packet_ref_t& packet, base::deadline_t deadline);
  // False for a frame under 2 bytes, and for tag 0 when no packet decodes.
  bool parse_frame(const base::auto_blob_t& frame, std::uint16_t& tag, base::auto_blob_t& payload,
                   packet_ref_t& packet);

  fiber::msg_ref_t filter(const fiber::msg_ref_t& msg) override;

 private:
  void send_buffer();

  base::logger_t logger_;
  fiber::fiber_ref_t fiber_;
  packet_stream_t* stream_;
  base::byte_buffer_t send_buffer_;
  base::prot::packet_registry_t registry_;
  packet_msg_factory_t factories_[base::prot::packet_registry_t::slot_count] = {};
};

using packet_channel_ref_t = base::auto_acquire_t<packet_channel_t>;
// The name the framing layer's own documents use for the same object.
using packet_transport_t = packet_channel_t;

}  // namespace tqnet
