#pragma once
// One stage of the encoder: a first-in first-out list of frame jobs, each
// split into parts that any worker woken by the signal may take. A job's
// completion runs once, on the worker that finished its last part, and
// then the next job's parts are offered. Callables run outside the lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace imaging {

template <class job_t>
class encoder_stage_t {
 public:
  using work_fn_t = std::function<void(const job_t& job, std::uint32_t part)>;
  using done_fn_t = std::function<void(const job_t& job)>;
  using signal_fn_t = std::function<void()>;

  // `signal` wakes the workers (the application's worker wake pipe).
  encoder_stage_t(work_fn_t work, done_fn_t done, signal_fn_t signal)
      : work_(std::move(work)), done_(std::move(done)), signal_(std::move(signal)) {}

  void enqueue(const job_t& job, std::uint32_t parts) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({job, parts, 0, 0, false});
    }
    signal_();
  }

  // The wait handler's loop: takes parts until the first job has none left.
  void run() {
    std::unique_lock lock(mutex_);
    while (!jobs_.empty()) {
      entry_t& entry = jobs_.front();
      if (entry.parts != 0) {
        if (entry.started >= entry.parts) break;
        const std::uint32_t part = entry.started++;
        const bool more = entry.started < entry.parts;
        const job_t job = entry.job;
        lock.unlock();
        // This worker counts as busy now, so the signal wakes another one
        // for the next part: the signals of an enqueue all reach the first
        // idle worker, where they coalesce, and without this its parts
        // would run one after another on that one worker.
        if (more) signal_();
        work_(job, part);
        lock.lock();
        entry_t& same = jobs_.front();  // not removed while parts are outstanding
        if (++same.done != same.parts) continue;
      } else if (entry.completing) {
        break;  // a job without parts is being completed by another worker
      }
      jobs_.front().completing = true;
      const job_t finished = jobs_.front().job;
      lock.unlock();
      done_(finished);
      lock.lock();
      jobs_.pop_front();
      if (jobs_.empty()) break;
      signal_();
    }
  }

  std::size_t pending_jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  struct entry_t {
    job_t job;
    std::uint32_t parts;
    std::uint32_t started;
    std::uint32_t done;
    bool completing;
  };

  work_fn_t work_;
  done_fn_t done_;
  signal_fn_t signal_;
  mutable std::mutex mutex_;
  std::deque<entry_t> jobs_;
};

}  // namespace imaging
