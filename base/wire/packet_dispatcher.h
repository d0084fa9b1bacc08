#pragma once
// A handler table behind a queue: packets enqueued on any thread are handled
// on the event dispatcher's workers, in arrival order, while the component is
// started. Packets enqueued while it is stopped wait in the queue.

#include <chrono>
#include <cstdint>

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

  // Any thread.
  void enqueue(const auto_acquire_t<tqnet::packet_t>& packet);
  uint32_t queued();

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  // Runs on a worker each time the wake pipe was signalled. Handlers run
  // outside the lock, so they may enqueue. Only one drain takes packets at a
  // time, so that they reach their handlers in arrival order even when
  // several workers are woken.
  void drain(std::int32_t* value);
  // What one drain hands out before the worker goes round its loop: so
  // many packets, or packets for so long (slow handlers).
  static constexpr std::uint32_t batch_limit = 64;
  static constexpr std::chrono::milliseconds batch_time{20};

  logger_t logger_;
  packet_handler_table_t table_;
  wake_pipe_t* wake_;
  wait_handler_t waiter_;
  mutex_t lock_;
  data::list_t<auto_acquire_t<tqnet::packet_t>> queue_;
  // Under the lock: a drain is taking packets.
  bool draining_ = false;
};

}  // namespace base::prot
