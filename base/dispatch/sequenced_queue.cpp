/*
 * Moves items from waiting_ to ready_ as their generation comes up for receipt, then from ready_
 * to the calling thread or the workers as it comes up for delivery. Receipt and delivery count
 * separately, so receipt can be generations ahead. The state is guarded by lock_, which is
 * released around the sink's deliver and generation_done; in_progress_ counts those calls so that
 * a reset waits for them. The epoch handed out with an item shows whether a reset has overtaken
 * it.
 */
#include "base/dispatch/sequenced_queue.h"

#include <mutex>

namespace base {

sequenced_queue_t::sequenced_queue_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake,
                                     sequenced_sink_t* sink)
    : dispatch_component_t(dispatcher),
      sink_(sink),
      worker_(dispatcher, wake, item_worker_t::deliver_t(this, &sequenced_queue_t::deliver)),
      logger_("sequenced_queue") {}

sequenced_queue_t::~sequenced_queue_t() {
  std::lock_guard<mutex_t> guard(lock_);
  waiting_.clear();
  ready_.clear();
  first_after_reset_ = nullptr;
}

std::uint32_t sequenced_queue_t::backlog() {
  std::lock_guard<mutex_t> guard(lock_);
  return waiting_.count() + ready_.count();
}

std::uint64_t sequenced_queue_t::backlog_bytes() {
  std::lock_guard<mutex_t> guard(lock_);
  return backlog_bytes_;
}

void sequenced_queue_t::set_backlog_limit(std::uint32_t items, std::uint64_t bytes) {
  std::lock_guard<mutex_t> guard(lock_);
  limit_items_ = items;
  limit_bytes_ = bytes;
}

void sequenced_queue_t::add_bytes(const sequenced_item_ref_t& item) {
  backlog_bytes_ += item->held_bytes();
}

void sequenced_queue_t::remove_bytes(const sequenced_item_ref_t& item) {
  const std::uint64_t bytes = item->held_bytes();
  // Stops at zero, because an unsigned wrap would look like a huge backlog and trip the byte
  // limit.
  backlog_bytes_ = bytes < backlog_bytes_ ? backlog_bytes_ - bytes : 0;
}

void sequenced_queue_t::drop_past_limit() {
  // The limit itself is still allowed: with a limit of 4 the fifth item empties both lists, itself
  // included. Items already handed to the workers no longer count.
  const bool too_many = limit_items_ != 0 && waiting_.count() + ready_.count() > limit_items_;
  const bool too_large = limit_bytes_ != 0 && backlog_bytes_ > limit_bytes_;
  if (!too_many && !too_large) return;
  waiting_.clear();
  ready_.clear();
  backlog_bytes_ = 0;
  sink_->backlog_changed();
  sink_->backlog_dropped(this);
}

void sequenced_queue_t::count_received(const sequenced_item_ref_t& item) {
  // A negative count means no item of this generation has been counted yet. Size 3 goes 2, 1, 0;
  // size 0 goes back to -1 each time and so never reaches the 0 that ends a generation.
  if (receive_left_ < 0) receive_left_ = item->generation_size();
  --receive_left_;
}

void sequenced_queue_t::accept(const sequenced_item_ref_t& item) {
  add_bytes(item);
  if (item->generation() != receive_generation_) {
    waiting_.push_back(item);
    sink_->backlog_changed();
    // Only a waiting item grows a backlog that may never drain.
    drop_past_limit();
    return;
  }
  count_received(item);
  ready_.push_back(item);
  sink_->backlog_changed();
  // One arrival can complete several generations: if 1 and 2 wait with one item each, the single
  // item of 0 releases both. The number wraps from 255 to 0 with its type.
  while (receive_left_ == 0) {
    ++receive_generation_;
    receive_left_ = -1;
    auto it = waiting_.begin();
    while (it.is_valid() && receive_left_ != 0) {
      auto current = it;
      it.next();
      if ((*current)->generation() != receive_generation_) continue;
      count_received(*current);
      ready_.push_back(*current);
      sink_->backlog_changed();
      waiting_.erase(current);
      sink_->backlog_changed();
    }
  }
}

sequenced_item_ref_t sequenced_queue_t::take(bool direct) {
  sequenced_item_ref_t result;
  // Left in ready while a reset is pending: dropped if the sink agrees,
  // delivered if it refuses.
  if (reset_pending_) return result;
  // Looking at the front is enough, since accept appends in generation order and deliver puts back
  // at the front an item of the generation being delivered.
  while (!ready_.empty() && ready_.front()->generation() == delivery_generation_) {
    sequenced_item_ref_t item = ready_.front();
    ready_.pop_front();
    remove_bytes(item);
    sink_->backlog_changed();
    if (direct && !result) {
      result = item;
    } else {
      worker_.push(item, epoch_);
    }
  }
  return result;
}

void sequenced_queue_t::clear() {
  receive_generation_ = reset_generation_;
  delivery_generation_ = reset_generation_;
  receive_left_ = -1;
  deliver_left_ = -1;
  waiting_.clear();
  ready_.clear();
  backlog_bytes_ = 0;
  sink_->backlog_changed();
  // Makes items already handed out stale: one taken in epoch 3 is discarded by deliver once this
  // is 4.
  ++epoch_;
}

bool sequenced_queue_t::finish_reset() {
  // reset_pending_ is still set while the sink answers, so a reset it requests from here just
  // changes the number that clear then reads.
  const bool agreed = sink_->accept_reset(this);
  if (agreed) clear();
  reset_pending_ = false;
  if (first_after_reset_) {
    const sequenced_item_ref_t first = first_after_reset_;
    first_after_reset_ = nullptr;
    // Comes after clear, so the item is matched against the new numbering; after a refusal it is
    // matched against the old one.
    accept(first);
  }
  return agreed;
}

// Called with the lock held after each sink call counted in in_progress_. True means the reset
// went through and the caller must stop, as its counts belong to the old epoch.
bool sequenced_queue_t::end_delivery() {
  --in_progress_;
  if (!reset_pending_ || in_progress_ != 0) return false;
  logger_.debug("The last running delivery ended; asking for the pending reset.");
  const bool agreed = finish_reset();
  // The running chain ends with the old epoch: the workers take what the
  // reset made deliverable.
  if (agreed) take(false);
  return agreed;
}

void sequenced_queue_t::push(const sequenced_item_ref_t& item, bool allow_direct) {
  if (!item) return;
  sequenced_item_ref_t direct;
  std::uint32_t epoch;
  {
    std::lock_guard<mutex_t> guard(lock_);
    accept(item);
    direct = take(allow_direct);
    epoch = epoch_;
  }
  // Runs after the lock is released, with the epoch read together with the item, so a reset in
  // between is noticed.
  if (direct) deliver(direct, epoch);
}

void sequenced_queue_t::deliver(const sequenced_item_ref_t& first, std::uint32_t epoch) {
  sequenced_item_ref_t item = first;
  while (item) {
    const std::uint8_t generation = item->generation();
    const std::uint8_t size = item->generation_size();
    {
      std::lock_guard<mutex_t> guard(lock_);
      // Handed out before a reset the sink agreed to: part of what it
      // dropped.
      if (epoch != epoch_) return;
      if (reset_pending_) {
        // Kept for the sink's answer: released by the reset, or delivered
        // after a refusal.
        ready_.push_front(item);
        add_bytes(item);
        sink_->backlog_changed();
        return;
      }
      ++in_progress_;
    }
    sink_->deliver(this, item);

    std::unique_lock<mutex_t> lock(lock_);
    if (end_delivery()) return;
    bool finished;
    // Counts completed deliveries, in whatever order they end. Size 3 leaves 2, then 1, and the
    // third finds 1 and finishes. Size 0 stores -1 again each time, so the generation never
    // finishes.
    if (deliver_left_ < 0) {
      deliver_left_ = static_cast<std::int32_t>(size) - 1;
      finished = size == 1;
    } else {
      finished = deliver_left_ == 1;
      --deliver_left_;
    }
    if (finished) {
      if (reset_pending_) return;
      // The notice counts as a running delivery, which holds off a reset. delivery_generation_
      // moves on after it returns, so no item of the next generation is handed out before the sink
      // has heard.
      ++in_progress_;
      lock.unlock();
      sink_->generation_done(this, generation);
      lock.lock();
      if (end_delivery()) return;
      ++delivery_generation_;
      deliver_left_ = -1;
    }
    // This thread carries on with the next deliverable item and gives the others to the workers.
    item = take(true);
    epoch = epoch_;
  }
}

void sequenced_queue_t::reset(std::uint8_t generation) {
  std::lock_guard<mutex_t> guard(lock_);
  reset_generation_ = generation;
  first_after_reset_ = nullptr;
  if (reset_pending_) return;
  reset_pending_ = true;
  // Also the case when the sink calls reset from inside deliver: the reset is carried out when the
  // last running delivery ends, without blocking here.
  if (in_progress_ != 0) {
    logger_.debug("Reset to generation %u waits for %d running deliveries.", generation,
                  in_progress_);
    return;
  }
  logger_.debug("Reset to generation %u.", generation);
  finish_reset();
}

void sequenced_queue_t::reset_to(const sequenced_item_ref_t& item, bool allow_direct) {
  if (!item) return;
  sequenced_item_ref_t direct;
  std::uint32_t epoch;
  {
    std::lock_guard<mutex_t> guard(lock_);
    reset_generation_ = item->generation();
    first_after_reset_ = item;
    if (!reset_pending_) {
      reset_pending_ = true;
      if (in_progress_ == 0) {
        logger_.debug("Reset to generation %u and its first item.", item->generation());
        finish_reset();
      }
    }
    // Yields nothing while the reset is still pending; end_delivery then passes the item on to the
    // workers if the sink agrees.
    direct = take(allow_direct);
    epoch = epoch_;
  }
  if (direct) deliver(direct, epoch);
}

}  // namespace base
