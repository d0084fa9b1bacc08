#pragma once
// Cuts a byte stream (TCP, TLS, proxy) into length-prefixed frames and
// writes frames onto it. The stream's actor fiber does all reading and
// writing on the base stream; the owner fiber (the one that built it) gets
// each received payload as a packet_msg_t and the stream events. Payloads
// are not decoded here.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/time/deadline.h"
#include "fiber/fiber.h"
#include "net/framing/fiber_bound.h"
#include "net/framing/frame_cutter.h"
#include "net/framing/framing_mode.h"
#include "net/stream.h"

namespace tqnet {

// One run of bytes among those a frame's payload is joined from.
struct byte_piece_t {
  const void* bytes;
  std::uint32_t length;
};

class packet_stream_t : public fiber_bound_object_t {
 public:
  // The largest payload in either direction.
  static constexpr std::uint32_t size_limit = 0x500000;

  // One received frame; member 0 the packet stream's binding, 1 the payload,
  // 2 the unsolicited flag (1 when no read_packet was waiting for it).
  class packet_msg_t : public fiber::message_t<packet_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "packet_msg_t";
    packet_msg_t(fiber_bound_t* from, base::auto_blob_t bytes, std::uint8_t not_asked)
        : message_t(from), payload(std::move(bytes)), unsolicited(not_asked) {}
    FIBER_MSG_FIELDS(source, payload, unsolicited)
    base::auto_blob_t payload;
    std::uint8_t unsolicited;
  };
  // To the actor.
  class update_base_stream_msg_t : public fiber::message_t<update_base_stream_msg_t> {
   public:
    static constexpr const char msg_name[] = "update_base_stream_msg_t";
  };
  class write_send_buffer_msg_t : public fiber::message_t<write_send_buffer_msg_t> {
   public:
    static constexpr const char msg_name[] = "write_send_buffer_msg_t";
  };

  // On a fiber, which becomes the owner. Every user passes framing_u16.
  explicit packet_stream_t(std::uint32_t mode);
  ~packet_stream_t() override;

  // On the owner, which must own `base`.
  void set_base_stream(const stream_ref_t& base);
  void start_reading(bool on);
  // result_success, result_limit_exceeded (too long for the mode or the
  // limit) or result_invalid_state (a mode the stream does not write).
  result_t write_packet(const void* bytes, std::uint32_t length);
  // One frame whose payload is `head` followed by `bytes`, written straight
  // into the send buffer, so a caller with a small header of its own needs
  // no staging copy.
  result_t write_packet(const void* head, std::uint32_t head_length, const void* bytes,
                        std::uint32_t length);
  // One frame whose payload is the pieces joined, in order; refused whole,
  // like the others, when the joined length is over the limit.
  result_t write_packet(const byte_piece_t* pieces, std::uint32_t count);
  // One writable_msg_t once the send buffer has drained into a writable base.
  void request_writable_notification();
  // Waits on the owner for the next frame. Unrelated messages are set aside
  // and re-posted in order. result_closed, result_timeout, result_quit or the
  // error of the stream otherwise.
  result_t read_packet(base::auto_blob_t& payload, base::deadline_t deadline);

  tcp_socket_t* socket();
  tls_stream_t* tls_layer(std::uint32_t index);
  std::uint32_t mode() const { return mode_; }
  std::uint32_t pending_bytes() const { return send_buffer_.size(); }
  // The base took everything and said it takes more: a writable
  // notification asked now is posted at once.
  bool writable() const { return writable_; }

  // The mode's largest payload on the writing side (inclusive), 0 for a
  // mode the stream does not write.
  static std::uint32_t write_limit(std::uint32_t mode);

 private:
  void run();
  bool write_out();
  void read_frames();
  void ask_readable();
  void ask_writable();
  // Tells a waiting owner once the stream has become writable.
  void tell_writable_if_asked();
  void post_event(fiber::msg_t* msg) { post(fiber::msg_ref_t(msg)); }

  base::logger_t logger_;
  fiber::fiber_ref_t actor_;
  stream_ref_t base_;
  std::uint32_t mode_;
  std::uint32_t pending_reads_ = 0;
  bool read_on_ = false;
  bool writable_ = false;
  // The actor has attached the base: writes may go to it from any fiber.
  bool base_attached_ = false;
  bool notify_writable_ = false;
  // One outstanding readiness request of each kind at a time.
  bool read_requested_ = false;
  bool write_requested_ = false;
  bool write_posted_ = false;
  // A failed read ends reading: asking again would only repeat the failure.
  bool read_failed_ = false;
  frame_cutter_t cutter_;
  base::byte_buffer_t send_buffer_;
};

using packet_stream_ref_t = base::auto_acquire_t<packet_stream_t>;

}  // namespace tqnet
