#pragma once
// A named system thread that runs a callable body. start returns once the
// new thread has recorded its id and taken its name; the destructor joins,
// unless the run detached it.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "base/logging/logger.h"
#include "base/sync/atomic.h"
#include "base/sync/condition.h"
#include "base/sync/mutex.h"
#include "base/threading/thread_id.h"

namespace base {

class thread_t {
 public:
  // The body is copied; it may be a ret_method_t<void> (anything with
  // invoke()) or any callable taking no arguments.
  template <typename Body>
  requires(!std::is_same_v<std::decay_t<Body>, thread_t>) explicit thread_t(Body&& body)
      : thread_t(wrap(std::forward<Body>(body)), 0) {}
  virtual ~thread_t();
  thread_t(const thread_t&) = delete;
  thread_t& operator=(const thread_t&) = delete;

  // No effect while running; joins an ended run first. The name is read
  // only before start returns.
  void start(const char* name);
  // Waits for the last run to end, once. Fatal from the thread itself.
  void join();
  // From the run itself: it goes on without a join, so the object may be
  // destroyed on its own thread; the run's end then touches nothing of it.
  // Fatal from any other thread.
  void detach();
  bool is_running() const { return running_.load() != 0; }
  bool is_current() const;
  // The low 32 bits of the running thread's system id; 0 when none.
  std::uint32_t thread_id() const { return thread_id_.load(); }

 private:
  template <typename Body>
  static std::function<void()> wrap(Body&& body) {
    using body_t = std::decay_t<Body>;
    if constexpr (requires(body_t & b) { b.invoke(); }) {
      return [b = body_t(std::forward<Body>(body))]() mutable { b.invoke(); };
    } else {
      return std::function<void()>(std::forward<Body>(body));
    }
  }
  thread_t(std::function<void()> body, int);
  static void* entry(void* self);
  // After a join or a detach: no run is known any more.
  void forget_run();

  logger_t logger_;
  // Read by is_current and thread_id on any thread (a poster asking whether
  // it runs on the thread) while the owner starts or joins.
  std::atomic<pthread_t> handle_{};
  std::atomic<bool> has_handle_{false};
  std::atomic<std::uint32_t> thread_id_{0};
  atomic_t<unsigned int> running_;
  atomic_t<unsigned int> joined_{1u};
  mutex_t lock_;
  condition_t started_signal_;
  bool started_ = false;
  const char* name_ = nullptr;
  std::function<void()> body_;
  // A flag in the running thread's own frame; only that thread uses it.
  bool* run_detached_ = nullptr;
};

}  // namespace base
