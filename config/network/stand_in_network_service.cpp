#include "config/network/stand_in_network_service.h"

#include <exception>

#include "config/network/relay_interfaces.h"
#include "fiber/quit_exception.h"
#include "fiber/scheduler.h"

namespace app {

namespace {
const char k_logger_name[] = "app.network_service";
}  // namespace

stand_in_network_service_t::stand_in_network_service_t(int32_t id, const base::string_t& name,
                                                       int32_t quit_on_receive)
    : logger_(k_logger_name), id_(id), name_(name), quit_on_receive_(quit_on_receive) {}

stand_in_network_service_t::~stand_in_network_service_t() = default;

void stand_in_network_service_t::start() {
  if (id_ == 0 || actor_) return;
  on_starting();
  actor_ =
      fiber::spawn_child(fiber::current_scheduler(),
                         base::ret_method_t<void>(this, &stand_in_network_service_t::run), name_);
}

void stand_in_network_service_t::stop() {
  on_stopping();
  if (actor_) actor_->join();
}

void stand_in_network_service_t::run() {
  if (quit_on_receive_ != 0) fiber::enable_quit();
  try {
    on_started();
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (!handle_message(msg)) {
        logger_.debug("%s: %s not handled", name_.c_str(), msg->name().c_str());
      }
    }
  } catch (const fiber::quit_exception_t&) {
    // The ordinary end with quit on receive.
  } catch (const std::exception& e) {
    logger_.error("%s ends on an exception: %s", name_.c_str(), e.what());
  }
  on_stopped();
}

bool stand_in_network_service_t::handle_message(const fiber::msg_ref_t& /*msg*/) {
  logger_.explode("network service %s has no message handler", name_.c_str());
}

void stand_in_network_service_t::add_listener(const fiber::fiber_ref_t& listener) {
  if (!listener) return;
  for (const fiber::fiber_ref_t& held : listeners_) {
    if (held == listener) return;
  }
  listeners_.push_back(listener);
}

void stand_in_network_service_t::remove_listener(const fiber::fiber_ref_t& listener) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (*it == listener) {
      listeners_.erase(it);
      return;
    }
  }
}

void stand_in_network_service_t::broadcast(const std::function<fiber::msg_ref_t()>& make) {
  for (const fiber::fiber_ref_t& listener : listeners_) fiber::post(listener.get(), make());
}

}  // namespace app
