#pragma once
// The core every network packet connection shares (main relay connection,
// virtual-connection connection, client connections): the link state,
// numbered requests with waiters on other fibers, sends that always go
// through the actor's own queue, packets held until the link is up,
// listener fibers, tag routing of raw frames and the echo answer. A derived
// class owns the actor fiber and the link and brackets each link with a
// connection_scope_t.

#include <cstdint>
#include <functional>

#include "base/containers/array.h"
#include "base/containers/list.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "fiber/actor.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/packet_channel.h"
#include "net/packet_msg.h"
#include "relay/vconn/vconn_routing.h"

namespace tqnet {

class tcp_socket_t;

struct pending_request_t {
  std::uint32_t id = 0;
  fiber::fiber_ref_t waiter;
  packet_ref_t packet;
  bool sent = false;
  base::auto_blob_t attachment;
};

struct queued_packet_t {
  packet_ref_t packet;
  base::auto_blob_t attachment;
};

class packet_conn_t : public fiber::actor_t {
 public:
  enum state_t : std::int32_t {
    state_initial = 0,
    state_connected = 1,
    state_disconnected = 2,
    state_closed = 3,
  };

  // Base of the notifications a listener or receiver gets; member 0 is the
  // connection. Never sent by itself.
  class conn_event_msg_t : public fiber::message_t<conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "conn_event_msg_t";
    explicit conn_event_msg_t(packet_conn_t* from = nullptr) : connection(from) {}
    FIBER_MSG_FIELDS(connection)
    packet_conn_t* connection;
  };
  class connect_msg_t : public fiber::message_t<connect_msg_t, conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "connect_msg_t";
    using message_t::message_t;
  };
  class disconnect_msg_t : public fiber::message_t<disconnect_msg_t, conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "disconnect_msg_t";
    disconnect_msg_t(packet_conn_t* from, const result_t& why) : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(connection, result)
    result_t result;
  };
  class close_msg_t : public fiber::message_t<close_msg_t, conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "close_msg_t";
    close_msg_t(packet_conn_t* from, const result_t& why) : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(connection, result)
    result_t result;
  };
  class send_ntf_msg_t : public fiber::message_t<send_ntf_msg_t, conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "send_ntf_msg_t";
    using message_t::message_t;
  };
  class recv_msg_t : public fiber::message_t<recv_msg_t, conn_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "recv_msg_t";
    recv_msg_t(packet_conn_t* from, std::uint16_t frame_tag, base::auto_blob_t bytes)
        : message_t(from), tag(frame_tag), data(std::move(bytes)) {}
    FIBER_MSG_FIELDS(connection, tag, data)
    std::uint16_t tag;
    base::auto_blob_t data;
  };
  class request_success_msg_t : public fiber::message_t<request_success_msg_t> {
   public:
    static constexpr const char msg_name[] = "request_success_msg_t";
    request_success_msg_t(packet_conn_t* from, std::uint32_t request, packet_ref_t answer,
                          const result_t& code)
        : connection(from), id(request), reply(std::move(answer)), result(code) {}
    FIBER_MSG_FIELDS(connection, id, reply)
    packet_conn_t* connection;
    std::uint32_t id;
    packet_ref_t reply;
    // The reply's own code.
    result_t result;
  };
  class request_error_msg_t : public fiber::message_t<request_error_msg_t> {
   public:
    static constexpr const char msg_name[] = "request_error_msg_t";
    request_error_msg_t(packet_conn_t* from, std::uint32_t request, const result_t& why)
        : connection(from), id(request), result(why) {}
    FIBER_MSG_FIELDS(connection, id, result)
    packet_conn_t* connection;
    std::uint32_t id;
    result_t result;
  };
  // To the actor.
  class request_send_msg_t : public fiber::message_t<request_send_msg_t> {
   public:
    static constexpr const char msg_name[] = "request_send_msg_t";
    explicit request_send_msg_t(const fiber::fiber_ref_t& who) : fiber(who) {}
    FIBER_MSG_FIELDS(fiber)
    fiber::fiber_ref_t fiber;
  };
  class send_packet_msg_t : public fiber::message_t<send_packet_msg_t> {
   public:
    static constexpr const char msg_name[] = "send_packet_msg_t";
    explicit send_packet_msg_t(packet_ref_t what) : packet(std::move(what)) {}
    FIBER_MSG_FIELDS(packet)
    packet_ref_t packet;
  };
  class send_prefixed_packet_msg_t : public fiber::message_t<send_prefixed_packet_msg_t> {
   public:
    static constexpr const char msg_name[] = "send_prefixed_packet_msg_t";
    send_prefixed_packet_msg_t(packet_ref_t what, base::auto_blob_t with)
        : packet(std::move(what)), attachment(std::move(with)) {}
    FIBER_MSG_FIELDS(packet, attachment)
    packet_ref_t packet;
    base::auto_blob_t attachment;
  };
  class send_blob_msg_t : public fiber::message_t<send_blob_msg_t> {
   public:
    static constexpr const char msg_name[] = "send_blob_msg_t";
    send_blob_msg_t(std::uint16_t frame_tag, base::auto_blob_t bytes)
        : tag(frame_tag), blob(std::move(bytes)) {}
    FIBER_MSG_FIELDS(tag, blob)
    std::uint16_t tag;
    base::auto_blob_t blob;
  };
  class queued_packet_posted_msg_t : public fiber::message_t<queued_packet_posted_msg_t> {
   public:
    static constexpr const char msg_name[] = "queued_packet_posted_msg_t";
  };
  class request_posted_msg_t : public fiber::message_t<request_posted_msg_t> {
   public:
    static constexpr const char msg_name[] = "request_posted_msg_t";
  };

  // `routing` is the connection manager (tag lookups, clean-up); may be null
  // in tests.
  explicit packet_conn_t(vconn_routing_t* routing);
  ~packet_conn_t() override;

  virtual void start() = 0;
  virtual bool send_blob(std::uint16_t first_tag, std::uint16_t second_tag,
                         const base::auto_blob_t& blob) = 0;
  // send_blob of the pieces joined; this default joins them into a blob.
  virtual bool send_pieces(std::uint16_t first_tag, std::uint16_t second_tag,
                           const byte_piece_t* pieces, std::uint32_t count);
  virtual tcp_socket_t* get_socket();
  virtual void on_connected(const packet_channel_ref_t& channel);
  virtual void on_disconnected(const result_t& result, bool final);
  // The core dispatch; derived classes handle their own messages first.
  virtual bool handle_message(const fiber::msg_ref_t& msg);
  // Just before a pending request goes out.
  virtual void prepare_request(const packet_ref_t& request);

  std::int32_t state() const { return state_; }
  result_t close_result() const { return close_result_; }
  vconn_routing_t* connection_manager() const { return routing_; }
  packet_channel_t* channel() const { return channel_.get(); }
  // The connection's fiber while it runs, else null.
  fiber::fiber_t* actor() const { return actor_; }
  bool is_peer_address_private();
  base::string_t cipher_description();

  void add_listener(const fiber::fiber_ref_t& fiber);
  void remove_listener(const fiber::fiber_ref_t& fiber, bool purge);

  // Requests: the class's `request_id` gets the next id. The answer comes to
  // the calling fiber as request_success_msg_t or request_error_msg_t.
  template <class P>
  std::uint32_t post_request(const base::auto_acquire_t<P>& request,
                             const base::auto_blob_t& attachment = base::auto_blob_t()) {
    const std::uint32_t id = next_request_id();
    request->request_id = id;
    post_request_with_id(packet_ref_t(request), id, attachment);
    return id;
  }
  // On success `reply` holds the reply and the result is its own code.
  template <class P>
  result_t send_request_and_wait(const base::auto_acquire_t<P>& request, packet_ref_t& reply,
                                 const base::auto_blob_t& attachment, std::uint32_t timeout_ms) {
    const std::uint32_t id = next_request_id();
    request->request_id = id;
    return wait_for_reply(packet_ref_t(request), id, reply, attachment, timeout_ms);
  }
  void abort_requests(const fiber::fiber_ref_t& fiber);
  // For a received reply with a request id and a code.
  template <class R>
  void on_reply(const base::auto_acquire_t<R>& reply) {
    on_reply_with(packet_ref_t(reply), reply->request_id, reply->result);
  }

  bool send_packet(const packet_ref_t& packet,
                   const base::auto_blob_t& attachment = base::auto_blob_t());
  bool send_tagged_blob(std::uint16_t tag, const base::auto_blob_t& blob);
  // The frame send_tagged_blob sends for the pieces joined (at most
  // packet_channel_t::max_raw_pieces). While the actor's mailbox is empty
  // the pieces go straight into the link's stream buffer: the actor takes
  // its mailbox in order and parks only in its receive, so nothing meant for
  // the link waits ahead of them. Otherwise they are joined into a blob that
  // queues behind the rest. False when the link is not up or refused them.
  bool send_tagged_pieces(std::uint16_t tag, const byte_piece_t* pieces, std::uint32_t count);
  void queue_packet(const packet_ref_t& packet,
                    const base::auto_blob_t& attachment = base::auto_blob_t());
  void request_send_notification();
  // The link would answer a send notification request at once: it is up,
  // its actor has nothing queued and its stream takes more now.
  bool writable_now() const;

  bool is_attachment_type(std::uint8_t id) const;
  std::uint32_t pending_count() const { return pending_.count(); }
  // Tests set the counter to check the wrap.
  void set_request_counter(std::uint32_t value) { request_counter_ = value; }

 protected:
  base::logger_t logger_;
  void on_reply_with(const packet_ref_t& reply, std::uint32_t id, const result_t& result);
  // One message per listener: a message sits in one mailbox at a time.
  void notify_listeners(const std::function<fiber::msg_ref_t()>& make);

 private:
  std::uint32_t next_request_id();
  void post_request_with_id(const packet_ref_t& request, std::uint32_t id,
                            const base::auto_blob_t& attachment);
  result_t wait_for_reply(const packet_ref_t& request, std::uint32_t id, packet_ref_t& reply,
                          const base::auto_blob_t& attachment, std::uint32_t timeout_ms);
  void remove_pending(std::uint32_t id);
  void send_unsent_requests();
  void send_queued_packets();
  void answer_echo(const fiber::msg_ref_t& msg);
  void post_to_actor(fiber::msg_t* msg);

  std::int32_t state_ = state_initial;
  vconn_routing_t* routing_;
  std::uint32_t request_counter_ = 0;
  base::data::list_t<fiber::fiber_ref_t> listeners_;
  result_t close_result_ = result_t::from_category_code(0, 0);
  base::data::list_t<pending_request_t> pending_;
  base::data::list_t<queued_packet_t> queued_;
  base::data::list_t<fiber::fiber_ref_t> send_waiters_;
  fiber::fiber_t* actor_ = nullptr;
  packet_channel_ref_t channel_;
  base::data::array_t<std::uint8_t> attachment_types_;
};

// Brackets one link of a connection's actor: begin() reports the link up,
// end() (also from the destructor) reports why it went and whether for good.
class connection_scope_t {
 public:
  connection_scope_t() = default;
  ~connection_scope_t() { end(); }
  connection_scope_t(const connection_scope_t&) = delete;
  connection_scope_t& operator=(const connection_scope_t&) = delete;

  void begin(packet_conn_t* connection, const packet_channel_ref_t& channel, bool final);
  void set_result(const result_t& result) { result_ = result; }
  // True, with the result set, for what ends the link: the stream's error
  // or close, or a quit of the actor.
  bool ends_link(const fiber::msg_ref_t& msg, const fiber_bound_t* source);
  void set_final() { final_ = true; }
  void end() noexcept;

 private:
  bool final_ = false;
  packet_conn_t* connection_ = nullptr;
  result_t result_;
};

}  // namespace tqnet
