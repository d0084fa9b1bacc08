#pragma once
// Work for the main thread of a process without fibers: any thread posts a
// task (`post`), or posts and waits until it ran (`post_and_wait`), and may
// withdraw queued tasks by owner tag or by the object a task is bound to
// (`cancel`). Tasks run on the thread of a platform::main_queue_t (the
// process's main queue unless a test brings its own), oldest first.
//
// Every waiting post carries its own task, so two threads waiting at once
// each get theirs run. The runners handed to the queue hold the executor's
// state by shared reference: once the executor is gone they find it marked
// dead and run nothing. A task that throws is logged and dropped.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/functional/ret_method.h"
#include "base/logging/logger.h"

namespace platform {
class main_queue_t;
}  // namespace platform

namespace app {

class main_queue_dispatcher_t;

using main_task_t = base::ret_method_t<void>;

class main_queue_executor_t {
 public:
  main_queue_executor_t(main_queue_dispatcher_t* owner, platform::main_queue_t& queue);
  // Destroys every queued task without running it; waits for a task that is
  // running on the main thread at that moment.
  virtual ~main_queue_executor_t();
  main_queue_executor_t(const main_queue_executor_t&) = delete;
  main_queue_executor_t& operator=(const main_queue_executor_t&) = delete;

  // Any thread: queues `task`; `tag` (may be null) names its owner for cancel.
  virtual void post(const main_task_t& task, const void* tag);
  // Any thread: runs `task` on the main thread and returns once it ran, was
  // withdrawn or the executor went away. On the main thread it runs at once.
  virtual void post_and_wait(const main_task_t& task);
  // Any thread: withdraws the queued tasks whose tag is `tag` or whose task
  // is bound to `tag`, and the waiting posts bound to it. A task running now
  // ends first; none starts until cancel returns. A null tag withdraws nothing.
  virtual void cancel(const void* tag);

  // Queued tasks not yet run (tests and traces).
  std::size_t queued_count() const;

 private:
  struct entry_t {
    main_task_t task;
    const void* tag = nullptr;
  };
  // One waiting post: its own task and its own completion.
  struct sync_slot_t {
    main_task_t task;
    bool has_task = true;
  };
  struct state_t {
    base::logger_t logger{"main_queue"};
    // Held while a task runs and while cancel or the destructor works;
    // always taken before list_mutex.
    std::recursive_mutex run_mutex;
    mutable std::recursive_mutex list_mutex;
    std::deque<entry_t> tasks;
    std::deque<std::shared_ptr<sync_slot_t>> waiting;
    bool dead = false;
  };

  static void run_one(const std::shared_ptr<state_t>& state);
  static void run_waiting(const std::shared_ptr<state_t>& state,
                          const std::shared_ptr<sync_slot_t>& slot);
  static void invoke(state_t& state, const main_task_t& task);

  main_queue_dispatcher_t* owner_;
  platform::main_queue_t& queue_;
  std::shared_ptr<state_t> state_;
};

class main_queue_dispatcher_t {
 public:
  // On `queue`'s thread or any other; the queue must outlive the dispatcher.
  main_queue_dispatcher_t();
  explicit main_queue_dispatcher_t(platform::main_queue_t& queue);
  virtual ~main_queue_dispatcher_t();
  main_queue_dispatcher_t(const main_queue_dispatcher_t&) = delete;
  main_queue_dispatcher_t& operator=(const main_queue_dispatcher_t&) = delete;

  // True on the thread that runs the main queue.
  virtual bool is_main_thread() const;
  bool on_main_thread() const { return main_queue_dispatcher_t::is_main_thread(); }

  void post(const main_task_t& task) { executor_.post(task, nullptr); }
  void post_and_wait(const main_task_t& task) { executor_.post_and_wait(task); }
  void cancel(const void* tag) { executor_.cancel(tag); }
  main_queue_executor_t& executor() { return executor_; }

  // Main thread: runs the queue until quit (from any thread).
  void run_until_quit();
  void quit();

  platform::main_queue_t& queue() const { return queue_; }

 private:
  platform::main_queue_t& queue_;
  main_queue_executor_t executor_;
};

}  // namespace app
