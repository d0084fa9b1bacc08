#include "imaging/remote/slice_decode_pool.h"

#include <algorithm>
#include <utility>

namespace imaging {

slice_decode_pool_t::slice_decode_pool_t(std::uint32_t threads) {
  threads_.reserve(threads);
  for (std::uint32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

slice_decode_pool_t::~slice_decode_pool_t() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void slice_decode_pool_t::run(job_t job) {
  if (threads_.empty()) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(std::move(job));
    ++outstanding_;
  }
  wake_.notify_one();
}

void slice_decode_pool_t::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return outstanding_ == 0; });
}

// The jobs left at the end still run: their callers wait for them.
void slice_decode_pool_t::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    job_t job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    if (--outstanding_ == 0) idle_.notify_all();
  }
}

std::uint32_t slice_decode_threads(std::uint32_t processors) {
  return processors <= 1 ? 0 : std::min<std::uint32_t>(processors, 8);
}

}  // namespace imaging
