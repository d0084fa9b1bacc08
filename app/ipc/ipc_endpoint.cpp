/*
 * Carries packets between two processes over a pair of mailboxes, each packet as a frame behind a
 * 4-byte big-endian length. An endpoint leaves the closed state by listen(), connect() or
 * accept(), and this must come before on_start(), which picks its waits by the state. send()
 * serialises into send_buffer_ and moves what fits into the write mailbox; a wake on the read
 * mailbox cuts frames, makes packets of them and queues them for the registered handlers. mutex_
 * guards the state, link and counters, handlers_lock_ the handler table, and callbacks of the user
 * run with both free. on_stop() brings the endpoint back to closed.
 */
#include "app/ipc/ipc_endpoint.h"

#include <cstring>
#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {
namespace {

// Holds the mutex for a scope, so early returns release it too. The methods ending in _locked take
// no lock and rely on their caller's.
class lock_t {
 public:
  explicit lock_t(base::mutex_t& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~lock_t() { mutex_.unlock(); }
  lock_t(const lock_t&) = delete;
  lock_t& operator=(const lock_t&) = delete;

 private:
  base::mutex_t& mutex_;
};

}  // namespace

// Stands in the packet queue for the caller's handler and leads each packet through
// handle_packet(), which looks the real handler up and counts the packet for a delayed close.
class ipc_endpoint_t::forwarder_t final : public base::prot::packet_handler_t {
 public:
  forwarder_t(ipc_endpoint_t* endpoint, std::uint32_t id) : endpoint_(endpoint), id_(id) {}
  // Constructs the copy in the caller's storage, which must be large enough and aligned for a
  // forwarder_t.
  void copy_into(void* store) const override { ::new (store) forwarder_t(*this); }
  std::uint32_t packet_id() const override { return id_; }
  void handle(const base::auto_acquire_t<tqnet::packet_t>& packet) override {
    endpoint_->handle_packet(id_, packet);
  }
  // The endpoint registers the caller's factory itself.
  void register_factory(base::prot::packet_registry_t&) const override {}

 private:
  // Not owned: the endpoint must outlive the forwarders it registers.
  ipc_endpoint_t* endpoint_;
  std::uint32_t id_;
};

ipc_endpoint_t::ipc_endpoint_t(base::event_dispatcher_t* dispatcher, base::wake_pipe_t*)
    : dispatch_component_t(dispatcher),
      logger_("ipc_endpoint"),
      packets_(dispatcher, &packet_wake_) {
  cutter_.set_limit(max_frame);
  // Reading stops while the packet queue is full; this resumes it once there is room, without a
  // new signal from the peer.
  packets_.set_room_handler([this] { on_readable(); });
}

ipc_endpoint_t::~ipc_endpoint_t() {
  lock_t lock(mutex_);
  link_.close(state_ == connected);
}

std::uint32_t ipc_endpoint_t::state() {
  lock_t lock(mutex_);
  return state_;
}

// Still answers after the link has ended, so a close handler can ask who the peer was; on_stop()
// ends that.
std::optional<ipc_peer_t> ipc_endpoint_t::peer() {
  lock_t lock(mutex_);
  if (state_ != connected && state_ != peer_gone) return std::nullopt;
  return link_.peer;
}

// Counts length prefixes too. Zero means the mailbox took everything, not that the peer has read
// it.
std::uint32_t ipc_endpoint_t::pending_bytes() {
  lock_t lock(mutex_);
  return send_buffer_.size();
}

bool ipc_endpoint_t::listen(const ipc_scope_t& scope, const base::upid_t& self) {
  lock_t lock(mutex_);
  if (state_ != closed) logger_.explode("listen on an endpoint in state %u", state_);
  if (!link_.queue.listen(scope, self)) {
    logger_.error("endpoint cannot listen as %u", self.pid);
    return false;
  }
  scope_ = scope;
  state_ = listening;
  return true;
}

// The state becomes connected as soon as the request is made; whether the peer has accepted is not
// checked here.
bool ipc_endpoint_t::connect(const ipc_scope_t& scope, const base::upid_t& self,
                             const base::upid_t& peer) {
  lock_t lock(mutex_);
  if (state_ != closed) logger_.explode("connect on an endpoint in state %u", state_);
  const ipc_link_error_t error = link_.request(scope, self, peer);
  if (error != ipc_link_ok) {
    logger_.error("link to %u not requested: %s", peer.pid, ipc_link_error_text(error));
    return false;
  }
  scope_ = scope;
  state_ = connected;
  return true;
}

// Takes the listener's mutex and then its own, never both at once, so the two endpoints cannot
// deadlock over lock order. A request taken from the queue is used up even when the link then
// fails.
bool ipc_endpoint_t::accept(ipc_endpoint_t& listener) {
  std::optional<ipc_connect_queue_t::taken_t> taken;
  ipc_scope_t scope;
  {
    lock_t lock(listener.mutex_);
    if (listener.state_ == listening) {
      taken = listener.link_.queue.take();
      scope = listener.scope_;
    }
  }
  lock_t lock(mutex_);
  if (state_ != closed) logger_.explode("accept on an endpoint in state %u", state_);
  // An empty `taken` covers both a listener that is not listening and a queue another worker has
  // already emptied.
  const ipc_link_error_t error = taken ? link_.accept(scope, *taken) : ipc_link_no_request;
  if (error != ipc_link_ok) {
    logger_.error("link not accepted: %s", ipc_link_error_text(error));
    return false;
  }
  scope_ = scope;
  state_ = connected;
  return true;
}

// The handler is looked up when it is needed. One set after the link has ended is not called for
// that end, because end_link_locked() has already reported that there was none.
void ipc_endpoint_t::set_close_handler(const std::function<void()>& handler) {
  lock_t lock(mutex_);
  close_handler_ = handler;
}

void ipc_endpoint_t::set_accept_handler(const std::function<void()>& handler) {
  lock_t lock(mutex_);
  accept_handler_ = handler;
}

// One handler per id: a second one replaces the first. Empty slots and ids from 256 up are ignored
// without a message, as the id indexes handlers_.
void ipc_endpoint_t::add_packet_handler(const base::prot::packet_handler_slot_t& handler) {
  lock_t lock(mutex_);
  if (handler.empty()) return;
  const std::uint32_t id = handler.get()->packet_id();
  if (id >= 256) return;
  handler.get()->register_factory(registry_);
  {
    // Nested inside mutex_; code that needs both locks must keep this order.
    std::lock_guard<std::mutex> guard(handlers_lock_);
    handlers_[id] = handler;
  }
  packets_.set_handler(forwarder_t(this, id));
}

// Goes by the packet id alone, so whichever handler holds that id is removed, not just the object
// passed in.
void ipc_endpoint_t::remove_packet_handler(const base::prot::packet_handler_t& handler) {
  lock_t lock(mutex_);
  const std::uint32_t id = handler.packet_id();
  if (id >= 256) return;
  registry_.remove_factory(id);
  packets_.remove_handler(forwarder_t(this, id));
  std::lock_guard<std::mutex> guard(handlers_lock_);
  handlers_[id].reset();
}

void ipc_endpoint_t::handle_packet(std::uint32_t id,
                                   const base::auto_acquire_t<tqnet::packet_t>& packet) {
  base::prot::packet_handler_slot_t handler;
  {
    std::lock_guard<std::mutex> guard(handlers_lock_);
    // Copied so that the handler runs with no lock held and may itself call send() or change the
    // handlers.
    handler = handlers_[id];
  }
  if (!handler.empty()) handler.get()->handle(packet);
  bool close_now = false;
  {
    lock_t lock(mutex_);
    // Counted even when no handler was found; otherwise handled_ would never reach enqueued_ and a
    // pending close would wait forever.
    ++handled_;
    close_now = close_pending_ && handled_ >= enqueued_;
    // Cleared under the mutex, so only one worker runs the close handler for this end.
    if (close_now) close_pending_ = false;
  }
  if (close_now) run_close_handler();
}

void ipc_endpoint_t::on_start() {
  std::uint32_t state = closed;
  {
    // The handlers are made under the mutex but started outside it: a
    // worker that fires at once takes the mutex in its callback.
    lock_t lock(mutex_);
    state = state_;
    if (state == connected) {
      exit_event_.set_process(link_.peer.process);
      read_event_ = std::make_unique<ipc_event_waitable_t>(&link_.read_mailbox.event());
      read_wait_ = std::make_unique<base::wait_handler_t>(dispatcher(), read_event_.get(),
                                                          [this](std::int32_t*) { on_readable(); });
      // The process is watched beside the mailbox because a peer that crashes cannot mark its
      // mailbox closed.
      exit_wait_ = std::make_unique<base::wait_handler_t>(
          dispatcher(), &exit_event_, [this](std::int32_t*) { on_peer_gone(); }, true);
    } else if (state == listening) {
      queue_event_ = std::make_unique<ipc_event_waitable_t>(&link_.queue.event());
      queue_wait_ = std::make_unique<base::wait_handler_t>(
          dispatcher(), queue_event_.get(), [this](std::int32_t*) { on_accept_signal(); });
    }
  }
  if (state == connected) {
    // The queue starts before the read wait, which may deliver packets at once.
    packets_.start();
    read_wait_->start();
    exit_wait_->start();
  } else if (state == listening) {
    queue_wait_->start();
  }
}

// Takes no request itself: the handler is to call accept() on another endpoint. It runs with the
// mutex free because accept() locks this listener's.
void ipc_endpoint_t::on_accept_signal() {
  std::function<void()> handler;
  {
    lock_t guard(mutex_);
    // Several workers may wake for one signal; those that come after the
    // requests were taken have nothing to offer the handler.
    if (state_ != listening || link_.queue.pending() == 0) return;
    handler = accept_handler_;
  }
  if (handler) handler();
}

void ipc_endpoint_t::on_stop() {
  // Done before the mutex is taken, since the callbacks of these waits take it too. Each wait goes
  // before the event object it points to.
  for (std::unique_ptr<base::wait_handler_t>* wait : {&queue_wait_, &exit_wait_, &read_wait_}) {
    if (*wait) (*wait)->stop();
    wait->reset();
  }
  read_event_.reset();
  queue_event_.reset();
  exit_event_.set_process(base::upid_t());
  packets_.stop();
  lock_t lock(mutex_);
  link_.close(state_ == connected);
  send_buffer_.clear();
  close_pending_ = false;
  // Both counters restart together; a leftover difference would delay or hasten the close of the
  // next link.
  enqueued_ = handled_ = 0;
  input_held_ = gone_pending_ = false;
  // A fresh cutter forgets a half-received frame or a broken state of the old link; its limit has
  // to be set again.
  cutter_ = tqnet::frame_cutter_t();
  cutter_.set_limit(max_frame);
  state_ = closed;
}

// True means the packet was queued, not that the peer has it. What the mailbox cannot take stays
// in send_buffer_ for a later flush.
bool ipc_endpoint_t::send(const tqnet::packet_t& packet) {
  bool moved = false;
  {
    lock_t lock(mutex_);
    if (state_ != connected) return false;
    const std::uint32_t before = send_buffer_.size();
    // Room for the length, which is known only after the packet is written.
    std::uint8_t* placeholder = send_buffer_.prepare(4);
    if (placeholder == nullptr) return false;
    send_buffer_.commit(4);
    std::uint32_t written = 0;
    {
      base::prot::data_writer_be_t writer(send_buffer_);
      written = registry_.write_packet(packet, writer);
    }
    // Two bounds: one on the single frame, one on the whole backlog with its prefixes. Going back
    // to `before` removes prefix and body together, so the frames queued earlier stay intact.
    if (written > max_frame || send_buffer_.size() > max_pending) {
      logger_.error("packet 0x%02x of %u bytes dropped: %s", packet.id(), written,
                    written > max_frame ? "too large" : "the peer does not keep up");
      send_buffer_.resize(before);
      return false;
    }
    // Fetched anew because writing the packet may have moved the buffer's storage and left
    // `placeholder` stale. A frame of 300 bytes gets the prefix 00 00 01 2C.
    std::uint8_t* prefix = send_buffer_.peek(before + 4) + before;
    prefix[0] = static_cast<std::uint8_t>(written >> 24);
    prefix[1] = static_cast<std::uint8_t>(written >> 16);
    prefix[2] = static_cast<std::uint8_t>(written >> 8);
    prefix[3] = static_cast<std::uint8_t>(written);
    moved = flush_locked();
    // Under the lock: a stop on another thread closes the mailbox under it.
    if (moved) link_.write_mailbox.signal();
  }
  return true;
}

// Needs mutex_ held. True means bytes moved and the caller must signal the peer. The mailbox may
// take a part: of 1000 bytes with room for 600, 400 stay buffered, even if that splits a frame, as
// the receiver's cutter joins it again.
bool ipc_endpoint_t::flush_locked() {
  if (state_ != connected || send_buffer_.empty()) return false;
  std::uint32_t taken = 0;
  if (!link_.write_mailbox.lock()) {
    end_link_locked("the peer holds the mailbox lock");
    return false;
  }
  const bool ok = link_.write_mailbox.append(send_buffer_.peek(send_buffer_.size()),
                                             send_buffer_.size(), taken);
  link_.write_mailbox.unlock();
  if (!ok) {
    end_link_locked("the peer's mailbox header is broken");
    return false;
  }
  send_buffer_.consume(taken);
  return taken != 0;
}

// Returns whether the mailbox was full, in which case the peer may be waiting for room and needs a
// signal.
bool ipc_endpoint_t::receive() {
  bool was_full = false;
  bool ended = false;
  {
    lock_t lock(mutex_);
    if (state_ != connected) return false;
    ipc_mailbox_t& mailbox = link_.read_mailbox;
    bool held = false;
    if (!mailbox.lock()) {
      ended = end_link_locked("the peer holds the mailbox lock");
    } else {
      // Packets are queued under the endpoint's mutex: two workers woken for
      // one link would otherwise hand their batches over in either order.
      // While the queue is at its mark the rest stays in the mailbox, so a
      // peer that sends faster than the handlers take meets a full mailbox
      // and its own send bound; the dispatcher calls on_readable() again.
      const ipc_mailbox_walk_t walk = walk_mailbox(
          mailbox.bytes(), cutter_,
          [&](base::auto_blob_t&& frame) {
            base::prot::data_reader_be_t reader(frame);
            base::auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
            if (packet) {
              // Only frames that yield a packet count; a dropped one never reaches
              // handle_packet().
              ++enqueued_;
              packets_.enqueue(packet, frame.size());
            } else {
              logger_.error("a frame of %u bytes yields no packet; dropped", frame.size());
            }
          },
          [&] {
            held = !packets_.has_room();
            return !held;
          });
      mailbox.unlock();
      // Tells on_peer_gone() that frames are still waiting in the mailbox.
      input_held_ = held;
      was_full = walk.was_full;
      // The order matters: a broken stream ends the link at once, but a close or exit of the peer
      // counts only when no input is held back.
      if (walk.broken) {
        ended = end_link_locked("the mailbox header is broken");
      } else if (cutter_.broken()) {
        ended = end_link_locked(walk.status == tqnet::frame_cutter_t::status_too_long
                                    ? "a frame is longer than allowed"
                                    : "a frame length is broken");
      } else if (held) {
        // What the peer left before it closed or ended is still to be read.
      } else if (walk.closed) {
        // An orderly close, so no reason is given and no warning logged.
        ended = end_link_locked(nullptr);
      } else if (gone_pending_) {
        ended = end_link_locked("the peer process ended");
      }
    }
  }
  // Outside the block above, because it takes the mutex itself.
  if (ended) close_after_received();
  return was_full;
}

// A wake may mean new data or new room, as the peer signals the same event for both. So this
// flushes first, then reads, and answers with one signal if either changed something for the peer.
void ipc_endpoint_t::on_readable() {
  bool moved = false;
  {
    lock_t lock(mutex_);
    moved = flush_locked();
  }
  const bool was_full = receive();
  if ((moved || was_full) && link_.write_mailbox.is_valid()) link_.write_mailbox.signal();
}

void ipc_endpoint_t::on_peer_gone() {
  bool ended = false;
  {
    lock_t lock(mutex_);
    // Frames the peer wrote before it ended wait in the mailbox for room
    // in the queue; the walk that takes the last of them ends the link.
    if (input_held_) {
      gone_pending_ = true;
      return;
    }
    ended = end_link_locked("the peer process ended");
  }
  if (ended) close_after_received();
}

// Only the first call on a connected link has an effect, so the end is logged and reported once.
// True asks the caller to run the close handler after releasing the mutex.
bool ipc_endpoint_t::end_link_locked(const char* why) {
  if (state_ != connected) return false;
  if (why) logger_.warning("link to %u ends: %s", link_.peer.process.pid, why);
  state_ = peer_gone;
  return static_cast<bool>(close_handler_);
}

// Lets the handlers finish what was received before the close handler runs. With 3 packets queued
// and 1 handled, the close is left pending and the third handle_packet() runs it. Testing and
// setting under one lock keeps the last packet from slipping in between.
void ipc_endpoint_t::close_after_received() {
  {
    lock_t lock(mutex_);
    if (handled_ < enqueued_) {
      close_pending_ = true;
      return;
    }
  }
  run_close_handler();
}

void ipc_endpoint_t::run_close_handler() {
  std::function<void()> handler;
  {
    lock_t lock(mutex_);
    handler = close_handler_;
  }
  // Called on a copy with the mutex free, so the handler may use the endpoint.
  if (handler) handler();
}

}  // namespace app
