#pragma once
// The worker side of a sequenced queue: items handed to it are delivered on
// the dispatcher's workers, each time its wake pipe is signalled. Drains on
// several workers may overlap. Each item travels with the queue's reset
// count of the moment it was handed over, so that the queue can tell items
// from before a reset.

#include <cstdint>

#include "base/containers/list.h"
#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/sequenced_item.h"
#include "base/functional/ret_method.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wake_pipe.h"

namespace base {

class item_worker_t : public dispatch_component_t {
 public:
  using deliver_t = compact_method_t<void(const sequenced_item_ref_t&, std::uint32_t)>;

  // The wake pipe is not owned.
  item_worker_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake, const deliver_t& deliver);
  ~item_worker_t() override;

  // Any thread; delivered once the worker is started.
  void push(const sequenced_item_ref_t& item, std::uint32_t epoch);
  std::uint32_t count();

 protected:
  void on_start() override;
  // No drain runs once the handler has stopped; what is left is released.
  void on_stop() override;

 private:
  struct entry_t {
    sequenced_item_ref_t item;
    std::uint32_t epoch;
  };
  void drain(std::int32_t* value);

  mutex_t lock_;
  data::list_t<entry_t> items_;
  wake_pipe_t* wake_;
  wait_handler_t handler_;
  deliver_t deliver_;
};

}  // namespace base
