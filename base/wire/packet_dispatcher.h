#pragma once
// A handler table behind a queue: packets enqueued on any thread are handled
// on the event dispatcher's workers, in arrival order, while the component is
// started. Packets enqueued while it is stopped wait in the queue.
//
// The queue has high marks for packets and bytes. It never drops: a
// producer that reads from a peer asks has_room() before it takes more
// input and, when told no, stops reading until the room handler runs, once
// the queue fell to half of both marks.

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/containers/list.h"
#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet.h"
#include "base/wire/packet_handler_table.h"

namespace base::prot {

class packet_dispatcher_t : public dispatch_component_t {
 public:
  // The wake pipe is not owned and must outlive the dispatcher.
  packet_dispatcher_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake);
  // The component must be stopped; packets still queued are released.
  ~packet_dispatcher_t() override;

  // As the handler table's; set up before start.
  void set_handler(const packet_handler_slot_t& handler) { table_.set_handler(handler); }
  void remove_handler(const packet_handler_t& handler) { table_.remove_handler(handler); }

  // The high marks; set up before start.
  void set_bounds(std::uint32_t packets, std::uint64_t bytes);
  // Runs on a worker, outside the lock, once the queue fell below the low
  // marks after has_room() said no; set up before start.
  void set_room_handler(const std::function<void()>& handler) { room_handler_ = handler; }

  // Any thread. `bytes` is what the packet weighs against the byte mark
  // (its frame's size).
  void enqueue(const auto_acquire_t<tqnet::packet_t>& packet, std::uint32_t bytes = 0);
  // False while the queue is at a high mark; the room handler runs later.
  bool has_room();
  uint32_t queued();
  std::uint64_t queued_bytes();

  static constexpr std::uint32_t default_packets = 4096;
  static constexpr std::uint64_t default_bytes = 64u << 20;

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  // Runs on a worker each time the wake pipe was signalled. Handlers run
  // outside the lock, so they may enqueue. Only one drain takes packets at a
  // time, so that they reach their handlers in arrival order even when
  // several workers are woken.
  void drain(std::int32_t* value);
  // Under the lock: takes the front packet and gives whether the room
  // handler is to run.
  bool pop_front_locked(auto_acquire_t<tqnet::packet_t>& packet);
  bool full_locked() const { return queue_.count() >= max_packets_ || queued_bytes_ >= max_bytes_; }
  // What one drain hands out before the worker goes round its loop: so
  // many packets, or packets for so long (slow handlers).
  static constexpr std::uint32_t batch_limit = 64;
  static constexpr std::chrono::milliseconds batch_time{20};

  logger_t logger_;
  packet_handler_table_t table_;
  wake_pipe_t* wake_;
  wait_handler_t waiter_;
  mutex_t lock_;
  struct entry_t {
    auto_acquire_t<tqnet::packet_t> packet;
    std::uint32_t bytes;
  };
  data::list_t<entry_t> queue_;
  std::uint64_t queued_bytes_ = 0;
  std::uint32_t max_packets_ = default_packets;
  std::uint64_t max_bytes_ = default_bytes;
  std::function<void()> room_handler_;
  // Under the lock: a producer was told the queue is full.
  bool room_wanted_ = false;
  // Under the lock: a drain is taking packets.
  bool draining_ = false;
};

}  // namespace base::prot
