#pragma once
// Runs a callable on a worker of the event dispatcher each time a waitable
// is signalled, from start until stop. A one-shot handler runs once and must
// be stopped and started again to be armed again. It waits on every worker,
// like the others, since a signal goes to whichever worker is idle at that
// moment; the first worker to claim it runs it.

#include <cstdint>

#include "base/dispatch/dispatch_component.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/sync/atomic.h"
#include "base/sync/waitable.h"

namespace base {

class wait_handler_t : public dispatch_component_t {
 public:
  // The worker passes a pointer to the value 1.
  using callable_t = compact_method_t<void(std::int32_t*)>;

  // The waitable is not owned and must outlive the registration. A handler
  // on the final worker only runs there, on a waitable of its own.
  wait_handler_t(event_dispatcher_t* dispatcher, waitable_t* waitable, const callable_t& handler,
                 bool one_shot = false, bool final_worker = false);
  ~wait_handler_t() override;

  waitable_t* waitable() const { return waitable_; }
  bool one_shot() const { return one_shot_; }
  bool final_worker() const { return final_worker_; }
  // The workers' entry.
  void call(std::int32_t* value) const { handler_.invoke_if_valid(value); }
  // One-shot handlers: true for the first caller after start.
  bool claim() { return claimed_.compare_exchange(0u, 1u) == 0u; }

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  logger_t logger_;
  waitable_t* waitable_;
  callable_t handler_;
  bool one_shot_;
  bool final_worker_;
  atomic_t<unsigned int> claimed_;
};

}  // namespace base
