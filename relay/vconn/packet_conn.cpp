/*
 * Carries packets, requests and tagged frames over one link at a time. Senders check state_ and
 * post messages to the fiber in actor_, whose handle_message passes them to channel_. A request
 * stays in pending_ until a reply, an error or a time-out removes it, and the waiting fiber gets a
 * reply or error as a message. on_connected must run on the fiber that is to be the actor;
 * on_disconnected undoes it and fails the requests still open. connection_scope_t pairs the two
 * calls and records why the link ended.
 */
#include "relay/vconn/packet_conn.h"

#include <cstring>

#include "fiber/purge.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/packets/packet_aliases.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"

namespace tqnet {

namespace {

// Packet types whose attachment send_packet passes on.
constexpr std::uint8_t attachment_type_ids[] = {0x01, 0x06, 0x08, 0x0B, 0x0F, 0x1B, 0x23,
                                                0x25, 0x2F, 0x3C, 0x3E, 0x42, 0x4B};

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

// Copies the pieces end to end into one blob, so the caller's buffers need not outlive a posted
// message. Pieces of 3, 0 and 5 bytes give 8 bytes; memcpy is skipped for the empty one, whose
// pointer may be null.
base::auto_blob_t joined(const byte_piece_t* pieces, std::uint32_t count) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += pieces[i].length;
  base::auto_blob_t blob(static_cast<std::uint32_t>(total));
  std::uint8_t* into = blob.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pieces[i].length) std::memcpy(into, pieces[i].bytes, pieces[i].length);
    into += pieces[i].length;
  }
  return blob;
}

}  // namespace

packet_conn_t::packet_conn_t(vconn_routing_t* routing) : logger_("packet_conn"), routing_(routing) {
  for (std::uint8_t id : attachment_type_ids) attachment_types_.append(id);
}

packet_conn_t::~packet_conn_t() = default;

bool packet_conn_t::is_attachment_type(std::uint8_t id) const {
  for (std::uint8_t entry : attachment_types_)
    if (entry == id) return true;
  return false;
}

tcp_socket_t* packet_conn_t::get_socket() {
  return channel_ && channel_->stream() ? channel_->stream()->socket() : nullptr;
}

bool packet_conn_t::is_peer_address_private() {
  tcp_socket_t* socket = get_socket();
  base::ip_address_t address;
  std::uint16_t port = 0;
  if (socket == nullptr || !socket->remote_address(address, port)) return false;
  return address.is_private();
}

base::string_t packet_conn_t::cipher_description() {
  if (!channel_ || !channel_->stream()) return base::string_t();
  tls_stream_t* tls = channel_->stream()->tls_layer(0);
  return tls ? tls->cipher_description() : base::string_t();
}

// The reference takes the message before the actor is checked, so that a message with no actor to
// go to is released and not leaked.
void packet_conn_t::post_to_actor(fiber::msg_t* msg) {
  fiber::msg_ref_t ref(msg);
  if (actor_) fiber::post(actor_, ref);
}

void packet_conn_t::notify_listeners(const std::function<fiber::msg_ref_t()>& make) {
  for (const fiber::fiber_ref_t& listener : listeners_) fiber::post(listener.get(), make());
}

// A fiber that joins late is told at once that the connection is up or closed. In any other state
// it gets nothing until the next event.
void packet_conn_t::add_listener(const fiber::fiber_ref_t& fiber) {
  listeners_.push_back(fiber);
  if (state_ == state_closed)
    fiber::post(fiber.get(), fiber::msg_ref_t(new close_msg_t(this, close_result_)));
  else if (state_ == state_connected)
    fiber::post(fiber.get(), fiber::msg_ref_t(new connect_msg_t(this)));
}

// Erases one entry, so a fiber added twice is still listed once after this. With purge, events of
// this connection still waiting in the fiber's queue are dropped too.
void packet_conn_t::remove_listener(const fiber::fiber_ref_t& fiber, bool purge) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->get() == fiber.get()) {
      listeners_.erase(it);
      break;
    }
  }
  if (purge) fiber::purge_messages<conn_event_msg_t>(fiber.get(), this);
}

// 0 is never handed out: a counter that stands at 0 gives id 1 and moves on to 2.
std::uint32_t packet_conn_t::next_request_id() {
  const std::uint32_t id = request_counter_ != 0 ? request_counter_ : 1;
  request_counter_ = id + 1;
  return id;
}

void packet_conn_t::post_request_with_id(const packet_ref_t& request, std::uint32_t id,
                                         const base::auto_blob_t& attachment) {
  if (state_ == state_closed) {
    // Never sent, so never answered: say so at once.
    logger_.warning("request %u posted on a closed connection", id);
    fiber::post(fiber::current(),
                fiber::msg_ref_t(new request_error_msg_t(this, id, close_result_)));
    return;
  }
  pending_request_t entry;
  entry.id = id;
  entry.waiter = fiber::current();
  entry.packet = request;
  entry.attachment = attachment;
  pending_.push_back(entry);
  if (state_ == state_connected) post_to_actor(new request_posted_msg_t);
}

result_t packet_conn_t::wait_for_reply(const packet_ref_t& request, std::uint32_t id,
                                       packet_ref_t& reply, const base::auto_blob_t& attachment,
                                       std::uint32_t timeout_ms) {
  if (state_ == state_closed) {
    logger_.info("request %u on a closed connection", id);
    return close_result_;
  }
  pending_request_t entry;
  entry.id = id;
  entry.waiter = fiber::current();
  entry.packet = request;
  entry.attachment = attachment;
  pending_.push_back(entry);
  if (state_ == state_connected)
    post_to_actor(new request_posted_msg_t);
  else
    logger_.info("request %u waits for the link", id);

  fiber::timer_t timer;
  // A time-out of 0 starts no timer, so the wait has no time limit.
  if (timeout_ms != 0) timer.start(timeout_ms);
  result_t result;
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        // Ids are counted per connection, so the connection is compared as well as the id.
        if (auto* error = fiber::msg_cast<request_error_msg_t>(msg);
            error && error->connection == this && error->id == id) {
          reply.reset();
          result = error->result;
          return fiber::step_t::done;
        }
        if (auto* success = fiber::msg_cast<request_success_msg_t>(msg);
            success && success->connection == this && success->id == id) {
          reply = success->reply;
          result = success->result;
          return fiber::step_t::done;
        }
        return fiber::step_t::set_aside;
      },
      &timer);
  if (end == fiber::wait_end_t::done) return result;
  const bool quit = end == fiber::wait_end_t::quit;
  logger_.warning(quit ? "request %u: quit while waiting" : "request %u timed out", id);
  reply.reset();
  // Without this the entry would outlive the call, and a later reply would be posted to a fiber
  // that no longer waits. Now such a reply ends in the warning of on_reply_with.
  remove_pending(id);
  return code(quit ? result_quit : result_timeout);
}

void packet_conn_t::remove_pending(std::uint32_t id) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id == id) {
      pending_.erase(it);
      return;
    }
  }
}

// The fiber's requests end with result_aborted, sent as messages. A packet already on its way is
// not recalled; its reply finds no entry and is just logged.
void packet_conn_t::abort_requests(const fiber::fiber_ref_t& fiber) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto current = it;
    ++it;
    if (current->waiter.get() != fiber.get()) continue;
    fiber::post(fiber.get(),
                fiber::msg_ref_t(new request_error_msg_t(this, current->id, code(result_aborted))));
    pending_.erase(current);
  }
}

// A request_success_msg_t says that an answer came, not that it was favourable: result may still
// hold a failure. A second reply with the same id finds no entry and is logged.
void packet_conn_t::on_reply_with(const packet_ref_t& reply, std::uint32_t id,
                                  const result_t& result) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id != id) continue;
    fiber::post(it->waiter.get(),
                fiber::msg_ref_t(new request_success_msg_t(this, id, reply, result)));
    pending_.erase(it);
    return;
  }
  logger_.warning("reply 0x%02x for request %u that nobody waits for",
                  static_cast<unsigned>(reply ? reply->id() : 0), id);
}

// True means handed to the actor, not written to the link. An attachment is dropped without an
// error when the packet's type is not in the list: 0x08 goes out with its attachment, 0x0D goes
// alone.
bool packet_conn_t::send_packet(const packet_ref_t& packet, const base::auto_blob_t& attachment) {
  if (state_ != state_connected) return false;
  if (attachment.size() != 0 && is_attachment_type(packet->id())) {
    logger_.debug("packet 0x%02x goes with an attachment", static_cast<unsigned>(packet->id()));
    post_to_actor(new send_prefixed_packet_msg_t(packet, attachment));
  } else {
    post_to_actor(new send_packet_msg_t(packet));
  }
  return true;
}

bool packet_conn_t::send_tagged_blob(std::uint16_t tag, const base::auto_blob_t& blob) {
  if (state_ != state_connected) return false;
  post_to_actor(new send_blob_msg_t(tag, blob));
  return true;
}

bool packet_conn_t::send_tagged_pieces(std::uint16_t tag, const byte_piece_t* pieces,
                                       std::uint32_t count) {
  if (state_ != state_connected) return false;
  if (count > packet_channel_t::max_raw_pieces) return false;
  // With nothing waiting in the actor's queue the pieces go straight to the channel, without being
  // joined first. Otherwise they must line up behind the earlier messages, or this frame would
  // overtake them.
  if (channel_ && actor_ && !actor_->has_messages())
    return result_is_success(channel_->send_raw(tag, pieces, count));
  post_to_actor(new send_blob_msg_t(tag, joined(pieces, count)));
  return true;
}

bool packet_conn_t::send_pieces(std::uint16_t first_tag, std::uint16_t second_tag,
                                const byte_piece_t* pieces, std::uint32_t count) {
  return send_blob(first_tag, second_tag, joined(pieces, count));
}

// Unlike send_packet, this keeps the packet when there is no link, until on_connected sends it;
// on_disconnected empties the queue.
void packet_conn_t::queue_packet(const packet_ref_t& packet, const base::auto_blob_t& attachment) {
  if (state_ == state_closed) {
    logger_.warning("packet 0x%02x dropped: connection closed",
                    static_cast<unsigned>(packet->id()));
    return;
  }
  queued_.push_back(queued_packet_t{packet, attachment});
  if (state_ == state_connected)
    post_to_actor(new queued_packet_posted_msg_t);
  else
    logger_.info("packet 0x%02x waits for the link", static_cast<unsigned>(packet->id()));
}

void packet_conn_t::request_send_notification() {
  if (state_ != state_connected) return;
  post_to_actor(new request_send_msg_t(fiber::fiber_ref_t(fiber::current())));
}

// False also while the actor has messages waiting or other fibers wait to send, so a new sender
// does not jump ahead of them.
bool packet_conn_t::writable_now() const {
  return state_ == state_connected && channel_ && channel_->stream() && actor_ &&
         !actor_->has_messages() && send_waiters_.empty() && channel_->stream()->writable();
}

void packet_conn_t::prepare_request(const packet_ref_t&) {}

// Sends whatever is unsent in one go, so of several request_posted_msg_t in a row the first does
// the work and the rest find sent already set.
void packet_conn_t::send_unsent_requests() {
  for (pending_request_t& entry : pending_) {
    if (entry.sent) continue;
    prepare_request(entry.packet);
    entry.sent = send_packet(entry.packet, entry.attachment);
  }
}

void packet_conn_t::send_queued_packets() {
  while (!queued_.empty()) {
    const queued_packet_t entry = queued_.front();
    queued_.pop_front();
    // The attachment is passed on whatever the packet's type; is_attachment_type is not asked
    // here.
    channel_->send_packet_with_attachment(0, *entry.packet, entry.attachment);
  }
}

void packet_conn_t::on_connected(const packet_channel_ref_t& channel) {
  actor_ = fiber::current();
  // State and channel are set before the sends below, as send_packet refuses in any other state
  // and send_queued_packets uses channel_ directly.
  state_ = state_connected;
  channel_ = channel;
  notify_listeners([this] { return fiber::msg_ref_t(new connect_msg_t(this)); });
  send_unsent_requests();
  // These go to the channel directly, while the requests above were posted to the actor, so the
  // queued packets are written first.
  send_queued_packets();
}

void packet_conn_t::on_disconnected(const result_t& result, bool final) {
  // Fails requests already sent as well as unsent ones: their replies cannot come over a link that
  // is gone.
  while (!pending_.empty()) {
    const pending_request_t entry = pending_.front();
    pending_.pop_front();
    fiber::post(entry.waiter.get(),
                fiber::msg_ref_t(new request_error_msg_t(this, entry.id, result)));
  }
  send_waiters_.clear();
  queued_.clear();
  if (actor_) {
    // Nothing meant for the old link may reach a later one.
    fiber::purge_messages<request_posted_msg_t>(actor_);
    fiber::purge_messages<queued_packet_posted_msg_t>(actor_);
    fiber::purge_messages<send_packet_msg_t>(actor_);
    fiber::purge_messages<send_prefixed_packet_msg_t>(actor_);
    fiber::purge_messages<send_blob_msg_t>(actor_);
    fiber::purge_messages<request_send_msg_t>(actor_);
    actor_ = nullptr;
  }
  channel_.reset();
  if (!final) {
    state_ = state_disconnected;
    notify_listeners([&] { return fiber::msg_ref_t(new disconnect_msg_t(this, result)); });
    return;
  }
  // The result is kept for later callers: add_listener, post_request_with_id and wait_for_reply
  // report it at once.
  state_ = state_closed;
  close_result_ = result;
  notify_listeners([&] { return fiber::msg_ref_t(new close_msg_t(this, result)); });
  if (routing_) routing_->request_cleanup();
}

void packet_conn_t::answer_echo(const fiber::msg_ref_t& msg) {
  base::auto_acquire_t<echo_packet_t> echo = packet_from<echo_packet_t>(msg);
  // Bit 0 asks for an answer, bit 2 forbids one; the answer carries bit 1.
  if ((echo->flags & 1) == 0 || (echo->flags & 4) != 0) return;
  // Flags 0x0001 become 0x0002: bit 0 is cleared so that the answer does not ask for an answer
  // itself. The higher bits stay as they came.
  echo->flags = static_cast<std::uint16_t>((echo->flags & ~3u) | 2u);
  channel_->send_packet(0, *echo);
}

// False means that the message was not taken here and the caller may handle it. Without a channel
// nothing is taken, so the branches below can use channel_ unchecked.
bool packet_conn_t::handle_message(const fiber::msg_ref_t& msg) {
  if (!channel_) return false;
  if (fiber::msg_cast<request_posted_msg_t>(msg)) {
    send_unsent_requests();
  } else if (fiber::msg_cast<queued_packet_posted_msg_t>(msg)) {
    send_queued_packets();
  } else if (auto* plain = fiber::msg_cast<send_packet_msg_t>(msg)) {
    channel_->send_packet(0, *plain->packet);
  } else if (auto* prefixed = fiber::msg_cast<send_prefixed_packet_msg_t>(msg)) {
    channel_->send_packet_with_attachment(0, *prefixed->packet, prefixed->attachment);
  } else if (auto* blob = fiber::msg_cast<send_blob_msg_t>(msg)) {
    channel_->send_raw(blob->tag, blob->blob.data(), blob->blob.size());
  } else if (auto* wants = fiber::msg_cast<request_send_msg_t>(msg)) {
    bool known = false;
    for (const fiber::fiber_ref_t& waiter : send_waiters_)
      known = known || waiter.get() == wants->fiber.get();
    if (!known) send_waiters_.push_back(wants->fiber);
    channel_->stream()->request_writable_notification();
  } else if (event_from<stream_t::writable_msg_t>(channel_->stream(), msg)) {
    // One writable event wakes all the waiters and empties the list, so a fiber that wants another
    // notification must ask again.
    while (!send_waiters_.empty()) {
      fiber::post(send_waiters_.front().get(), fiber::msg_ref_t(new send_ntf_msg_t(this)));
      send_waiters_.pop_front();
    }
  } else if (packet_from<echo_packet_t>(msg, channel_.get())) {
    answer_echo(msg);
  } else if (auto* frame = fiber::msg_cast<blob_msg_t>(msg);
             frame && frame->source == channel_.get()) {
    fiber::fiber_ref_t receiver =
        routing_ ? routing_->find_tag_receiver(frame->tag) : fiber::fiber_ref_t();
    if (receiver)
      fiber::post(receiver.get(),
                  fiber::msg_ref_t(new recv_msg_t(this, frame->tag, frame->payload)));
    else
      logger_.warning("frame with tag %u has no receiver", static_cast<unsigned>(frame->tag));
  } else {
    return false;
  }
  return true;
}

void connection_scope_t::begin(packet_conn_t* connection, const packet_channel_ref_t& channel,
                               bool final) {
  final_ = final;
  connection_ = connection;
  // Stands until ends_link records a reason, so an end() without one reports result_unknown.
  result_ = result_t::from_result_code(result_unknown);
  connection_->on_connected(channel);
}

// True when msg ends the link; the reason is kept for end(). Stream events count only when they
// come from source, while a quit message needs no matching source.
bool connection_scope_t::ends_link(const fiber::msg_ref_t& msg, const fiber_bound_t* source) {
  if (auto* error = event_from<stream_t::error_msg_t>(source, msg)) {
    set_result(error->result);
    return true;
  }
  if (event_from<stream_t::close_msg_t>(source, msg)) {
    set_result(result_t::from_result_code(result_closed));
    return true;
  }
  if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
    set_result(result_t::from_result_code(result_quit));
    return true;
  }
  return false;
}

void connection_scope_t::end() noexcept {
  if (!connection_) return;
  packet_conn_t* connection = connection_;
  // Cleared first, so a second end() does nothing and on_disconnected is not run twice for one
  // begin().
  connection_ = nullptr;
  connection->on_disconnected(result_, final_);
}

}  // namespace tqnet
