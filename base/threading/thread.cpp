#include "base/threading/thread.h"

#include "platform/thread_name.h"

namespace base {

thread_t::thread_t(std::function<void()> body, int) : logger_("thread"), body_(std::move(body)) {}

thread_t::~thread_t() { join(); }

void thread_t::start(const char* name) {
  if (running_.load() == 1) return;
  if (joined_.load() == 0) join();
  // Held until the new thread reports: it takes the lock before its body
  // runs, so the body sees the handle and everything set here.
  lock_.lock();
  // Cleared here, not when a run is forgotten: a run that detaches at once
  // must not clear it while this call still waits for it.
  started_ = false;
  name_ = name;
  running_.exchange(1);
  pthread_t handle{};
  int rc = pthread_create(&handle, nullptr, &thread_t::entry, this);
  if (rc != 0) logger_.explode("Could not create thread %s (%d).", name ? name : "", rc);
  handle_.store(handle);
  has_handle_.store(true);
  joined_.exchange(0);
  while (!started_) started_signal_.wait(lock_);
  lock_.unlock();
}

void* thread_t::entry(void* self) {
  thread_t* thread = static_cast<thread_t*>(self);
  thread->thread_id_.store(current_thread_id32());
  if (thread->name_ != nullptr) set_thread_name(thread->name_);
  bool detached = false;
  thread->run_detached_ = &detached;
  // A copy: a run that detaches may outlive the object and its body.
  const std::function<void()> body = thread->body_;
  thread->lock_.lock();
  thread->started_ = true;
  thread->started_signal_.signal();
  thread->lock_.unlock();
  if (body) body();
  if (detached) return nullptr;
  thread->run_detached_ = nullptr;
  thread->running_.exchange(0);
  return nullptr;
}

void thread_t::join() {
  if (joined_.load() == 1) return;
  if (is_current()) logger_.explode("A thread cannot join itself.");
  int rc = pthread_join(handle_.load(), nullptr);
  if (rc != 0) logger_.explode("Joining a thread failed (%d).", rc);
  forget_run();
}

void thread_t::detach() {
  if (!is_current()) logger_.explode("Only a thread's own run can detach it.");
  *run_detached_ = true;
  run_detached_ = nullptr;
  const int rc = pthread_detach(handle_.load());
  if (rc != 0) logger_.explode("Detaching a thread failed (%d).", rc);
  running_.exchange(0);
  forget_run();
}

void thread_t::forget_run() {
  joined_.exchange(1);
  has_handle_.store(false);
  handle_.store(pthread_t{});
  thread_id_.store(0);
  name_ = nullptr;
}

bool thread_t::is_current() const {
  return has_handle_.load() && pthread_equal(handle_.load(), pthread_self()) != 0;
}

}  // namespace base
