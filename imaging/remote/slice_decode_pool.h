#pragma once

// The threads that decode the slices of one frame at once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

// Jobs run on the pool's threads in any order; the caller waits for all of
// them before it ends the frame. Without threads a job runs in the caller.
class slice_decode_pool_t {
 public:
  using job_t = std::function<void()>;

  explicit slice_decode_pool_t(std::uint32_t threads);
  ~slice_decode_pool_t();
  slice_decode_pool_t(const slice_decode_pool_t&) = delete;
  slice_decode_pool_t& operator=(const slice_decode_pool_t&) = delete;

  std::uint32_t threads() const { return static_cast<std::uint32_t>(threads_.size()); }
  void run(job_t job);
  // Until every job handed in has ended. Any thread.
  void wait_idle();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<job_t> jobs_;
  std::uint32_t outstanding_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// As many threads as the peer codes slices at once (at most 8), none on a
// single processor, where the stream's own thread decodes.
std::uint32_t slice_decode_threads(std::uint32_t processors);

}  // namespace imaging
