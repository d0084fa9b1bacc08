#include "rpc/net/service/standalone_identity.h"

#include "base/system/system_info.h"
#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "fiber/retry_timer.h"
#include "relay/link/relay_events.h"
#include "rpc/core/runtime.h"

namespace quiver_impl {

tqnet_standalone_identity_t::tqnet_standalone_identity_t(std::uint32_t flags,
                                                         tqnet_provider_listener_t* listener,
                                                         std::uint32_t option)
    : tqnet_standalone_identity_t(flags, listener, option, quiver::config_directory()) {}

tqnet_standalone_identity_t::tqnet_standalone_identity_t(std::uint32_t flags,
                                                         tqnet_provider_listener_t* listener,
                                                         std::uint32_t option,
                                                         const base::string_t& directory)
    : tqnet_identity_common_t("quiver_tqnet_standalone", flags, listener),
      config_(directory),
      manager_(&config_.provider(), false, base::string_t(), base::string_t(),
               standalone_client_name(base::program_version(), base::os_type()),
               fiber::fiber_ref_t()),
      source_(&manager_),
      socket_(new tqnet::nyx_socket_t(&source_, tqnet::framing_none)),
      client_id_(&config_.provider(), 6, "tq.tqnet.id") {
  watch_relay(manager_.get_relay_conn());
  wait_for_registration(option);
  if (registered_) set_accepting(true);
}

tqnet_standalone_identity_t::~tqnet_standalone_identity_t() {
  unwatch_relay();
  set_accepting(false);
  socket_.reset();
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
  // Mail that came after the kept messages goes behind them again, so the
  // service sees its messages in the order they arrived.
  fiber::fiber_t* self = fiber::current();
  while (self->has_messages()) others.push(self->pop_message(false));
  others.post_all(self);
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

std::uint32_t tqnet_standalone_identity_t::own_client_id() {
  return client_id_.get(config::config_location_any);
}

}  // namespace quiver_impl
