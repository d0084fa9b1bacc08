#pragma once
// The main thread seen through the posting interface: calls run on the
// process's main queue. The application objects post to the user interface
// through it. (Not app/objects' executor of the same role, which is no
// posting interface: the two once shared a name.)

#include <cstdint>

#include "base/containers/list.h"
#include "base/memory/acquirable.h"
#include "base/sync/mutex.h"
#include "base/threading/msg_loop_interface.h"
#include "platform/main_queue.h"

namespace app {

class main_queue_loop_t : public base::i_msg_loop_t {
 public:
  explicit main_queue_loop_t(platform::main_queue_t& queue = platform::main_queue());
  // Calls still queued are dropped; drains already handed to the queue find
  // nothing left.
  ~main_queue_loop_t() override;

  void post(const base::ret_method_t<void>& call, const void* owner_tag) override;
  // On the queue's thread the call runs at once; elsewhere it runs there
  // after the calls posted before it, and send returns once it ran.
  void send(const base::ret_method_t<void>& call) override;
  // Drops queued calls tagged with `owner_tag` or bound to it, and empties a
  // pending synchronous call bound to it (its sender still returns).
  void cancel(const void* owner_tag) override;

  std::uint32_t queued_count();

 private:
  struct entry_t {
    base::ret_method_t<void> call;
    const void* owner_tag;
  };
  // Shared with the drains on the queue, which may outlive the executor.
  struct core_t : base::acquirable_t {
    base::mutex_t lock;
    base::data::list_t<entry_t> calls;
    base::ret_method_t<void> sync_call;
    bool closed = false;
    void drain();
    void run_sync_call();
  };

  platform::main_queue_t& queue_;
  base::auto_acquire_t<core_t> core_;
  base::mutex_t send_lock_;
};

}  // namespace app
