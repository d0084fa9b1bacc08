#pragma once
// A few threads of a change detector's own that share one pass over a
// frame: `run` hands out bands 0..count-1 to them and to the caller, and
// returns when every band is done. One pass at a time (the detector's
// thread); the threads sleep between passes and end with the object.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace imaging {

// Helper threads for a pass: one fewer than the processors the process may
// run on (so the caller has one), at most `cap`; none when the count is
// unknown or 1.
std::uint32_t band_helpers_for(std::optional<std::uint32_t> allowed, std::uint32_t cap);

class band_workers_t {
 public:
  // `helpers` threads besides the caller; 0 runs every band on the caller.
  explicit band_workers_t(std::uint32_t helpers);
  ~band_workers_t();
  band_workers_t(const band_workers_t&) = delete;
  band_workers_t& operator=(const band_workers_t&) = delete;

  std::uint32_t threads() const { return static_cast<std::uint32_t>(threads_.size()) + 1; }
  void run(std::uint32_t count, const std::function<void(std::uint32_t)>& band);

 private:
  void serve();
  // Takes and runs bands until none is left; under no lock.
  void take_bands(const std::function<void(std::uint32_t)>& band, std::uint32_t count,
                  std::uint64_t pass);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::uint32_t)>* band_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t finished_ = 0;
  std::uint64_t pass_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace imaging
