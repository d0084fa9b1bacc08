/*
 * Ties the network RPC service to the fibers that run and feed it. start spawns one fiber that
 * opens a runtime, builds the service with its identity provider and stays in run until the
 * service stops. hand_over lends the calling fiber to an incoming connection whose first message
 * is the handshake. The two meet in service_, which is empty before the service is built and after
 * it ended, while serving_ lists the fibers the destructor has to join besides the service fiber.
 */
#include "rpc/net/service/service_handle.h"

#include <exception>

#include "config/store/config_provider.h"
#include "fiber/scheduler.h"
#include "rpc/core/except.h"
#include "rpc/net/service/access_gate.h"
#include "rpc/net/service/handshake_intake.h"
#include "rpc/net/service/host_identity.h"
#include "rpc/net/service/service_connection.h"

namespace quiver_impl {

tqnet_service_handle_t::tqnet_service_handle_t() : logger_("quiver_tqnet_service") {
  settings_.flags = quiver::flag_interproc;
  serving_.reserve(5);
}

tqnet_service_handle_t::~tqnet_service_handle_t() {
  // The service fiber and the fibers serving handed-over connections use
  // `this`: each is asked to end and joined before the members go. The copy
  // matters: a serving fiber takes itself off the list as it ends.
  std::vector<fiber::fiber_ref_t> holders = serving_;
  if (service_fiber_) holders.push_back(service_fiber_);
  for (const fiber::fiber_ref_t& holder : holders) {
    // A finished fiber needs no join, so a handle that never started or whose service has stopped
    // can also be destroyed outside a fiber.
    if (holder->state() == fiber::fiber_t::state_finished) continue;
    if (!fiber::current())
      logger_.explode("service handle destroyed outside a fiber while it runs");
    holder->join();
  }
}

void tqnet_service_handle_t::start(tqnet::connection_mgr_t* manager,
                                   config::config_provider_t* configuration,
                                   tqnet::nyx_socket_t* accept_listener) {
  // The reference is kept after the fiber has ended, which is what turns every later call into a
  // no-op.
  if (service_fiber_) return;
  configuration_ = configuration;
  service_fiber_ = fiber::spawn_child(
      fiber::current_scheduler(),
      [this, manager, configuration, accept_listener] {
        service_fiber_body(manager, configuration, accept_listener);
      },
      base::string_t("quiver_tqnet_service"));
}

void tqnet_service_handle_t::service_fiber_body(tqnet::connection_mgr_t* manager,
                                                config::config_provider_t* configuration,
                                                tqnet::nyx_socket_t* accept_listener) {
  logger_.set_verbose((settings_.flags & quiver::flag_verbose) != 0);
  try {
    logger_.debug("service fiber: opening the runtime");
    // Opened before the service is built, because the service's constructor picks up the current
    // runtime.
    quiver::runtime_scope_t scope(settings_.flags);
    // The defaults below are filled into a copy, so settings_ keeps what the owner put there.
    tqnet_service_settings_t settings = settings_;
    if (settings.links == nullptr) settings.links = network_link_maker();
    if (!settings.admits) {
      // Reads the list anew for each peer, so a changed setting counts at once. It captures this,
      // so the handle has to outlive the service.
      settings.admits = [this](std::uint64_t peer) { return read_gate().admits(peer); };
    }
    logger_.debug("service fiber: building the service");
    tqnet_service_object_ref_t service(new tqnet_service_t(settings));
    // Visible from here on although the service does not run yet, which is why hand_over also asks
    // running().
    service_ = service;
    logger_.debug("service fiber: building the identity provider");
    std::unique_ptr<tqnet_identity_provider_t> provider =
        provider_maker_
            ? provider_maker_(settings.flags, service.get())
            : std::make_unique<tqnet_host_identity_t>(settings.flags, service.get(), manager,
                                                      configuration, accept_listener);
    logger_.debug("service fiber: running");
    // The provider was built with a plain pointer to the service; run destroys it on its way out,
    // before the references below are dropped.
    service->run(std::move(provider));
    // Both references go while the runtime is still open. The assignment after the handlers covers
    // the path on which building or running threw.
    service_ = nullptr;
    service.reset();
  } catch (const quiver::except_t& e) {
    logger_.error("the network RPC service failed: %s", quiver::result_name(e.code()));
  } catch (const std::exception& e) {
    logger_.error("the network RPC service failed: %s", e.what());
  }
  service_ = nullptr;
}

access_gate_t tqnet_service_handle_t::read_gate() const {
  base::string_t listed;
  // Without a configuration or the setting the gate is built with no list, and no error is
  // reported.
  if (configuration_ == nullptr ||
      !configuration_->get(base::string_t(admitted_peers_key), listed)) {
    return {};
  }
  return access_gate_t(listed);
}

bool tqnet_service_handle_t::hand_over(const fiber::msg_ref_t& first,
                                       const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                                       const tqnet::send_buffer_ref_t& buffer) {
  // Comes first because false leaves the connection with the caller, while every later return of
  // true means it was taken, even if only to be dropped.
  const auto packet = handshake_from(first, buffer.get());
  if (!packet) return false;
  // The local reference keeps the service alive while this connection is served, even if the
  // service fiber clears service_ meanwhile.
  const tqnet_service_object_ref_t service = service_;
  if (!service || !service->running()) return true;
  // The peer is the one the transport authenticated, and it says hello; a
  // socket that vouches for no client id cannot back the id the packet names.
  const std::uint64_t peer = packet->client_id;
  if (!socket || !tqnet_service_connection_t::handover_acceptable(*packet, *socket)) {
    logger_.error("handed-over connection refused: %s", packet->to_string().c_str());
    return true;
  }
  fiber::fiber_t* me = fiber::current();
  serving_.emplace_back(me);
  // Declared ahead of the runtime scope and so destroyed after it: the fiber stays listed, and can
  // be joined by the destructor, until its runtime has closed, also when serving throws.
  struct leave_t {
    std::vector<fiber::fiber_ref_t>& serving;
    fiber::fiber_t* me;
    ~leave_t() {
      // Looked up by address, since other fibers may have joined or left the list while this one
      // was serving and moved its place.
      for (auto it = serving.begin(); it != serving.end(); ++it) {
        if (it->get() != me) continue;
        serving.erase(it);
        return;
      }
    }
  } leave{serving_, me};
  try {
    quiver::runtime_scope_t scope(settings_.flags);
    service->serve_handed_over(peer, socket, buffer);
  } catch (const quiver::except_t& e) {
    logger_.error("serving a handed-over connection failed: %s", quiver::result_name(e.code()));
  } catch (const std::exception& e) {
    logger_.error("serving a handed-over connection failed: %s", e.what());
    // A quiver error ends with this connection, but other exceptions are logged and passed on to
    // the calling fiber.
    throw;
  } catch (...) {
    logger_.error("serving a handed-over connection failed");
    throw;
  }
  return true;
}

void tqnet_service_handle_t::register_handshake_packet(tqnet::send_buffer_t& buffer) {
  // The qualified name picks the free function; unqualified, the call would find this method and
  // recurse.
  quiver_impl::register_handshake_packet(buffer);
}

}  // namespace quiver_impl
