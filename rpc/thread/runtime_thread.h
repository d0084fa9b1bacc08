#pragma once
// A thread with a runtime of its own that serves one target object.

#include <atomic>
#include <memory>

#include "base/threading/thread.h"
#include "rpc/core/object_ref.h"
#include "rpc/thread/runtime_poster.h"

namespace quiver {

// What a runtime thread runs: set-up, then usually the runtime's run until quit.
class i_runtime_thread_target_t : public i_unknown_t {
 public:
  // `callback` is this thread's proxy of the creator's callback object, or empty.
  virtual void run(const unknown_ref_t& callback) = 0;
};
using runtime_thread_target_ref_t = base::auto_acquire_t<i_runtime_thread_target_t>;

class i_runtime_thread_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x89ea50073ac78e9dull, 0x1cf8d6dc1074da3bull};
  virtual void start() = 0;
  virtual void join() = 0;
  // From any thread; honoured also before the thread has its poster.
  virtual void stop() = 0;
};

class runtime_thread_t final : public object_t<i_runtime_thread_t> {
 public:
  runtime_thread_t(runtime_thread_target_ref_t target, std::uint32_t flags, i_unknown_t* callback);
  ~runtime_thread_t() override;

  void start() override;
  void join() override;
  void stop() override;

  const object_ref_t& callback_ref() const { return callback_; }

 private:
  void body();
  runtime_poster_ref_t poster();

  std::unique_ptr<base::thread_t> thread_;
  runtime_thread_target_ref_t target_;
  object_ref_t callback_;
  std::uint32_t flags_;
  std::mutex lock_;
  runtime_poster_ref_t poster_;
  bool stop_requested_ = false;
  bool handed_over_ = false;
};

base::auto_acquire_t<runtime_thread_t> create_runtime_thread(runtime_thread_target_ref_t target,
                                                             std::uint32_t flags,
                                                             i_unknown_t* callback);

}  // namespace quiver
