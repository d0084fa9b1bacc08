#pragma once
// A call thread seen through the posting interface; the event dispatcher
// hands out its control thread this way.

#include "base/threading/call_thread.h"
#include "base/threading/msg_loop_interface.h"

namespace base {

class dispatcher_poster_t : public i_msg_loop_t {
 public:
  explicit dispatcher_poster_t(call_queue_thread_t* thread) : thread_(thread) {}
  ~dispatcher_poster_t() override {}

  void post(const ret_method_t<void>& call, const void* owner_tag) override {
    thread_->post(call, owner_tag);
  }
  void send(const ret_method_t<void>& call) override { thread_->send(call); }
  void cancel(const void* owner_tag) override { thread_->cancel(owner_tag); }

 private:
  call_queue_thread_t* thread_;
};

}  // namespace base
