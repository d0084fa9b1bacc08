#pragma once
// Base of the endpoints that exchange framed packets with one peer over a
// transport of their own (the combined direct-or-relay socket uses varint
// framing, the service's IPC socket u32 framing). An outgoing payload goes
// to the transport with its prefix in one write_frame() call while nothing
// waits unsent, otherwise behind what waits in the send buffer. Incoming
// bytes are cut into frames and each payload is posted to the owner fiber as a
// data_msg_t. Lives on its owner fiber; no locks.
//
// Received lengths are capped (set_receive_limit, 5 MiB by default): a
// larger length closes the link with result_limit_exceeded, a var32 prefix
// that does not end within 32 bits with result_protocol_error.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "net/address/net_address.h"
#include "net/framing/fiber_bound.h"
#include "net/framing/frame_cutter.h"
#include "net/framing/framing_mode.h"

namespace tqnet {

class packet_endpoint_t;

// Base of the messages endpoints post to their owners; member 0 is the
// endpoint's binding (use endpoint_event<T> to match an endpoint).
class endpoint_msg_t : public fiber::message_t<endpoint_msg_t, stream_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "endpoint_msg_t";
  explicit endpoint_msg_t(packet_endpoint_t* from = nullptr);
  packet_endpoint_t* endpoint() const;
};

class packet_endpoint_t : public fiber_bound_object_t {
 public:
  class close_msg_t : public fiber::message_t<close_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "close_msg_t";
    close_msg_t(packet_endpoint_t* from, const result_t& why) : message_t(from), reason(why) {}
    FIBER_MSG_FIELDS(source, reason)
    result_t reason;
  };
  class data_msg_t : public fiber::message_t<data_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "data_msg_t";
    using payload_ref_t = base::auto_blob_t;
    data_msg_t(packet_endpoint_t* from, base::auto_blob_t payload)
        : message_t(from), data(static_cast<base::auto_blob_t&&>(payload)) {}
    FIBER_MSG_FIELDS(source, data)
    base::auto_blob_t data;
  };
  class connect_msg_t : public fiber::message_t<connect_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "connect_msg_t";
    using message_t::message_t;
  };
  // Posted by a transport after request_send_notification(), once it can
  // take more data.
  class send_ntf_msg_t : public fiber::message_t<send_ntf_msg_t, endpoint_msg_t> {
   public:
    static constexpr const char msg_name[] = "send_ntf_msg_t";
    using message_t::message_t;
  };

  // Must run on a fiber, which becomes the owner. The mode is taken as given.
  // `frame_writes`: the transport overrides write_frame(); without it every
  // frame is staged for write() (no call that would take nothing).
  explicit packet_endpoint_t(uint8_t mode, bool frame_writes = false);
  ~packet_endpoint_t() override;

  // The transport: post a send notification when it can take more.
  virtual void request_send_notification() = 0;
  // Invalid addresses by default.
  virtual net_address_t local_address() const;
  virtual net_address_t remote_address() const;
  // Called when the endpoint gives the link up (a bad frame).
  virtual void on_close();
  // How much a derived transport may hold unsent; nothing here.
  virtual void set_send_limit(uint32_t) {}
  virtual base::string_t text() const;
  // Bytes the transport accepted / copied (0: nothing available).
  virtual uint32_t write(const void* bytes, uint32_t length) = 0;
  // One frame as two pieces, the prefix and the payload: the bytes of
  // write() over the two joined. Gives how many of them, prefix first, it
  // took; the endpoint keeps the rest in its send buffer and offers it to
  // write(). Called, for a transport built with `frame_writes`, only while
  // nothing waits there: a transport that copies the bytes anyway spares
  // the endpoint's staging copy. Takes nothing by default.
  virtual uint32_t write_frame(const void* prefix, uint32_t prefix_length, const void* payload,
                               uint32_t length);
  virtual uint32_t read(void* buffer, uint32_t length) = 0;

  // 0, 1, 2, 4 and 5 are taken, anything else ignored; a frame in progress
  // keeps the mode it started with.
  void set_framing_mode(uint8_t mode);
  uint8_t framing_mode() const { return mode_; }
  // Turning it on cuts what is there at once. Off: a frame in progress is
  // still completed, no new one is started.
  void set_receiving(bool on);
  bool receiving() const { return receiving_; }
  void set_receive_limit(uint32_t max_payload) { cutter_.set_limit(max_payload); }

  void process_input();
  // The transport calls it when new input has arrived.
  void resume_input() { process_input(); }

  // Frames one payload and pushes the send buffer out. A payload not below
  // the mode's limit throws socket_exception_t "Maximum packet size
  // exceeded (m%i, %u)." and writes nothing.
  void write_framed_packet(const void* bytes, uint32_t length);
  void flush();
  uint32_t pending_bytes() const { return send_buffer_.size(); }

  void post_to_owner(const fiber::msg_ref_t& msg) { post(msg); }
  void post_connected();
  void post_closed(const result_t& result);
  uint32_t owner_fiber_id() const;

 protected:
  base::logger_t logger_;

 private:
  base::byte_buffer_t send_buffer_;
  frame_cutter_t cutter_;
  uint8_t mode_;
  bool frame_writes_;
  bool receiving_ = false;
};

using packet_endpoint_ref_t = base::auto_acquire_t<packet_endpoint_t>;

inline endpoint_msg_t::endpoint_msg_t(packet_endpoint_t* from) : message_t(from) {}

inline packet_endpoint_t* endpoint_msg_t::endpoint() const {
  return static_cast<packet_endpoint_t*>(source);
}

// The message when it is a T posted by `endpoint`.
template <class T>
T* endpoint_event(const packet_endpoint_t* endpoint, const fiber::msg_ref_t& msg) {
  return event_from<T>(static_cast<const fiber_bound_t*>(endpoint), msg);
}

}  // namespace tqnet
