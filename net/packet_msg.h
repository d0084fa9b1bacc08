#pragma once
// Messages that carry what a link received: a decoded packet
// (packet_msg_t<P>, one class per packet class) or a raw payload
// (blob_msg_t). Both derive from received_msg_t, so one test finds anything
// a link delivered; packet_msg_base_t tells packets apart from blobs, and
// each packet_msg_t<P> has a type id of its own.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/wire/packet.h"
#include "fiber/msg.h"

namespace tqnet {

using packet_ref_t = base::auto_acquire_t<packet_t>;

// Member 0 of every received message: the object that decoded or cut it
// (a packet channel, a send buffer), not counted.
class received_msg_t : public fiber::message_t<received_msg_t> {
 public:
  static constexpr const char msg_name[] = "received_msg_t";
  explicit received_msg_t(void* from = nullptr) : source(from) {}
  const void* ordering_source() const override { return source; }
  void* source;
};

// The family of decoded-packet messages.
class packet_msg_base_t : public fiber::message_t<packet_msg_base_t, received_msg_t> {
 public:
  static constexpr const char msg_name[] = "packet_msg_t";
  using message_t::message_t;
  // The decoded packet, whatever its class.
  virtual const packet_t* received_packet() const { return nullptr; }
};

template <class P>
class packet_msg_t : public fiber::message_t<packet_msg_t<P>, packet_msg_base_t> {
 public:
  static constexpr const char msg_name[] = "packet_msg_t";
  using payload_ref_t = base::auto_acquire_t<P>;

  packet_msg_t(void* from, const payload_ref_t& decoded, std::uint16_t first, std::uint16_t second)
      : fiber::message_t<packet_msg_t<P>, packet_msg_base_t>(from),
        packet(decoded),
        first_word(first),
        second_word(second) {}
  FIBER_MSG_FIELDS(this->source, packet, first_word, second_word)
  const packet_t* received_packet() const override { return packet.get(); }

  payload_ref_t packet;
  std::uint16_t first_word;
  std::uint16_t second_word;
};

// A raw payload: a frame with a non-zero tag, or an entry without a decoder.
class blob_msg_t : public fiber::message_t<blob_msg_t, received_msg_t> {
 public:
  static constexpr const char msg_name[] = "blob_msg_t";
  blob_msg_t(void* from, base::auto_blob_t bytes, std::uint16_t frame_tag, std::uint8_t queue_no)
      : message_t(from), payload(std::move(bytes)), tag(frame_tag), queue(queue_no) {}
  FIBER_MSG_FIELDS(source, payload, tag, queue)
  base::auto_blob_t payload;
  std::uint16_t tag;
  std::uint8_t queue;
};

// Builds the message of one packet class around a decoded packet.
using packet_msg_factory_t = fiber::msg_ref_t (*)(void* source, const packet_ref_t& packet,
                                                  std::uint16_t first, std::uint16_t second);

template <class P>
fiber::msg_ref_t make_packet_msg(void* source, const packet_ref_t& packet, std::uint16_t first,
                                 std::uint16_t second) {
  typename packet_msg_t<P>::payload_ref_t typed(static_cast<P*>(packet.get()));
  return fiber::msg_ref_t(new packet_msg_t<P>(source, typed, first, second));
}

// The packet of a packet_msg_t<P> from `source` (any source when null);
// empty otherwise.
template <class P>
base::auto_acquire_t<P> packet_from(const fiber::msg_ref_t& msg, const void* source = nullptr) {
  auto* typed = fiber::msg_cast<packet_msg_t<P>>(msg);
  if (!typed || (source && typed->source != source)) return base::auto_acquire_t<P>();
  return typed->packet;
}

// A decoded packet of class P (by its type id), empty for any other.
template <class P>
base::auto_acquire_t<P> packet_from_ref(const packet_ref_t& packet) {
  if (!packet || packet->header() != P::header_word) return base::auto_acquire_t<P>();
  return base::auto_acquire_t<P>(static_cast<P*>(packet.get()));
}

}  // namespace tqnet
