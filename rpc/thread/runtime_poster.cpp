#include "rpc/thread/runtime_poster.h"

#include "base/logging/logger.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace quiver {

runtime_poster_t::runtime_poster_t(i_object_factory_t* factory, const dispatcher_ref_t& host)
    : thread_id_(base::current_thread_id32()), fiber_id_(fiber::current_id()) {
  if (!factory) {
    base::logger_t("runtime_poster").error("a poster needs an object factory");
    throw except_t(rc::e_invalidarg);
  }
  event_ = query<i_event_t>(factory->create_object(i_event_t::interface_id));
  if (!event_) throw except_t(rc::resource_error);
  attach(host);
}

runtime_poster_t::~runtime_poster_t() = default;

i_unknown_t* runtime_poster_t::query_interface(const guid_t& id) {
  const guid_t& asked = id == base_interface_id ? i_runtime_poster_t::interface_id : id;
  return answer_of<i_runtime_poster_t, i_waitable_t, i_event_handler_t>(this, asked);
}

void runtime_poster_t::attach(const dispatcher_ref_t& host) {
  if (!host) return;
  host->add_event(event_.get());
  host->subscribe(event_.get(), this);
}

void runtime_poster_t::detach(dispatcher_ref_t& host) {
  dispatcher_ref_t held = std::move(host);
  if (!held) return;
  held->unsubscribe(event_.get(), this);
  held->remove_event(event_.get());
}

bool runtime_poster_t::is_owner() {
  return base::current_thread_id32() == thread_id_ && fiber::current_id() == fiber_id_;
}

void runtime_poster_t::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  tasks_.push_back(std::move(task));
  if (!busy_) event_->signal();
}

void runtime_poster_t::on_event(i_waitable_t*) {
  std::function<void()> task;
  {
    std::lock_guard guard(lock_);
    if (tasks_.empty()) return;
    event_->reset();
    task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
  }
  struct done_t {
    runtime_poster_t& poster;
    ~done_t() {
      std::lock_guard guard(poster.lock_);
      poster.busy_ = false;
      if (!poster.tasks_.empty()) poster.event_->signal();
    }
  } done{*this};
  task();
}

runtime_poster_ref_t create_runtime_poster() {
  const runtime_ref_t runtime = get_runtime();
  if (!runtime) throw except_t(rc::e_invalidarg);
  return runtime_poster_ref_t(
      new runtime_poster_t(runtime->get_object_factory().get(), runtime->get_host()));
}

}  // namespace quiver
