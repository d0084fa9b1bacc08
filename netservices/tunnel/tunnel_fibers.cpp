#include "netservices/tunnel/tunnel_fibers.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/crypto/random.h"
#include "base/net/ip_address.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/tcp_socket.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {
namespace {

constexpr std::uint32_t data_queue = 2;
constexpr std::uint32_t connect_deadline_ms = 15000;

using table_t = std::map<std::uint64_t, fiber::fiber_ref_t>;

// A message for one connection goes to its fiber; the broadcast id 0 to
// every fiber (and counts as not routed).
bool route(table_t& table, const fiber::msg_ref_t& msg) {
  // A connection's entry goes once its fiber has ended.
  std::erase_if(table, [](const auto& entry) {
    return entry.second->state() == fiber::fiber_t::state_finished;
  });
  auto* tunnel = fiber::msg_cast<tcp_tun_msg_t>(msg);
  if (tunnel->connection_id == 0) {
    for (auto& [id, fiber] : table) fiber::post(fiber.get(), tunnel->copy());
    return false;
  }
  const auto found = table.find(tunnel->connection_id);
  if (found == table.end()) return false;
  fiber::post(found->second.get(), msg);
  return true;
}

std::uint32_t random_tag() {
  std::uint32_t tag = 0;
  while (tag == 0) {
    const base::auto_blob_t bytes = base::random_blob(4);
    std::memcpy(&tag, bytes.data(), sizeof tag);
  }
  return tag;
}

void quit_and_join(fiber::fiber_ref_t& fiber) {
  if (!fiber) return;
  fiber->join();
  fiber = fiber::fiber_ref_t();
}

}  // namespace

tunnel_fibers_t::tunnel_fibers_t(i_tunnel_link_t& link, tunnel_shared_t& shared,
                                 tunnel_policy_t policy, tunnel_pump_limits_t limits)
    : logger_("tcp_tunnel"),
      link_(link),
      shared_(shared),
      policy_(std::move(policy)),
      limits_(limits) {}

tunnel_fibers_t::~tunnel_fibers_t() { stop(); }

void tunnel_fibers_t::start_server(const tcp_tunnel_map_t& map) {
  server_ = fiber::spawn_child(fiber::current_scheduler(),
                               base::ret_method_t<void>(this, &tunnel_fibers_t::server_body, map),
                               "tcp_tun_server");
}

void tunnel_fibers_t::start_client(const tcp_tunnel_map_t& map) {
  client_ = fiber::spawn_child(fiber::current_scheduler(),
                               base::ret_method_t<void>(this, &tunnel_fibers_t::client_body, map),
                               "tcp_tun_client");
}

void tunnel_fibers_t::post(const fiber::msg_ref_t& msg, bool client_only) {
  const bool to_server = server_ && !client_only;
  if (client_) {
    const auto* tunnel = fiber::msg_cast<tcp_tun_msg_t>(msg);
    fiber::post(client_.get(), to_server && tunnel != nullptr ? tunnel->copy() : msg);
  }
  if (to_server) fiber::post(server_.get(), msg);
}

void tunnel_fibers_t::stop() {
  quit_and_join(server_);
  quit_and_join(client_);
}

void tunnel_fibers_t::server_body(tcp_tunnel_map_t map) {
  logger_.info("Tunnel server starts");
  map.log_entries();
  base::data::array_t<tqnet::tcp_socket_ref_t> listeners;
  for (const std::uint16_t port : map.forward_ports()) {
    const tcp_tunnel_dest_t destination = map.forward_destination(port);
    base::ip_address_t literal;
    const bool is_ip = literal.parse(destination.host) && literal.is_set();
    // Loopback only. No address reuse: the socket layer's reuse also sets
    // SO_REUSEPORT, which would let another local process take a share of
    // the port's connections.
    const char* first = is_ip && literal.is_v6() ? "::1" : "127.0.0.1";
    result_t result{};
    tqnet::tcp_socket_ref_t listener;
    for (const char* address_text : {first, is_ip ? nullptr : "::1"}) {
      if (address_text == nullptr) break;
      base::ip_address_t address;
      address.parse(address_text);
      listener = tqnet::tcp_socket_ref_t(new tqnet::tcp_socket_t);
      result = listener->listen_address(address, port);
      if (result_is_success(result)) break;
    }
    if (!result_is_success(result)) {
      logger_.error("Tunnel port %u cannot be listened on: %s", port,
                    result_to_string(result).c_str());
      continue;
    }
    listeners.append(listener);
  }
  listening_ = listeners.size();
  table_t table;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_cast<fiber::quit_msg_t>(msg)) break;
    if (fiber::msg_cast<tcp_tun_msg_t>(msg)) {
      route(table, msg);
      continue;
    }
    for (const tqnet::tcp_socket_ref_t& listener : listeners) {
      if (!tqnet::stream_event<tqnet::tcp_socket_t::accept_msg_t>(listener.get(), msg)) continue;
      const std::uint64_t id = std::uint64_t{shared_.ids.tag} << 32 | ++shared_.ids.counter;
      table[id] = fiber::spawn_child(
          fiber::current_scheduler(),
          base::ret_method_t<void>(this, &tunnel_fibers_t::accept_body, id, listener, map),
          "tcp_tun_accept");
      break;
    }
  }
  for (auto& [id, fiber] : table) fiber->join();
  listening_ = 0;
}

void tunnel_fibers_t::client_body(tcp_tunnel_map_t map) {
  logger_.info("Tunnel client starts");
  table_t table;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_cast<fiber::quit_msg_t>(msg)) break;
    if (auto* connect = fiber::msg_cast<tcp_tun_connect_msg_t>(msg)) {
      const std::uint64_t id = connect->connection_id;
      logger_.info("Tunnel connection %016llx to %s:%u asked for",
                   static_cast<unsigned long long>(id), connect->host.c_str(), connect->port);
      if (!map.backward_allows(connect->host, connect->port) || !policy_(connect->host)) {
        logger_.error("Tunnel destination %s:%u is not allowed", connect->host.c_str(),
                      connect->port);
        link_.push(tqnet::packet_ref_t(new tcp_tunnel_close_packet_t(id)), data_queue);
        continue;
      }
      // Our own later ids must not collide with the peer's.
      while (shared_.ids.tag == 0 || shared_.ids.tag == static_cast<std::uint32_t>(id >> 32)) {
        logger_.warning("Tunnel tag clashes with the peer's; drawing another");
        shared_.ids.tag = random_tag();
      }
      table[id] = fiber::spawn_child(fiber::current_scheduler(),
                                     base::ret_method_t<void>(this, &tunnel_fibers_t::connect_body,
                                                              connect->host, connect->port, id),
                                     "tcp_tun_connect");
    } else if (fiber::msg_cast<tcp_tun_msg_t>(msg)) {
      route(table, msg);
    }
  }
  for (auto& [id, fiber] : table) fiber->join();
}

void tunnel_fibers_t::accept_body(std::uint64_t id, tqnet::tcp_socket_ref_t listener,
                                  tcp_tunnel_map_t map) {
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  socket->set_nodelay(true);
  const result_t accepted = socket->accept(*listener);
  if (!result_is_success(accepted)) {
    logger_.error("Tunnel accept failed: %s", result_to_string(accepted).c_str());
    return;
  }
  base::ip_address_t local;
  std::uint16_t port = 0;
  if (!listener->local_address(local, port)) {
    logger_.error("Tunnel listener's address unknown");
    return;
  }
  const tcp_tunnel_dest_t destination = map.forward_destination(port);
  link_.push(
      tqnet::packet_ref_t(new tcp_tunnel_connect_packet_t(destination.host, destination.port, id)),
      data_queue);
  run_tunnel_pump(link_, shared_.room, *socket, id, logger_, limits_);
}

void tunnel_fibers_t::connect_body(base::string_t host, std::uint16_t port, std::uint64_t id) {
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  socket->set_nodelay(true);
  const base::string_t target = host.empty() ? base::string_t("127.0.0.1") : host;
  const result_t connected =
      socket->connect(target, port, base::deadline_t::starting_now(connect_deadline_ms));
  if (!result_is_success(connected)) {
    link_.push(tqnet::packet_ref_t(new tcp_tunnel_close_packet_t(id)), data_queue);
    return;
  }
  run_tunnel_pump(link_, shared_.room, *socket, id, logger_, limits_);
}

}  // namespace app
