#pragma once
// Hands items of numbered generations to a sink so that no item of a
// generation is delivered before the previous generation is complete. Items
// of one generation may be delivered in any order, in parallel on workers;
// after the last one the sink hears that the generation is done. Items may
// arrive in any order: later generations wait. A reset restarts the
// numbering and drops what is queued, with the sink's consent and never
// during a delivery. A queue given a bound drops its whole backlog when the
// bound is passed and tells the sink, which then restarts the numbering.

#include <cstdint>

#include "base/containers/list.h"
#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/sequenced_item.h"
#include "base/logging/logger.h"
#include "base/sync/mutex.h"
#include "base/sync/wake_pipe.h"
#include "base/threading/item_worker.h"

namespace base {

class sequenced_queue_t;

class sequenced_sink_t {
 public:
  virtual ~sequenced_sink_t() = default;
  // Called without the queue's lock, possibly on several threads at once.
  virtual void deliver(sequenced_queue_t* queue, const sequenced_item_ref_t& item) = 0;
  virtual void generation_done(sequenced_queue_t* queue, std::uint8_t generation) = 0;
  // These two run under the queue's lock (which the queue's own calls may
  // take again). True lets the reset happen.
  virtual bool accept_reset(sequenced_queue_t* queue) = 0;
  virtual void backlog_changed() = 0;
  // Under the queue's lock, on the thread that queued the item past the
  // bound: every waiting item was dropped. The generation being received
  // stays expected.
  virtual void backlog_dropped(sequenced_queue_t*) {}
};

class sequenced_queue_t : public dispatch_component_t {
 public:
  // Neither the wake pipe nor the sink is owned.
  sequenced_queue_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake, sequenced_sink_t* sink);
  ~sequenced_queue_t() override;

  // Any thread. With allow_direct the first item that becomes deliverable
  // is delivered on the calling thread before push returns; the others go
  // to the workers, which deliver only while the queue is started.
  void push(const sequenced_item_ref_t& item, bool allow_direct);
  // Any thread. Next expected generation `generation`; waits for running
  // deliveries to end before asking the sink. A reset asked for while one
  // is pending only changes the generation.
  void reset(std::uint8_t generation);
  // Any thread. A reset to the item's generation, after which the item is
  // pushed: a reset still pending keeps it until the sink has answered. A
  // later reset drops it.
  void reset_to(const sequenced_item_ref_t& item, bool allow_direct);
  // Items waiting for their generation or ready for delivery.
  std::uint32_t backlog();
  // What those items hold (sequenced_item_t::held_bytes).
  std::uint64_t backlog_bytes();
  // Any thread. Past `items` queued items or `bytes` held by them the
  // backlog is dropped; 0 leaves that measure unbounded.
  void set_backlog_limit(std::uint32_t items, std::uint64_t bytes);

 protected:
  void on_start() override { worker_.start(); }
  void on_stop() override { worker_.stop(); }

 private:
  // All with the lock held.
  void accept(const sequenced_item_ref_t& item);
  void count_received(const sequenced_item_ref_t& item);
  sequenced_item_ref_t take(bool direct);
  bool end_delivery();
  bool finish_reset();
  void clear();
  void add_bytes(const sequenced_item_ref_t& item);
  void remove_bytes(const sequenced_item_ref_t& item);
  void drop_past_limit();

  void deliver(const sequenced_item_ref_t& item, std::uint32_t epoch);

  sequenced_sink_t* sink_;
  item_worker_t worker_;
  mutex_t lock_;
  logger_t logger_;
  std::uint8_t receive_generation_ = 0;
  std::uint8_t delivery_generation_ = 0;
  std::uint8_t reset_generation_ = 0;
  std::int32_t receive_left_ = -1;
  std::int32_t deliver_left_ = -1;
  data::list_t<sequenced_item_ref_t> waiting_;
  data::list_t<sequenced_item_ref_t> ready_;
  std::int32_t in_progress_ = 0;
  bool reset_pending_ = false;
  // reset_to's item, pushed once the pending reset is answered.
  sequenced_item_ref_t first_after_reset_;
  std::uint32_t limit_items_ = 0;
  std::uint64_t limit_bytes_ = 0;
  std::uint64_t backlog_bytes_ = 0;
  // Counts resets carried out; items handed out before one are stale.
  std::uint32_t epoch_ = 0;
};

}  // namespace base
