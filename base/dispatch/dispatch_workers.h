#pragma once
// The event dispatcher's worker threads: the numbered workers
// "wrk0".."wrk<N-1>" and the final worker "wrk<N>", and which of them wait
// for a wait handler's waitable.

#include <cstdint>

#include "base/containers/array.h"

namespace base {

class event_dispatcher_t;
class event_worker_t;
class wait_handler_t;

class dispatch_workers_t {
 public:
  explicit dispatch_workers_t(std::uint32_t count) : count_(count) {}
  ~dispatch_workers_t() { stop(); }
  dispatch_workers_t(const dispatch_workers_t&) = delete;
  dispatch_workers_t& operator=(const dispatch_workers_t&) = delete;

  // Starts the numbered workers in order, then the final worker (replacing
  // an earlier one).
  void start(event_dispatcher_t* dispatcher);
  // Ends the final worker, then the numbered ones.
  void stop();

  // True on a worker's thread, with its index (the final worker's is N).
  bool on_worker(std::uint32_t& index) const;

  // A final-worker handler goes to the final worker alone; any other to
  // every numbered worker, its waitable given one descriptor per worker.
  void add(wait_handler_t* handler);
  void remove(wait_handler_t* handler);

 private:
  std::uint32_t count_;
  data::array_t<event_worker_t*> workers_;
  event_worker_t* final_worker_ = nullptr;
};

}  // namespace base
