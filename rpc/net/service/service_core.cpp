#include "rpc/net/service/service_core.h"

#include <vector>

#include "rpc/core/runtime.h"

namespace quiver_impl {
namespace {

// Removes the entries whose listener's apartment went; true when any did.
template <class Map>
bool drop_disconnected(Map& map) {
  const auto before = map.size();
  std::erase_if(map,
                [](const auto& entry) { return !quiver::is_proxy_connected(entry.second.get()); });
  return map.size() != before;
}

}  // namespace

service_core_t::service_core_t(bool verbose) : logger_("quiver_tqnet_service") {
  logger_.set_verbose(verbose);
}

std::uint64_t service_core_t::register_client(
    const quiver::rpc_address_t& client, const service_listener_ref_t& service_listener,
    const connection_listener_ref_t& connection_listener) {
  if (!service_listeners_.emplace(client, service_listener).second) {
    logger_.warning("client %s has a service listener already", client.to_string().c_str());
  }
  if (!connection_listeners_.entries.emplace(client, connection_listener).second) {
    logger_.warning("client %s has a connection listener already", client.to_string().c_str());
  }
  for (auto& [peer, entry] : table_) entry.connection->add_listener(client, connection_listener);
  return own_;
}

void service_core_t::registration_changed(bool registered, std::uint64_t client_id) {
  own_ = registered ? client_id : 0;
  if (registered) {
    logger_.info("registered as %llu", static_cast<unsigned long long>(own_));
  } else {
    logger_.error("registration with the relay network lost");
  }
  const auto listeners = service_listeners_;
  for (const auto& [address, listener] : listeners) {
    if (!listener) continue;
    if (registered) {
      listener->tqnet_connected(own_);
    } else {
      listener->tqnet_disconnected();
    }
  }
}

bool service_core_t::accept_hello(std::uint64_t peer) const {
  const bool found = dialing_.count(peer) != 0 || table_.count(peer) != 0;
  if (found && peer > own_) {
    logger_.verbose("hello of %llu rejected: the smaller id dials",
                    static_cast<unsigned long long>(peer));
    return false;
  }
  if (found) logger_.verbose("hello of %llu accepted", static_cast<unsigned long long>(peer));
  return true;
}

bool service_core_t::register_connection(std::uint64_t peer,
                                         const service_connection_ref_t& connection) {
  if (!connection) {
    logger_.error("connection of %llu not found", static_cast<unsigned long long>(peer));
    return false;
  }
  if (table_.count(peer) != 0) {
    logger_.error("second connection of %llu closed", static_cast<unsigned long long>(peer));
    connection->close(true);
    return false;
  }
  dialing_.erase(peer);
  table_[peer].connection = connection;
  connection->set_listeners(connection_listeners_);
  logger_.verbose("connection of %llu registered", static_cast<unsigned long long>(peer));
  return true;
}

bool service_core_t::begin_dial(std::uint64_t peer) {
  if (!dialing_.insert(peer).second) {
    logger_.error("%llu is dialed already", static_cast<unsigned long long>(peer));
    return false;
  }
  return true;
}

service_connection_ref_t service_core_t::add_user(std::uint64_t peer,
                                                  const quiver::rpc_address_t& client,
                                                  const connection_listener_ref_t& listener) {
  const auto found = table_.find(peer);
  if (found == table_.end()) return {};
  entry_t& entry = found->second;
  if (entry.users.emplace(client, listener).second) {
    entry.connection->add_listener(client, listener);
  }
  return entry.connection;
}

void service_core_t::release(std::uint64_t peer, const quiver::rpc_address_t& client,
                             const std::function<std::uint64_t()>& start_timer) {
  const auto found = table_.find(peer);
  if (found == table_.end()) {
    logger_.warning("release of %llu without connection", static_cast<unsigned long long>(peer));
    return;
  }
  if (found->second.users.erase(client) == 0) {
    logger_.warning("release of %llu by %s, not a user", static_cast<unsigned long long>(peer),
                    client.to_string().c_str());
  }
  if (!found->second.users.empty()) return;
  const std::uint64_t timer = start_timer();
  if (!release_timers_.emplace(timer, peer).second) {
    logger_.error("release timer %llu exists already", static_cast<unsigned long long>(timer));
  }
}

void service_core_t::on_timer(std::uint64_t timer_id) {
  const auto timer = release_timers_.find(timer_id);
  if (timer == release_timers_.end()) {
    logger_.error("unknown release timer %llu", static_cast<unsigned long long>(timer_id));
    return;
  }
  const std::uint64_t peer = timer->second;
  release_timers_.erase(timer);
  const auto found = table_.find(peer);
  if (found == table_.end() || !found->second.users.empty()) return;
  if (closing_.insert(peer).second) found->second.connection->close(false);
}

void service_core_t::peer_close_request(std::uint64_t peer) {
  const auto found = table_.find(peer);
  if (found == table_.end()) {
    logger_.error("close request of %llu without connection",
                  static_cast<unsigned long long>(peer));
    return;
  }
  if (!found->second.users.empty()) {
    logger_.verbose("close request of %llu refused: in use", static_cast<unsigned long long>(peer));
    found->second.connection->reject_close();
    return;
  }
  logger_.verbose("close request of %llu granted", static_cast<unsigned long long>(peer));
  const service_connection_ref_t connection = found->second.connection;
  table_.erase(found);
  closing_.erase(peer);
  connection->close(true);
}

bool service_core_t::address_logout_sweep(const std::function<std::uint64_t()>& start_timer) {
  bool removed = false;
  std::vector<std::uint64_t> gone;
  for (auto& [peer, entry] : table_) {
    std::vector<quiver::rpc_address_t> lost;
    for (const auto& [address, listener] : entry.users) {
      if (!quiver::is_proxy_connected(listener.get())) lost.push_back(address);
    }
    // A user that went releases like any other, so that an idle
    // connection still gets its release delay.
    for (const auto& address : lost) {
      release(peer, address, start_timer);
      removed = true;
    }
    if (!quiver::is_proxy_connected(entry.connection.get())) gone.push_back(peer);
  }
  for (std::uint64_t peer : gone) {
    closing_.erase(peer);
    table_.erase(peer);
    removed = true;
  }
  removed |= drop_disconnected(service_listeners_);
  auto& listeners = connection_listeners_.entries;
  removed |= drop_disconnected(listeners);
  if (quit_requested_ && removed && service_listeners_.empty() && listeners.empty()) {
    logger_.info("the network RPC service stops");
    return true;
  }
  return false;
}

bool service_core_t::quit_event() {
  quit_requested_ = true;
  if (service_listeners_.empty() && connection_listeners_.entries.empty()) {
    logger_.info("the network RPC service stops");
    return true;
  }
  return false;
}

connection_info_t service_core_t::connection_info(std::uint64_t peer) {
  const auto found = table_.find(peer);
  if (found == table_.end()) return {};
  const auto info = quiver::query<i_tqnet_socket_info_t>(found->second.connection.get());
  if (!info) {
    logger_.error("connection of %llu gives no information", static_cast<unsigned long long>(peer));
    return {};
  }
  return info->get_connection_info();
}

void service_core_t::stop() {
  auto table = std::move(table_);
  table_.clear();
  closing_.clear();
  dialing_.clear();
  release_timers_.clear();
  storage_.clear();
  service_listeners_.clear();
  connection_listeners_.entries.clear();
  for (auto& [peer, entry] : table) entry.connection->close(true);
}

}  // namespace quiver_impl
