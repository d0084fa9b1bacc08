#pragma once
// A queue of callables run one at a time on the thread that owns a runtime,
// whenever its wake-up event fires in the runtime's host.

#include <deque>
#include <functional>
#include <mutex>

#include "rpc/core/dispatcher.h"
#include "rpc/kit/class_registry.h"

namespace quiver {

class i_runtime_poster_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x9f04d2d6d183f9e5ull, 0xc3eeb3ae862f31b8ull};
  virtual void attach(const dispatcher_ref_t& host) = 0;
  virtual void detach(dispatcher_ref_t& host) = 0;
  virtual bool is_owner() = 0;
  // From any thread.
  virtual void post(std::function<void()> task) = 0;
};
using runtime_poster_ref_t = base::auto_acquire_t<i_runtime_poster_t>;

class runtime_poster_t final
    : public counted_object_t<i_runtime_poster_t, i_waitable_t, i_event_handler_t> {
 public:
  // e_invalidarg without an object factory.
  runtime_poster_t(i_object_factory_t* factory, const dispatcher_ref_t& host);
  ~runtime_poster_t() override;

  i_unknown_t* query_interface(const guid_t& id) override;

  void attach(const dispatcher_ref_t& host) override;
  void detach(dispatcher_ref_t& host) override;
  bool is_owner() override;
  void post(std::function<void()> task) override;
  std::int32_t fd() override { return event_->fd(); }
  void reset() override { event_->reset(); }
  bool is_open() override { return event_->is_open(); }
  // Runs one task; signals again while more wait.
  void on_event(i_waitable_t* event) override;

  std::size_t pending() {
    std::lock_guard guard(lock_);
    return tasks_.size();
  }

 private:
  std::uint32_t thread_id_;
  std::uint32_t fiber_id_;
  bool busy_ = false;
  event_ref_t event_;
  std::recursive_mutex lock_;
  std::deque<std::function<void()>> tasks_;
};

// For the calling thread's or fiber's runtime.
runtime_poster_ref_t create_runtime_poster();

}  // namespace quiver
