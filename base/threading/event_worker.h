#pragma once
// One worker thread "wrk%i" of the event dispatcher: it waits on the
// waitables registered with it and runs their handlers. Its registrations
// are touched by its own thread only; changes arrive as synchronous calls
// and take effect between two waits.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/sync/wait_set.h"
#include "base/threading/call_thread.h"

namespace base {

class event_dispatcher_t;
class wait_handler_t;
class waitable_t;
class worker_state_table_t;

class event_worker_t {
 public:
  // Starts the thread. A non-zero QoS code sets the thread's class.
  event_worker_t(std::uint32_t index, int qos_code, event_dispatcher_t* dispatcher);
  // Quits and joins the thread; the handlers are not told.
  ~event_worker_t();
  event_worker_t(const event_worker_t&) = delete;
  event_worker_t& operator=(const event_worker_t&) = delete;

  std::uint32_t index() const { return index_; }
  bool is_current() const { return thread_.is_current(); }

  // Synchronous: when they return the worker has recorded the change, and
  // after a remove it neither runs the handler nor will again.
  void add(wait_handler_t* handler);
  void remove(wait_handler_t* handler);

  // The worker whose thread is dispatching now; null elsewhere.
  static event_worker_t* current();

  // Handler code that blocks on another thread marks itself, so that
  // signals prefer other workers meanwhile. Gives the worker marked (null
  // off the workers).
  static event_worker_t* mark_long_operation();
  static void end_long_operation(event_worker_t* worker);

  // The scope of a long operation.
  class long_operation_t {
   public:
    long_operation_t() : worker_(mark_long_operation()) {}
    ~long_operation_t() { end_long_operation(worker_); }
    long_operation_t(const long_operation_t&) = delete;
    long_operation_t& operator=(const long_operation_t&) = delete;

   private:
    event_worker_t* worker_;
  };

 private:
  enum request_kind_t : std::uint32_t { request_add = 0, request_remove = 1 };
  struct registration_t {
    waitable_t* waitable;
    data::list_t<wait_handler_t*> handlers;
  };
  struct request_t {
    std::uint32_t kind;
    waitable_t* waitable;
    wait_handler_t* handler;
  };

  void loop();
  // One pass: apply changes, wait, dispatch. False when the thread must end.
  bool iterate();
  void apply_requests();
  void dispatch(waitable_t* waitable);
  bool removal_pending(const wait_handler_t* handler) const;
  void request(std::uint32_t kind, wait_handler_t* handler);

  std::uint32_t index_;
  int qos_code_;
  logger_t logger_;
  data::list_t<registration_t> registrations_;
  data::list_t<request_t> requests_;
  wait_set_t wait_set_;
  worker_state_table_t* table_;
  call_thread_t thread_;
};

}  // namespace base
