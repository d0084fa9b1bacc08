/*
 * Carries a session's tunnelled TCP connections, each in a fiber of its own. The server fiber
 * listens on the forward ports and announces accepted sockets to the peer; the client fiber
 * connects to destinations the peer names. Both keep a table of their connection fibers, route
 * incoming tunnel messages to them by connection id, and join them before they end. A connection
 * takes a budget slot first, then opens its socket, then runs the pump between socket and link
 * until it is over. The id tag, the counter and the session budget are common to both directions.
 */
#include "netservices/tunnel/tunnel_fibers.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/crypto/random.h"
#include "base/net/ip_address.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/tcp_socket.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {

// One connection's hold on its budgets and its way to the peer. A
// connection replaced under its id is cut off: its fiber ends without a
// packet, which would reach the peer under the id of the new one.
struct tunnel_connection_t final : i_tunnel_link_t {
  tunnel_connection_t(i_tunnel_link_t& link, std::shared_ptr<tunnel_slot_t> slot)
      : link(link), slot(std::move(slot)) {}
  const void* source() const override { return link.source(); }
  const void* buffer() const override { return link.buffer(); }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    if (!cut) link.push(packet, queue);
  }
  // Held by reference, so the link has to outlive every connection fiber; stop() sees to that by
  // joining them.
  i_tunnel_link_t& link;
  std::shared_ptr<tunnel_slot_t> slot;
  // Set by client_body before it tells the older fiber to quit. From then on push() drops
  // everything, including a close packet sent on the way out.
  bool cut = false;
};

namespace {

// The slot goes back when the connection's fiber body ends, not when its
// table entry goes (which may be much later).
class slot_until_return_t {
 public:
  // The connection has to outlive this object. In the fiber bodies it does, because their
  // connection parameter is destroyed after their locals.
  explicit slot_until_return_t(tunnel_connection_t& connection) : connection_(connection) {}
  ~slot_until_return_t() { connection_.slot.reset(); }
  slot_until_return_t(const slot_until_return_t&) = delete;
  slot_until_return_t& operator=(const slot_until_return_t&) = delete;

 private:
  tunnel_connection_t& connection_;
};

}  // namespace

namespace {

constexpr std::uint32_t data_queue = 2;
// Fifteen seconds for connect_body to reach its destination; after that the peer is told that the
// connection is closed.
constexpr std::uint32_t connect_deadline_ms = 15000;

// The connection is kept beside its fiber so that client_body can cut it off from outside.
struct entry_t {
  fiber::fiber_ref_t fiber;
  std::shared_ptr<tunnel_connection_t> connection;
};

// The live connections of a fiber, and the ones replaced under their id
// that have not ended yet.
struct table_t {
  std::map<std::uint64_t, entry_t> live;
  // Held on to so that join_all() waits for these as well; they are no longer found by id and get
  // no routed messages.
  std::vector<fiber::fiber_ref_t> replaced;

  // Runs when a message is routed or a connection is added, not when a fiber ends, so a finished
  // entry can stay for a while on a quiet tunnel.
  void prune() {
    // A connection's entry goes once its fiber has ended.
    const auto finished = [](const fiber::fiber_ref_t& fiber) {
      return fiber->state() == fiber::fiber_t::state_finished;
    };
    std::erase_if(live, [&](const auto& entry) { return finished(entry.second.fiber); });
    std::erase_if(replaced, finished);
  }
  // The connection fibers use the tunnel_fibers_t object and its link, so the body that spawned
  // them must not end before they do.
  void join_all() {
    for (auto& [id, entry] : live) entry.fiber->join();
    for (auto& fiber : replaced) fiber->join();
  }
};

// A message for one connection goes to its fiber; the broadcast id 0 to
// every fiber (and counts as not routed).
bool route(table_t& table, const fiber::msg_ref_t& msg) {
  // Removing finished fibers first keeps the message from being posted to one, and makes its id
  // count as unknown.
  table.prune();
  // Callers have already checked that this is a tunnel message, so the cast is used without a test
  // for null.
  auto* tunnel = fiber::msg_cast<tcp_tun_msg_t>(msg);
  if (tunnel->connection_id == 0) {
    // Each fiber gets its own copy, so that no message object is shared between receivers.
    for (auto& [id, entry] : table.live) fiber::post(entry.fiber.get(), tunnel->copy());
    return false;
  }
  const auto found = table.live.find(tunnel->connection_id);
  // Data may still arrive for a connection that has just ended here; it finds no entry and is
  // dropped.
  if (found == table.live.end()) return false;
  fiber::post(found->second.fiber.get(), msg);
  return true;
}

// Tag 0 stands for "not drawn yet" in client_body, so a random 0 is thrown away and four new bytes
// are drawn.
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
  // Emptying the reference makes a second stop() harmless and lets post() see that this fiber is
  // gone.
  fiber = fiber::fiber_ref_t();
}

}  // namespace

tunnel_fibers_t::tunnel_fibers_t(i_tunnel_link_t& link, tunnel_shared_t& shared,
                                 tunnel_policy_t policy, tunnel_pump_limits_t limits,
                                 tunnel_budget_t* service, std::uint32_t session_connections)
    : logger_("tcp_tunnel"),
      link_(link),
      shared_(shared),
      policy_(std::move(policy)),
      limits_(limits),
      service_budget_(service),
      session_budget_(std::make_shared<tunnel_budget_t>(session_connections)) {}

tunnel_fibers_t::~tunnel_fibers_t() { stop(); }

// The body takes the map by value, so later rule changes do not reach a running server; it has to
// be stopped and started again. There is room for one server fiber, so stop() comes before another
// start, and the call must be made from within a fiber, whose scheduler is used.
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
    // When both fibers get the message, the client receives a copy and the server the original, so
    // they never share one object. With a single receiver no copy is made.
    fiber::post(client_.get(), to_server && tunnel != nullptr ? tunnel->copy() : msg);
  }
  if (to_server) fiber::post(server_.get(), msg);
}

// Each body joins its own connections before it returns, so after this call no tunnel fiber is
// left that could use the link.
void tunnel_fibers_t::stop() {
  quit_and_join(server_);
  quit_and_join(client_);
}

tunnel_fibers_t::connection_ref_t tunnel_fibers_t::new_connection(std::uint64_t id) {
  // Null means that one of the budgets is spent. No slot is held then, and the caller has to turn
  // the connection away.
  std::shared_ptr<tunnel_slot_t> slot = tunnel_slot_t::take(session_budget_, service_budget_);
  if (slot) return std::make_shared<tunnel_connection_t>(link_, std::move(slot));
  // take() does not tell which bound was hit, so it is worked out from the session's count, to
  // name the right limit in the log.
  const bool session_full = session_budget_->open() >= session_budget_->limit();
  logger_.warning("Tunnel connection %016llx refused: %u connections of the %s are open",
                  static_cast<unsigned long long>(id),
                  session_full ? session_budget_->limit() : service_budget_->limit(),
                  session_full ? "session" : "service");
  return nullptr;
}

void tunnel_fibers_t::server_body(tcp_tunnel_map_t map) {
  logger_.info("Tunnel server starts");
  map.log_entries();
  base::data::array_t<tqnet::tcp_socket_ref_t> listeners;
  const base::data::array_t<std::uint16_t> ports = map.forward_ports();
  if (ports.size() > tunnel_listen_ports) {
    logger_.warning("Tunnels name %u ports to listen on; the first %u are served", ports.size(),
                    tunnel_listen_ports);
  }
  // Counts the ports tried, not those that worked: with 70 ports the loop ends at the 65th, even
  // if some of the first 64 could not be opened.
  std::uint32_t tried = 0;
  for (const std::uint16_t port : ports) {
    if (tried++ == tunnel_listen_ports) break;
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
      // Every attempt gets a new socket, so nothing of a failed listen is carried into the next
      // one.
      listener = tqnet::tcp_socket_ref_t(new tqnet::tcp_socket_t);
      result = listener->listen_address(address, port);
      if (result_is_success(result)) break;
    }
    if (!result_is_success(result)) {
      logger_.error("Tunnel port %u cannot be listened on: %s", port,
                    result_to_string(result).c_str());
      // One port that is taken does not stop the others; it is logged and left out of the count
      // below.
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
    // The message does not say which listener it is for, so each is asked in turn until one
    // recognises the event.
    for (const tqnet::tcp_socket_ref_t& listener : listeners) {
      if (!tqnet::stream_event<tqnet::tcp_socket_t::accept_msg_t>(listener.get(), msg)) continue;
      // The tag fills the upper 32 bits and the counter the lower: tag 5 with the counter at 0
      // gives 0x0000000500000001. The counter moves on even if the connection is then refused, so
      // the next one gets another number.
      const std::uint64_t id = std::uint64_t{shared_.ids.tag} << 32 | ++shared_.ids.counter;
      table.prune();
      connection_ref_t connection = new_connection(id);
      if (!connection) {
        // Taken and closed at once: the listener stays armed for the next.
        tqnet::tcp_socket_ref_t refused(new tqnet::tcp_socket_t);
        if (result_is_success(refused->accept(*listener))) refused->close();
        break;
      }
      // The new fiber does the accept itself, with the listener passed along, so this loop goes
      // straight back to its messages.
      table.live[id] = {
          fiber::spawn_child(fiber::current_scheduler(),
                             base::ret_method_t<void>(this, &tunnel_fibers_t::accept_body, id,
                                                      listener, map, connection),
                             "tcp_tun_accept"),
          connection};
      break;
    }
  }
  // Connections still running when the server is told to quit are waited for here, before the
  // listeners and the table go.
  table.join_all();
  listening_ = 0;
}

void tunnel_fibers_t::client_body(tcp_tunnel_map_t map) {
  logger_.info("Tunnel client starts");
  table_t table;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_cast<fiber::quit_msg_t>(msg)) break;
    // Has to come before the general tunnel branch: a connect is a tcp_tun_msg_t too, and route()
    // would look for an id that has no entry yet.
    if (auto* connect = fiber::msg_cast<tcp_tun_connect_msg_t>(msg)) {
      const std::uint64_t id = connect->connection_id;
      logger_.info("Tunnel connection %016llx to %s:%u asked for",
                   static_cast<unsigned long long>(id), connect->host.c_str(), connect->port);
      // Both must agree: the map has to name this destination, and the policy has to accept the
      // host. The policy is asked only once the map allows it.
      if (!map.backward_allows(connect->host, connect->port) || !policy_(connect->host)) {
        logger_.error("Tunnel destination %s:%u is not allowed", connect->host.c_str(),
                      connect->port);
        // The peer already uses this id for its own socket, so a refusal is answered with a close
        // and not passed over in silence.
        link_.push(tqnet::packet_ref_t(new tunnel_close_packet_t(id)), data_queue);
        continue;
      }
      // Done before the lookup, so that a connection which has already ended under this id is not
      // treated as one to be replaced.
      table.prune();
      // The same id again: the older connection ends without a word and
      // the newer one takes its place.
      const auto older = table.live.find(id);
      if (older != table.live.end()) {
        logger_.warning("Tunnel connection %016llx announced again; the older one ends",
                        static_cast<unsigned long long>(id));
        // Cut first and told to quit second: whatever the older fiber still sends while ending
        // would otherwise close the new connection at the peer.
        older->second.connection->cut = true;
        fiber::post(older->second.fiber.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
        table.replaced.push_back(older->second.fiber);
        table.live.erase(older);
      }
      // The replaced connection gives its slot back when its body returns, so for a moment the old
      // and the new one may both count.
      connection_ref_t connection = new_connection(id);
      if (!connection) {
        link_.push(tqnet::packet_ref_t(new tunnel_close_packet_t(id)), data_queue);
        continue;
      }
      // Our own later ids must not collide with the peer's.
      while (shared_.ids.tag == 0 || shared_.ids.tag == static_cast<std::uint32_t>(id >> 32)) {
        logger_.warning("Tunnel tag clashes with the peer's; drawing another");
        // The peer's tag is the upper half of the id: 5 for 0x0000000500000001. The loop runs
        // until ours is neither 0 nor that value; ids given out earlier keep the old tag.
        shared_.ids.tag = random_tag();
      }
      table.live[id] = {
          fiber::spawn_child(fiber::current_scheduler(),
                             base::ret_method_t<void>(this, &tunnel_fibers_t::connect_body,
                                                      connect->host, connect->port, id, connection),
                             "tcp_tun_connect"),
          connection};
    } else if (fiber::msg_cast<tcp_tun_msg_t>(msg)) {
      route(table, msg);
    }
  }
  table.join_all();
}

void tunnel_fibers_t::accept_body(std::uint64_t id, tqnet::tcp_socket_ref_t listener,
                                  tcp_tunnel_map_t map, connection_ref_t connection) {
  // Declared first and so destroyed last: the budget slot becomes free after this body has let go
  // of its socket.
  const slot_until_return_t slot(*connection);
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  socket->set_nodelay(true);
  const result_t accepted = socket->accept(*listener);
  if (!result_is_success(accepted)) {
    logger_.error("Tunnel accept failed: %s", result_to_string(accepted).c_str());
    // No close packet is needed here, as the peer has not been told of this id yet.
    return;
  }
  base::ip_address_t local;
  std::uint16_t port = 0;
  // The listener carries no rule with it, so the port it is bound to is read back and used to look
  // up the destination.
  if (!listener->local_address(local, port)) {
    logger_.error("Tunnel listener's address unknown");
    return;
  }
  const tcp_tunnel_dest_t destination = map.forward_destination(port);
  // Sent before the pump starts, so that the peer hears of the id and its destination ahead of any
  // data for it.
  connection->push(
      tqnet::packet_ref_t(new tunnel_open_packet_t(destination.host, destination.port, id)),
      data_queue);
  // The pump is given the connection as its link and not link_ itself, so that cutting the
  // connection off silences the pump too.
  run_tunnel_pump(*connection, shared_.room, *socket, id, logger_, limits_);
}

void tunnel_fibers_t::connect_body(base::string_t host, std::uint16_t port, std::uint64_t id,
                                   connection_ref_t connection) {
  const slot_until_return_t slot(*connection);
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  socket->set_nodelay(true);
  // A request without a host means this machine.
  const base::string_t target = host.empty() ? base::string_t("127.0.0.1") : host;
  const result_t connected =
      socket->connect(target, port, base::deadline_t::starting_now(connect_deadline_ms));
  if (!result_is_success(connected)) {
    // Goes through the connection, not straight to link_: if the id was announced again during the
    // connect, this close is dropped and does not hit the newer connection.
    connection->push(tqnet::packet_ref_t(new tunnel_close_packet_t(id)), data_queue);
    return;
  }
  run_tunnel_pump(*connection, shared_.room, *socket, id, logger_, limits_);
}

}  // namespace app
