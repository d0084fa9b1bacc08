/*
 * Listens for peers on IPv4 and IPv6 and turns each accepted or punched socket into a secured
 * link. Both kinds go through spawn_handler to a fiber of their own, where handle_incoming does
 * the handshake and passes the link to a waiting managed connection or to a new direct one. A
 * punched socket is taken only if expect_punched_peer announced its address beforehand and the
 * entry has not expired. The recorded listen ports also feed the candidate list that is offered to
 * a peer for punching.
 */
#include "relay/peer/listen_sockets.h"

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/tcp_puncher.h"

namespace tqnet {

// The owner is kept as a bare pointer and asked during handshakes, so it must outlive this object.
listen_sockets_t::listen_sockets_t(i_incoming_owner_t* owner)
    : logger_("listen_sockets"), owner_(owner) {
  ports_.reserve(5);
}

// The acceptors go first, so that no new handler can join the list while it is being emptied.
listen_sockets_t::~listen_sockets_t() {
  ipv4_.reset();
  ipv6_.reset();
  // The handshake fibers use this object: none may outlive it.
  while (!handlers_.empty()) {
    // Taken off the list before the join, because other fibers may run during the wait.
    fiber::fiber_ref_t handler = handlers_.front();
    handlers_.pop_front();
    handler->join();
  }
}

// An acceptor may exist and yet have ended; it then counts as inactive, and start_listening
// replaces it.
bool listen_sockets_t::is_active(bool ipv6) const {
  const auto& acceptor = ipv6 ? ipv6_ : ipv4_;
  return acceptor && acceptor->is_listening() && !acceptor->has_ended();
}

// Can be called repeatedly: each family is looked at alone, and one that still listens is left as
// it is. A configured port of 0 stands for the default port.
void listen_sockets_t::start_listening() {
  if (!owner_->is_listening_enabled()) return;
  std::uint16_t port = owner_->configured_listen_port();
  if (port == 0) port = default_port;
  if (!is_active(false)) {
    // Dropped before the new one is built. A plain assignment would build the new acceptor while
    // the old one still held its port.
    ipv4_.reset();
    ipv4_ = std::make_unique<tcp_acceptor_t>(this, port, port_attempts, false);
  } else {
    logger_.info("listening on IPv4 port %u", ipv4_->listening_port());
  }
  if (!is_active(true)) {
    ipv6_.reset();
    ipv6_ = std::make_unique<tcp_acceptor_t>(this, port, port_attempts, true);
  } else {
    logger_.info("listening on IPv6 port %u", ipv6_->listening_port());
  }
}

// With both acceptors gone neither family is active, so start_listening opens both again on the
// port now configured.
void listen_sockets_t::on_listen_port_changed() {
  logger_.info("listen port changed");
  ipv4_.reset();
  ipv6_.reset();
  start_listening();
}

// The first recorded entry with kind 0 and second word 0 wins; the default port is the answer when
// there is none.
std::uint16_t listen_sockets_t::listen_port() const {
  for (const listen_port_t& entry : ports_)
    if (entry.second_word == 0 && entry.kind == 0) return entry.port;
  return default_port;
}

// Duplicates are not merged: a port added twice has to be removed twice.
void listen_sockets_t::add_listen_port(std::uint16_t port, std::uint32_t second_word,
                                       std::uint32_t kind, std::uint8_t family) {
  ports_.push_back(listen_port_t{port, kind, second_word, family});
}

// Removes one entry at most, and kind is not compared: of two entries that differ only in kind,
// the earlier one goes.
void listen_sockets_t::remove_listen_port(std::uint16_t port, std::uint32_t second_word,
                                          std::uint8_t family) {
  for (auto it = ports_.begin(); it != ports_.end(); ++it) {
    if (it->port == port && it->second_word == second_word && it->family == family) {
      ports_.erase(it);
      return;
    }
  }
}

void listen_sockets_t::add_local_endpoint(std::uint16_t port, std::uint32_t kind, bool ipv6) {
  // Family is 1 for IPv6 and 0 for IPv4, the same numbers local_punch_candidates compares with.
  add_listen_port(port, 0, kind, ipv6 ? 1 : 0);
}

void listen_sockets_t::remove_local_endpoint(std::uint16_t port, bool ipv6) {
  remove_listen_port(port, 0, ipv6 ? 1 : 0);
}

void listen_sockets_t::on_tcp_accepted(const tcp_socket_ref_t& socket) {
  spawn_handler(socket, false);
}

void listen_sockets_t::on_punch_accepted(const tcp_socket_ref_t& socket) {
  spawn_handler(socket, true);
}

// Finished handlers stay listed until the next socket arrives. The iterator moves on before the
// erase, which would invalidate it.
void listen_sockets_t::reap_handlers() {
  for (auto it = handlers_.begin(); it != handlers_.end();) {
    auto current = it;
    ++it;
    if ((*current)->state() == fiber::fiber_t::state_finished) handlers_.erase(current);
  }
}

void listen_sockets_t::spawn_handler(const tcp_socket_ref_t& socket, bool punched) {
  if (!socket) return;
  reap_handlers();
  // handle_incoming attaches the socket to the new fiber, so the accepting one has to release it
  // first.
  socket->detach();
  fiber::scheduler_t* scheduler = fiber::current_scheduler();
  if (!scheduler) logger_.explode("accepted connection outside a fiber");
  handlers_.push_back(
      fiber::spawn(scheduler, [this, socket, punched] { handle_incoming(socket, punched); }));
}

// Both limits are tested before anything is counted, so a refusal leaves no trace. The key is the
// address without its port: with a limit of 2 per source, a third handshake from one host is
// refused while another host still gets in. Each true result needs one release().
bool listen_sockets_t::admit(const base::ip_address_t& source) {
  if (handshakes_ >= limits_.max_handshakes) return false;
  source_count_t* entry = nullptr;
  for (source_count_t& counted : sources_)
    if (counted.address == source) entry = &counted;
  if (entry && entry->count >= limits_.max_handshakes_per_source) return false;
  if (!entry) entry = &sources_.push_back(source_count_t{source, 0});
  ++entry->count;
  ++handshakes_;
  return true;
}

void listen_sockets_t::release(const base::ip_address_t& source) {
  --handshakes_;
  for (auto it = sources_.begin(); it != sources_.end(); ++it) {
    if (it->address == source) {
      // An entry goes with its last handshake, so the list never holds more sources than there are
      // handshakes running.
      if (--it->count == 0) sources_.erase(it);
      return;
    }
  }
}

void listen_sockets_t::handle_incoming(tcp_socket_ref_t socket, bool punched) {
  base::ip_address_t ip;
  std::uint16_t port = 0;
  if (!socket->remote_address(ip, port)) {
    logger_.error("accepted connection without a peer address");
    return;
  }
  const net_address_t address(ip, port);
  const base::string_t text = address.to_string();
  if (!admit(ip)) {
    logger_.warning("connection from %s refused: too many handshakes", text.c_str());
    return;
  }
  // Gives the slot back on every return below. It is set up only after admit() has said yes, since
  // a refused connection was never counted.
  struct release_t {
    listen_sockets_t* self;
    base::ip_address_t ip;
    ~release_t() { self->release(ip); }
  } admitted{this, ip};

  logger_.info("incoming connection from %s", text.c_str());
  socket->attach();
  bool tls_client = false;
  std::uint16_t hello_flags = 0;
  base::auto_blob_t pinned;
  if (punched) {
    logger_.info("punched connection from %s", text.c_str());
    // Run before the search, so an expired expectation cannot let a socket in.
    drop_expired_expectations();
    const punch_expectation_t* expected = nullptr;
    for (const punch_expectation_t& entry : expectations_)
      if (entry.peer == address) expected = &entry;
    if (!expected) {
      logger_.error("punched connection from %s was not expected", text.c_str());
      return;
    }
    // After a punch neither end is the server by nature, so the expectation decides. Role 0 makes
    // this end the TLS client, which also announces the managed link; with another role it stays
    // the server.
    if (expected->tls_role == 0) {
      tls_client = true;
      hello_flags = tcp_puncher_t::hello_flag_managed;
    }
    // Role and pin are copied out now. Other fibers may run during the handshake and erase the
    // entry this pointer leads to.
    pinned = expected->fingerprint;
  }
  peer_link_t link;
  const result_t result =
      secure_peer_link(stream_ref_t(socket), tls_client, *owner_->peer_context(), hello_flags,
                       owner_->client_source(), limits_.step_ms, link, pinned);
  if (!result_is_success(result)) {
    logger_.info("connection from %s failed: %s", text.c_str(), result_to_string(result).c_str());
    return;
  }
  // The fingerprint is what finds the managed connection below, so a link without one cannot be
  // placed.
  if (!link.fingerprint.is_valid() || link.fingerprint.size() == 0) {
    logger_.error("%s showed no certificate", text.c_str());
    return;
  }
  // The TLS client announced the managed link itself.
  const bool managed = tls_client || (link.hello_flags & tcp_puncher_t::hello_flag_managed) != 0;
  if (managed) {
    logger_.info("connection from %s belongs to a managed link", text.c_str());
    // Looked up by certificate and not by address, so the match does not depend on the address the
    // socket came from.
    managed_client_conn_ref_t target = owner_->find_managed(link.fingerprint);
    if (!target) {
      logger_.error("no managed link waits for %s (%s)", text.c_str(),
                    link.fingerprint.to_hex().c_str());
      return;
    }
    target->take_accepted(link.stream, link.fingerprint);
    return;
  }
  logger_.info("connection from %s becomes a direct link", text.c_str());
  direct_client_conn_ref_t connection(new direct_client_conn_t(
      owner_->routing(), owner_->peer_context(), address, owner_->client_source()));
  // The order matters: this fiber lets go of the stream, the connection receives it, and only then
  // does start() spawn the fiber that attaches it.
  link.stream->detach();
  connection->set_stream(link.stream, link.fingerprint);
  connection->start();
  owner_->add_incoming_direct(address, connection);
}

void listen_sockets_t::drop_expired_expectations() {
  for (auto it = expectations_.begin(); it != expectations_.end();) {
    auto current = it;
    ++it;
    if (current->expires.passed()) expectations_.erase(current);
  }
}

// An address has at most one entry: announcing it again renews the deadline and the role. An empty
// fingerprint does not wipe out one given earlier.
void listen_sockets_t::expect_punched_peer(const net_address_t& address, std::uint8_t tls_role,
                                           const base::auto_blob_t& fingerprint) {
  if (!address.is_valid()) {
    logger_.error("punch expectation for an invalid address %s", address.to_string().c_str());
    return;
  }
  drop_expired_expectations();
  for (punch_expectation_t& entry : expectations_) {
    if (entry.peer == address) {
      entry.tls_role = tls_role;
      entry.expires = base::deadline_t::starting_now(limits_.expectation_ms);
      if (fingerprint.is_valid() && fingerprint.size() != 0) entry.fingerprint = fingerprint;
      return;
    }
  }
  // Makes room by dropping the oldest. The test for an empty list ends the loop even with a limit
  // of 0.
  while (expectations_.count() >= limits_.max_expectations && !expectations_.empty())
    expectations_.pop_front();
  expectations_.push_back(punch_expectation_t{
      address, tls_role, base::deadline_t::starting_now(limits_.expectation_ms), fingerprint});
}

void listen_sockets_t::forget_punched_peer(const net_address_t& address) {
  for (auto it = expectations_.begin(); it != expectations_.end(); ++it) {
    if (it->peer == address) {
      // One erase is enough, since expect_punched_peer keeps a single entry per address.
      expectations_.erase(it);
      return;
    }
  }
}

std::uint32_t listen_sockets_t::expectation_count() {
  // Expired entries go first, so the count covers only those that could still admit a socket.
  drop_expired_expectations();
  return expectations_.count();
}

// Pairs the local addresses with the listen ports, then adds the public address. With one IPv4
// interface, one IPv4 port entry 7070 of kind 0 and a different public address with port 9000, the
// list is the interface with 7070, the public address with 9000 as punch candidate, and the public
// address with 7070.
ip_endpoint_list_t listen_sockets_t::local_punch_candidates(const net_address_t& public_address,
                                                            const net_address_t& local_address) {
  std::vector<base::ip_address_t> addresses;
  auto add_address = [&](const base::ip_address_t& ip) {
    for (const base::ip_address_t& known : addresses)
      if (known == ip) return;
    addresses.push_back(ip);
  };
  base::network_interface_list_t interfaces;
  if (!interfaces_(interfaces)) {
    logger_.error("network interfaces unknown");
    // Starts again from an empty list, so nothing from the failed call is used. The local and
    // public addresses passed in can still give candidates.
    interfaces = base::network_interface_list_t();
  }
  std::uint32_t used = interfaces.count();
  // The cap counts interfaces before duplicates are dropped. The local address is added after it,
  // so it is never cut off.
  if (used > max_interfaces) {
    logger_.info("%u interfaces beyond %u ignored", used - max_interfaces, max_interfaces);
    used = max_interfaces;
  }
  for (std::uint32_t i = 0; i < used; ++i) add_address(interfaces[i].address);
  // Only the address is used; the ports come from the recorded entries.
  if (local_address.is_valid()) add_address(local_address.to_ip_address());

  ip_endpoint_list_t endpoints;
  auto add_endpoint = [&](std::uint32_t kind, const base::ip_address_t& ip, std::uint16_t port) {
    ip_endpoint_t endpoint;
    endpoint.kind = kind;
    endpoint.address = ip;
    endpoint.port = port;
    for (const ip_endpoint_t& known : endpoints)
      if (known == endpoint) return;
    endpoints.push_back(endpoint);
  };
  for (const listen_port_t& entry : ports_) {
    // Kind 1 is offered with local addresses only, kind 2 with the public address only, and kind 0
    // with both.
    if (entry.second_word != 0 || (entry.kind != 0 && entry.kind != 1)) continue;
    for (const base::ip_address_t& ip : addresses)
      if ((ip.is_v6() ? 1 : 0) == entry.family) add_endpoint(1, ip, entry.port);
  }
  if (public_address.is_valid()) {
    const base::ip_address_t ip = public_address.to_ip_address();
    add_endpoint(ip_endpoint_t::kind_punch, ip, public_address.first_port());
    for (const listen_port_t& entry : ports_)
      if (entry.second_word == 0 && (entry.kind == 0 || entry.kind == 2))
        add_endpoint(1, ip, entry.port);
  }
  logger_.info("%u punch candidates", static_cast<std::uint32_t>(endpoints.size()));
  std::uint32_t index = 0;
  for (const ip_endpoint_t& endpoint : endpoints)
    logger_.info("candidate %u: %s", ++index, endpoint.to_string().c_str());
  return endpoints;
}

}  // namespace tqnet
