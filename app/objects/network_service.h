#pragma once
// The base of the service process's actor components (network-pushed
// configuration, disk cache, device identity, invitations, notifications,
// screen recording): a named child fiber that opens its RPC runtime, calls
// on_started, hands each message its runtime host gives back to
// handle_message until the host is told to stop, then calls on_stopped; and
// a list of listener fibers that broadcast posts to.
//
// Everything but fiber() runs on the scheduler thread; fiber() may be
// called from anywhere, so the reference is guarded. A handle_message that
// throws ends the loop with one log line and on_stopped, never the process.

#include <cstdint>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/spinlock.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace app {

class network_service_t {
 public:
  // The creation flags of the actor's runtime.
  static constexpr std::uint32_t runtime_flags = 1;

  network_service_t(bool start_enabled, const base::string_t& name, bool quittable);
  // The actor uses the object: stop it before it goes.
  virtual ~network_service_t();
  network_service_t(const network_service_t&) = delete;
  network_service_t& operator=(const network_service_t&) = delete;

  // In a fiber: on_starting, then the actor as a child of the calling fiber.
  // Nothing when start is disabled.
  void start();
  // In a fiber: when an actor exists, on_stopping, then asks it to end and
  // waits until it has.
  void stop();

  // A new reference to the actor (empty before start).
  fiber::fiber_ref_t fiber() const;
  const base::string_t& name() const { return name_; }

  // A fiber is listed once, however often it is added.
  void add_listener(const fiber::fiber_ref_t& listener);
  void remove_listener(const fiber::fiber_ref_t& listener);
  std::size_t listener_count() const { return listeners_.size(); }
  // Posts `msg` to every listener, oldest first.
  void broadcast(const fiber::msg_ref_t& msg);

  // Before start: the actor's inter-process calls travel through objects
  // among `uid`'s (root only; see quiver::runtime_scope_t).
  void set_ipc_home(std::uint32_t uid) { ipc_home_ = uid; }

  // Before start: the actor is a root fiber, not the caller's child, so it
  // outlives the fiber that started it; stop() joins it all the same.
  void set_root(bool root) { root_ = root; }

  // A pointer elsewhere that names this object; the destructor clears it.
  void set_owner_cell(network_service_t** cell) { owner_cell_ = cell; }

 protected:
  // On the caller's fiber, before the actor exists.
  virtual void on_starting() {}
  // First thing on the actor, its runtime open.
  virtual void on_started() {}
  // On the caller's fiber, before stop waits.
  virtual void on_stopping() {}
  // Last thing on the actor, once.
  virtual void on_stopped() {}
  virtual void handle_message(const fiber::msg_ref_t& msg) = 0;

 private:
  void run();

  base::logger_t logger_;
  network_service_t** owner_cell_ = nullptr;
  mutable base::spinlock_t fiber_lock_;
  fiber::fiber_ref_t fiber_;
  std::vector<fiber::fiber_ref_t> listeners_;
  bool start_enabled_;
  std::int64_t ipc_home_ = -1;
  base::string_t name_;
  bool quittable_;
  bool root_ = false;
};

}  // namespace app
