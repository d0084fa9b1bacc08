#pragma once
// The base of the named services that the service process attaches to its
// network connection. Each runs as an actor: a child fiber, named after the
// service, that opens an RPC runtime, calls the started hook, hands every
// message to the message handler until a quit (or an exception, logged)
// ends it, and then calls the stopped hook.

#include <cstdint>
#include <functional>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace app {

class stand_in_network_service_t {
 public:
  // With `quit_on_receive` set the actor ends on its next quit message even
  // while a handler waits inside a receive of its own.
  stand_in_network_service_t(int32_t id, const base::string_t& name, int32_t quit_on_receive);
  // The actor uses the object: stop it first.
  virtual ~stand_in_network_service_t();
  stand_in_network_service_t(const stand_in_network_service_t&) = delete;
  stand_in_network_service_t& operator=(const stand_in_network_service_t&) = delete;

  // In a fiber of the scheduler: calls the starting hook and spawns the
  // actor. Does nothing for id 0 or when the actor was spawned already.
  void start();
  // In a fiber: calls the stopping hook and waits until the actor has ended.
  void stop();

  int32_t id() const { return id_; }
  const base::string_t& name() const { return name_; }
  // Empty before start.
  const fiber::fiber_ref_t& actor() const { return actor_; }

  // A fiber already listening is not added twice.
  void add_listener(const fiber::fiber_ref_t& listener);
  void remove_listener(const fiber::fiber_ref_t& listener);
  // Posts a message of its own to every listener (a message sits in one
  // mailbox at a time).
  void broadcast(const std::function<fiber::msg_ref_t()>& make);

 protected:
  virtual void on_starting() {}
  // On the actor, with its runtime open.
  virtual void on_started() {}
  virtual void on_stopping() {}
  // On the actor, after its loop ended.
  virtual void on_stopped() {}
  // On the actor; whether the message was handled. Every service has its own.
  virtual bool handle_message(const fiber::msg_ref_t& msg);

  base::logger_t& service_logger() { return logger_; }

 private:
  void run();

  base::logger_t logger_;
  int32_t id_;
  base::string_t name_;
  int32_t quit_on_receive_;
  fiber::fiber_ref_t actor_;
  base::data::list_t<fiber::fiber_ref_t> listeners_;
};

}  // namespace app
