#include "session/outgoing/session_service_link.h"

#include "base/error/exception.h"

namespace app {

void bound_received_queue(ipc_endpoint_t& endpoint) {
  endpoint.received_queue().set_bounds(base::prot::packet_dispatcher_t::default_packets,
                                       session_service_link_t::received_bytes);
}

session_service_link_t::session_service_link_t(const service_address_t& address, bool accept)
    : dispatcher_(address.dispatcher),
      address_(address),
      endpoint_(address.dispatcher, nullptr),
      packets_(&endpoint_) {
  if (dispatcher_ == nullptr) {
    throw base::construct_exception_t(accept ? "Unable to accept." : "Service connection failed.");
  }
  bound_received_queue(endpoint_);
  if (accept) {
    if (address.listener == nullptr || !endpoint_.accept(*address.listener)) {
      throw base::construct_exception_t("Unable to accept.");
    }
  } else if (!endpoint_.connect(address.scope, address.self, address.service)) {
    throw base::construct_exception_t("Service connection failed.");
  }
}

session_service_link_t::~session_service_link_t() { stop(); }

void session_service_link_t::stop() {
  endpoint_.set_close_handler({});
  base::dispatch_component_t& component = endpoint_;
  if (component.state() == base::dispatch_component_t::stopped) return;
  on_control_thread([this] { endpoint_.stop(); });
}

void session_service_link_t::set_close_handler(const std::function<void()>& handler) {
  endpoint_.set_close_handler(handler);
}

void session_service_link_t::start() {
  on_control_thread([this] { endpoint_.start(); });
}

void session_service_link_t::on_control_thread(const std::function<void()>& call) {
  if (dispatcher_->is_control_thread()) {
    call();
    return;
  }
  dispatcher_->poster()->send(base::ret_method_t<void>(call));
}

}  // namespace app
