#include "rpc/net/service/standalone_identity.h"

#include "base/system/system_info.h"
#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "fiber/retry_timer.h"
#include "relay/relay_events.h"
#include "rpc/core/runtime.h"
#include "rpc/net/service/host_identity.h"

namespace quiver_impl {

tqnet_standalone_identity_t::tqnet_standalone_identity_t(std::uint32_t flags,
                                                         tqnet_provider_listener_t* listener,
                                                         std::uint32_t option)
    : tqnet_standalone_identity_t(flags, listener, option, quiver::config_directory()) {}

tqnet_standalone_identity_t::tqnet_standalone_identity_t(std::uint32_t flags,
                                                         tqnet_provider_listener_t* listener,
                                                         std::uint32_t option,
                                                         const base::string_t& directory)
    : config_(directory),
      logger_("quiver_tqnet_standalone"),
      listener_(listener),
      manager_(&config_.provider(), false, base::string_t(), base::string_t(),
               standalone_client_name(base::program_version(), base::os_type()),
               fiber::fiber_ref_t()),
      source_(&manager_),
      socket_(new tqnet::nyx_socket_t(&source_, tqnet::framing_none)),
      client_id_(&config_.provider(), 6, "tq.tqnet.id") {
  logger_.set_verbose((flags & 0x80) != 0);
  relay_ = manager_.get_relay_conn();
  if (relay_) relay_->subscribe_connect_state();
  wait_for_registration(option);
  if (registered_) set_accepting(true);
}

tqnet_standalone_identity_t::~tqnet_standalone_identity_t() {
  if (relay_) relay_->unsubscribe_connect_state();
  logger_.verbose("standalone identity ends");
  set_accepting(false);
  socket_.reset();
  relay_.reset();
}

void tqnet_standalone_identity_t::wait_for_registration(std::uint32_t option) {
  fiber::message_queue_t others;
  fiber::retry_timer_t timer;
  timer.start(option);
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (const auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg)) {
      const std::uint32_t status = state->state.state;
      if (status == tqnet::connect_state_t::state_connected) {
        registered_ = true;
        logger_.info("registered with the relay network");
        break;
      }
      if (status == tqnet::connect_state_t::state_failed) {
        registered_ = false;
        logger_.error("the relay network refused or could not be reached; running unregistered");
        break;
      }
      continue;  // still on the way
    }
    if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg)) {
      registered_ = false;
      logger_.info("no registration yet; running unregistered for now");
      break;
    }
    others.push(msg);
  }
  others.post_all(fiber::current());
}

void tqnet_standalone_identity_t::set_accepting(bool on) {
  if (on == accepting_ || !socket_) return;
  accepting_ = on;
  if (on) {
    socket_->spawn_worker();
  } else {
    socket_->join_worker();
  }
}

void tqnet_standalone_identity_t::poke() {
  if (!registered_ && relay_) relay_->request_reconnect();
}

bool tqnet_standalone_identity_t::filter_message(const fiber::msg_ref_t& msg) {
  bool registered = false;
  if (registration_of(msg, registered)) {
    if (registered != registered_) {
      registered_ = registered;
      set_accepting(registered);
      logger_.info(registered ? "registered with the relay network"
                              : "no longer registered with the relay network");
      if (listener_ != nullptr) listener_->on_registration_changed(registered);
    }
    return true;
  }
  if (is_accept_of(msg, socket_.get())) {
    logger_.verbose("incoming connection waits");
    if (listener_ != nullptr) listener_->on_incoming();
    return true;
  }
  return false;
}

std::uint32_t tqnet_standalone_identity_t::own_client_id() {
  return client_id_.get(config::config_location_any);
}

}  // namespace quiver_impl
