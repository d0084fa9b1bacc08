#include "app/objects/network_service.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "fiber/quit_exception.h"
#include "fiber/scheduler.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/runtime.h"

namespace app {

network_service_t::network_service_t(bool start_enabled, const base::string_t& name, bool quittable)
    : logger_("network_service"),
      start_enabled_(start_enabled),
      name_(name),
      quittable_(quittable) {}

network_service_t::~network_service_t() {
  listeners_.clear();
  {
    std::lock_guard<base::spinlock_t> guard(fiber_lock_);
    fiber_.reset();
  }
  if (owner_cell_ != nullptr) *owner_cell_ = nullptr;
}

void network_service_t::start() {
  if (!start_enabled_) return;
  on_starting();
  const base::ret_method_t<void> entry(this, &network_service_t::run);
  fiber::fiber_ref_t spawned = root_ ? fiber::spawn(fiber::current_scheduler(), entry, name_)
                                     : fiber::spawn_child(fiber::current_scheduler(), entry, name_);
  std::lock_guard<base::spinlock_t> guard(fiber_lock_);
  fiber_ = spawned;
}

void network_service_t::stop() {
  const fiber::fiber_ref_t actor = fiber();
  if (!actor) return;
  on_stopping();
  actor->join();
}

fiber::fiber_ref_t network_service_t::fiber() const {
  std::lock_guard<base::spinlock_t> guard(fiber_lock_);
  return fiber_;
}

void network_service_t::add_listener(const fiber::fiber_ref_t& listener) {
  if (!listener) return;
  for (const fiber::fiber_ref_t& held : listeners_) {
    if (held == listener) return;
  }
  listeners_.push_back(listener);
}

void network_service_t::remove_listener(const fiber::fiber_ref_t& listener) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (*it == listener) {
      listeners_.erase(it);
      return;
    }
  }
}

void network_service_t::broadcast(const fiber::msg_ref_t& msg) {
  for (const fiber::fiber_ref_t& listener : listeners_) fiber::post(listener.get(), msg);
}

void network_service_t::run() {
  if (quittable_) fiber::enable_quit();
  bool stopped = false;
  try {
    quiver::runtime_scope_t scope(runtime_flags, nullptr, ipc_home_);
    try {
      on_started();
      const auto host = quiver::query<quiver::i_runtime_host_t>(scope.runtime()->get_host().get());
      if (!host) throw std::runtime_error("the runtime has no host");
      for (;;) {
        const std::uint32_t event = host->wait(0);
        if (event == quiver::wait_message) {
          fiber::msg_ref_t msg = host->take_message();
          if (msg) handle_message(msg);
        } else if (event == quiver::wait_quit) {
          break;
        }
      }
    } catch (const fiber::quit_exception_t&) {
      // A quit while a handler waited in a receive of its own.
    } catch (const std::exception& e) {
      logger_.info("%s: the message loop ends on an error: %s", name_.c_str(), e.what());
    } catch (...) {
      logger_.info("%s: the message loop ends on an error", name_.c_str());
    }
    stopped = true;
    on_stopped();
  } catch (const std::exception& e) {
    // The runtime could not open, or on_stopped itself failed.
    logger_.info("%s: the actor ends on an error: %s", name_.c_str(), e.what());
  } catch (...) {
    logger_.info("%s: the actor ends on an error", name_.c_str());
  }
  if (!stopped) {
    try {
      on_stopped();
    } catch (...) {
      logger_.info("%s: on_stopped failed", name_.c_str());
    }
  }
}

}  // namespace app
