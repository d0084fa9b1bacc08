/*
 * Shares the numbered bands of a pass between the calling thread and sleeping helper threads. run
 * publishes the band function and fresh counters under the mutex, then caller and helpers draw
 * band numbers through take_bands. Whichever thread finishes the last band wakes the caller.
 */
#include "imaging/change/band_workers.h"

#include <algorithm>

namespace imaging {

std::uint32_t band_helpers_for(std::optional<std::uint32_t> allowed, std::uint32_t cap) {
  // Zero must stop here too, since 0 - 1 would wrap to a huge count; 4 processors with a cap of 6
  // give 3 helpers.
  if (!allowed || *allowed <= 1) return 0;
  return std::min(cap, *allowed - 1);
}

band_workers_t::band_workers_t(std::uint32_t helpers) {
  for (std::uint32_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { serve(); });
}

band_workers_t::~band_workers_t() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void band_workers_t::take_bands(const std::function<void(std::uint32_t)>& band, std::uint32_t count,
                                std::uint64_t pass) {
  std::unique_lock lock(mutex_);
  // A pass cannot end while one of its bands runs, so a band taken under
  // the lock belongs to `pass` to the end.
  while (pass_ == pass && next_ < count) {
    const std::uint32_t mine = next_++;
    lock.unlock();
    band(mine);
    lock.lock();
    if (++finished_ == count) done_.notify_all();
  }
}

void band_workers_t::run(std::uint32_t count, const std::function<void(std::uint32_t)>& band) {
  if (count == 0) return;
  if (threads_.empty() || count == 1) {
    for (std::uint32_t i = 0; i < count; ++i) band(i);
    return;
  }
  std::uint64_t pass = 0;
  {
    std::lock_guard lock(mutex_);
    band_ = &band;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    // A helper still holding an older pass number fails the check in take_bands and draws nothing
    // from this pass.
    pass = ++pass_;
  }
  wake_.notify_all();
  take_bands(band, count, pass);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished_ == count_; });
  band_ = nullptr;
}

void band_workers_t::serve() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A helper that wakes only after the pass has ended finds band_ null and sleeps on.
    wake_.wait(lock, [&] { return stopping_ || (pass_ != seen && band_ != nullptr); });
    if (stopping_) return;
    seen = pass_;
    const std::function<void(std::uint32_t)>* band = band_;
    const std::uint32_t count = count_;
    lock.unlock();
    take_bands(*band, count, seen);
    lock.lock();
  }
}

}  // namespace imaging
