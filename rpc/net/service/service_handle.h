#pragma once
// How the service core of the service process owns the network RPC
// service: its main fiber starts the "quiver_tqnet_service" fiber once, and
// its connection fiber hands over every incoming connection whose first
// packet is the RPC handshake. Destroying the handle stops nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fiber/fiber.h"
#include "rpc/net/service/access_gate.h"
#include "rpc/net/service/service_object.h"

namespace config {
class config_provider_t;
}  // namespace config

namespace quiver_impl {

// The setting that lists the peers (decimal client ids) whose connections
// the service takes; empty admits none.
inline constexpr const char admitted_peers_key[] = "tq.tqnet.rpc.admitted_peers";

class tqnet_service_handle_t {
 public:
  // Builds the identity provider on the service fiber (tests put their own).
  using provider_maker_t = std::function<std::unique_ptr<tqnet_identity_provider_t>(
      std::uint32_t flags, tqnet_provider_listener_t* listener)>;

  tqnet_service_handle_t();
  // From a fiber of the scheduler while the service runs: ends and joins
  // the service fiber and the fibers serving handed-over connections.
  ~tqnet_service_handle_t();
  tqnet_service_handle_t(const tqnet_service_handle_t&) = delete;
  tqnet_service_handle_t& operator=(const tqnet_service_handle_t&) = delete;

  std::uint32_t flags() const { return settings_.flags; }
  void set_flags(std::uint32_t flags) { settings_.flags = flags; }
  // Before start: the release delay, where the service publishes itself, its
  // connection objects (tests), the identity provider.
  tqnet_service_settings_t& settings() { return settings_; }
  void set_provider_maker(provider_maker_t maker) { provider_maker_ = std::move(maker); }

  // From the service core's main fiber, once its connection manager exists;
  // a second call does nothing, even after the service stopped. The three
  // are the service core's and must outlive the service fiber.
  void start(tqnet::connection_mgr_t* manager, config::config_provider_t* configuration,
             tqnet::nyx_socket_t* accept_listener);
  // From the service core's connection fiber: false when the first message
  // is not the handshake packet from this send buffer; otherwise true once
  // the connection was served to its end here, or at once while the service
  // does not run.
  bool hand_over(const fiber::msg_ref_t& first,
                 const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                 const tqnet::send_buffer_ref_t& buffer);
  // For every new connection, before its first message is read.
  static void register_handshake_packet(tqnet::send_buffer_t& buffer);

  // The running service, or empty.
  tqnet_service_object_ref_t service() const { return service_; }
  fiber::fiber_ref_t service_fiber() const { return service_fiber_; }
  std::size_t serving_count() const { return serving_.size(); }

 private:
  void service_fiber_body(tqnet::connection_mgr_t* manager,
                          config::config_provider_t* configuration,
                          tqnet::nyx_socket_t* accept_listener);
  access_gate_t read_gate() const;

  tqnet_service_settings_t settings_;
  provider_maker_t provider_maker_;
  fiber::fiber_ref_t service_fiber_;
  std::vector<fiber::fiber_ref_t> serving_;
  tqnet_service_object_ref_t service_;
  config::config_provider_t* configuration_ = nullptr;
  base::logger_t logger_;
};

}  // namespace quiver_impl
