#include "rpc/net/service/host_identity.h"

#include "relay/link/relay_events.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"

namespace quiver_impl {

namespace {

// True when `msg` is a relay status message; `registered` is then whether
// its status is 4 (online).
bool registration_of(const fiber::msg_ref_t& msg, bool& registered) {
  const auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg);
  if (state == nullptr) return false;
  registered = state->state.state == tqnet::connect_state_t::state_connected;
  return true;
}

bool is_accept_of(const fiber::msg_ref_t& msg, const tqnet::nyx_socket_t* socket) {
  const auto* accept = fiber::msg_cast<tqnet::nyx_socket_t::accept_msg_t>(msg);
  return socket != nullptr && accept != nullptr && accept->endpoint() == socket;
}

}  // namespace

tqnet_identity_common_t::tqnet_identity_common_t(const char* logger_name, std::uint32_t flags,
                                                 tqnet_provider_listener_t* listener)
    : logger_(logger_name), listener_(listener) {
  logger_.set_verbose((flags & 0x80) != 0);
}

void tqnet_identity_common_t::watch_relay(const tqnet::main_relay_conn_ref_t& relay) {
  relay_ = relay;
  if (relay_) relay_->subscribe_connect_state();
}

void tqnet_identity_common_t::unwatch_relay() {
  if (relay_) relay_->unsubscribe_connect_state();
  logger_.verbose("identity provider ends");
  relay_.reset();
}

void tqnet_identity_common_t::poke() {
  if (!registered_ && relay_) relay_->request_reconnect();
}

bool tqnet_identity_common_t::filter_message(const fiber::msg_ref_t& msg) {
  bool registered = false;
  if (registration_of(msg, registered)) {
    if (registered != registered_) {
      registered_ = registered;
      on_registration(registered);
      logger_.info(registered ? "registered with the relay network"
                              : "no longer registered with the relay network");
      if (listener_ != nullptr) listener_->on_registration_changed(registered);
    }
    return true;
  }
  if (is_accept_of(msg, accept_socket())) {
    logger_.verbose("incoming connection waits");
    if (listener_ != nullptr) listener_->on_incoming();
    return true;
  }
  return false;
}

tqnet_host_identity_t::tqnet_host_identity_t(std::uint32_t flags,
                                             tqnet_provider_listener_t* listener,
                                             tqnet::connection_mgr_t* manager,
                                             config::config_provider_t* config,
                                             tqnet::nyx_socket_t* accept_socket,
                                             tqnet::i_nyx_conn_source_t* source)
    : tqnet_identity_common_t("quiver_tqnet_identity", flags, listener),
      manager_(manager),
      accept_socket_(accept_socket),
      source_(source) {
  if (config != nullptr) {
    client_id_ = std::make_unique<config::config_item_t<std::uint32_t>>(config, 6, "tq.tqnet.id");
  }
  if (source_ == nullptr && manager_ != nullptr) {
    own_source_ = std::make_unique<tqnet::manager_conn_source_t>(manager_);
    source_ = own_source_.get();
  }
  if (manager_ != nullptr) watch_relay(manager_->get_relay_conn());
}

tqnet_host_identity_t::~tqnet_host_identity_t() {
  unwatch_relay();
  client_id_.reset();
}

std::uint32_t tqnet_host_identity_t::own_client_id() {
  return client_id_ ? client_id_->get(config::config_location_any) : 0;
}

}  // namespace quiver_impl
