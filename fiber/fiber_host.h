#pragma once
// What a fiber asks of the scheduler that runs it (fiber/scheduler.h):
// whether the caller is on the scheduler's thread, a posting from another
// thread, the joins, and the note that mail reached a fiber. The fiber
// knows its scheduler only through this; the thread test and the note are
// plain inline calls, as they are on the way of every message.

#include <atomic>
#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/threading/thread_id.h"
#include "fiber/msg.h"

namespace fiber {

class fiber_t;
class scheduler_t;

class fiber_host_t {
 public:
  fiber_host_t(const fiber_host_t&) = delete;
  fiber_host_t& operator=(const fiber_host_t&) = delete;

  scheduler_t* scheduler() const { return scheduler_; }

  // Any thread: whether it is the one the scheduler runs on.
  bool on_scheduler_thread() const { return base::current_thread_id() == thread_id_.load(); }
  // Any thread: the posting is carried out on the scheduler thread.
  virtual void post_from_thread(const base::auto_acquire_t<fiber_t>& fiber,
                                const msg_ref_t& msg) = 0;
  // Called in a fiber: asks `target` to end and parks the caller until it has.
  virtual void join_fiber(fiber_t* target) = 0;
  // Called in a fiber: joins every child of `parent`, one after another.
  virtual void join_children(fiber_t* parent) = 0;

  // Scheduler thread: mail reached a fiber last looked at in pass
  // `visited_pass`. A fiber the current pass over the run list has gone by
  // already needs one more pass; the running one is looked at again as it
  // switches out.
  void note_mail(std::uint64_t visited_pass, bool running) {
    if (visited_pass == pass_ && !running) mail_behind_ = true;
  }

 protected:
  explicit fiber_host_t(scheduler_t* scheduler) : scheduler_(scheduler) {}
  ~fiber_host_t() = default;

  // The thread that runs the scheduler (0 before it runs).
  std::atomic<std::uint64_t> thread_id_{0};
  // Numbers the passes over the run list; fibers are stamped as a pass
  // looks at them (0: none yet).
  std::uint64_t pass_ = 1;
  // Mail reached a fiber behind the current pass.
  bool mail_behind_ = false;

 private:
  scheduler_t* scheduler_;
};

}  // namespace fiber
