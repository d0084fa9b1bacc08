/*
 * Dials a peer by address, or takes over a finished link, and serves it until it ends. start()
 * puts run() on its own fiber; run() attaches the stream given by set_stream or calls connect(),
 * and then enters run_client_link. connect() chooses the certificate to pin before the handshake
 * and settles the one shown afterwards, against the relay's word or the fingerprint store. A
 * failed connect is reported through on_disconnected, a link that was up through the connection
 * scope. The stream therefore has to be set before start.
 */
#include "relay/peer/direct_conn.h"

#include "base/error/result_codes.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/packet_registration.h"
#include "net/tcp_socket.h"
#include "relay/peer/peer_link.h"

namespace tqnet {

namespace {

base::string_t fingerprint_key(const net_address_t& address) {
  return address.host_text() + base::string_t::format(":%u", address.first_port());
}

}  // namespace

// The first hit is the only one, since both writers look for the key before adding it. An empty
// result means there is nothing to pin.
base::auto_blob_t peer_fingerprints_t::recorded(const net_address_t& address) const {
  const base::string_t key = fingerprint_key(address);
  for (const entry_t& entry : entries_)
    if (entry.address == key) return entry.fingerprint;
  return base::auto_blob_t();
}

// A mismatch returns false and leaves the entry alone, so a refused certificate never displaces
// the first. A match does not move the entry either: age counts from insertion, and an address in
// steady use can still be dropped when the list is full.
bool peer_fingerprints_t::check_and_record(const net_address_t& address,
                                           const base::auto_blob_t& fingerprint) {
  const base::string_t key = fingerprint_key(address);
  for (const entry_t& entry : entries_)
    if (entry.address == key) return entry.fingerprint == fingerprint;
  while (entries_.count() >= capacity) entries_.pop_front();
  entries_.push_back(entry_t{key, fingerprint});
  return true;
}

void peer_fingerprints_t::replace(const net_address_t& address,
                                  const base::auto_blob_t& fingerprint) {
  const base::string_t key = fingerprint_key(address);
  for (entry_t& entry : entries_) {
    if (entry.address == key) {
      // Overwritten in place: the entry keeps its age, and the key stays unique.
      entry.fingerprint = fingerprint;
      return;
    }
  }
  while (entries_.count() >= capacity) entries_.pop_front();
  entries_.push_back(entry_t{key, fingerprint});
}

// The store is held as a bare pointer and read on the connection's fiber, so it must outlive the
// connection.
direct_client_conn_t::direct_client_conn_t(
    vconn_routing_t* manager, const tls_context_ref_t& context, const net_address_t& peer,
    const base::string_t& hello_text, peer_fingerprints_t* known, const base::auto_blob_t& expected)
    : client_conn_t(manager),
      logger_("direct_client_conn"),
      context_(context),
      peer_(peer),
      expected_(expected),
      hello_text_(hello_text),
      known_(known) {}

// The fiber runs run() on this object and must have finished before the members go.
direct_client_conn_t::~direct_client_conn_t() { join(); }

// A stream set here makes run() skip connect(), and with it the checks against expected_ and
// known_. The fingerprint is the one from the caller's own handshake.
void direct_client_conn_t::set_stream(const packet_stream_ref_t& stream,
                                      const base::auto_blob_t& fingerprint) {
  stream_ = stream;
  fingerprint_ = fingerprint;
}

void direct_client_conn_t::start() {
  // A second start does nothing; two fibers must not run over the same stream.
  if (is_started()) return;
  adopt_fiber(fiber::spawn(
      fiber::current_scheduler(), [this] { run(); }, "direct_client_conn"));
}

// The TCP connect and the handshake are each given step_timeout_ms_ anew, so the second does not
// lose the time the first has used.
result_t direct_client_conn_t::connect() {
  logger_.info("connecting to %s", peer_.to_string().c_str());
  tcp_socket_ref_t socket(new tcp_socket_t);
  socket->set_reuse_address(true);
  socket->set_keepalive(true, 10000, 2000);
  result_t result = socket->connect(peer_.host_text(), peer_.first_port(),
                                    base::deadline_t::starting_now(step_timeout_ms_));
  if (!result_is_success(result)) {
    logger_.error("connect to %s: %s", peer_.to_string().c_str(), result_to_string(result).c_str());
    return result;
  }
  peer_link_t link;
  // The certificate the relay named, else one seen at this address before,
  // is pinned before our hello.
  const bool vouched = expected_.is_valid() && expected_.size() != 0;
  // With neither source the pin stays empty, and check_and_record below treats the certificate as
  // a first use.
  const base::auto_blob_t pinned =
      vouched ? expected_ : (known_ ? known_->recorded(peer_) : base::auto_blob_t());
  result = secure_peer_link(stream_ref_t(socket), true, *context_, 0, hello_text_, step_timeout_ms_,
                            link, pinned);
  if (!result_is_success(result)) {
    logger_.error("TLS or hello with %s: %s", peer_.to_string().c_str(),
                  result_to_string(result).c_str());
    return result;
  }
  logger_.info("connected to %s", peer_.to_string().c_str());
  // Set before the checks below. If one of them fails, run() drops the stream, while the
  // fingerprint can still be read.
  stream_ = link.stream;
  fingerprint_ = link.fingerprint;
  // Without a certificate there is no identity to compare, and an empty one must not be recorded
  // as the first seen.
  if (!fingerprint_.is_valid() || fingerprint_.size() == 0) {
    logger_.error("%s showed no certificate", peer_.to_string().c_str());
    return result_t::from_result_code(result_invalid_state);
  }
  if (vouched) {
    if (!fingerprint_matches(fingerprint_, expected_)) {
      logger_.error("%s showed another certificate than the relay named",
                    peer_.to_string().c_str());
      return result_t::from_category_code(1, tqnet_invalid_cert);
    }
    // The relay's word is newer than what was seen here before.
    if (known_) known_->replace(peer_, fingerprint_);
    return result;
  }
  if (known_ && !known_->check_and_record(peer_, fingerprint_)) {
    logger_.error("%s showed another certificate than before", peer_.to_string().c_str());
    return result_t::from_result_code(result_hash_mismatch);
  }
  return result;
}

void direct_client_conn_t::run() {
  if (stream_) {
    // Counterpart of the caller's detach: from here on the stream's events come to this fiber.
    stream_->attach();
  } else {
    const result_t result = connect();
    if (!result_is_success(result)) {
      // Tells the listeners and ends the opens already waiting, both with connect()'s result.
      on_disconnected(result, true);
      logger_.info("connection to %s ends: %s", peer_.to_string().c_str(),
                   result_to_string(result).c_str());
      stream_.reset();
      return;
    }
  }
  run_client_link(*this, stream_, logger_);
  stream_.reset();
}

void run_client_link(client_conn_t& connection, const packet_stream_ref_t& stream,
                     base::logger_t& logger) {
  packet_channel_ref_t channel(new packet_channel_t(stream.get(), true));
  // The packet types and the scope must be in place before reading starts, or the first packets
  // would find nobody to take them.
  register_network_packet_types(*channel);
  connection_scope_t scope;
  scope.begin(&connection, channel, true);
  stream->start_reading(true);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(false);
    // An empty message is the request to quit.
    if (!msg) break;
    if (scope.ends_link(msg, stream.get())) break;
    if (auto refused = packet_from<packet_03_t>(msg, channel.get())) {
      logger.error("peer ended the link: %s", result_to_string(refused->result).c_str());
      // Without this the close message would not carry the code the peer gave.
      scope.set_result(refused->result);
      break;
    }
    // A message that nobody takes is logged and does not end the link.
    if (!connection.handle_message(msg))
      logger.error("unexpected %s", fiber::msg_t::name_of(msg).c_str());
  }
  logger.info("link ends");
  // The scope was begun with the channel, so it ends first. The channel holds only a bare stream
  // pointer and goes while the caller's reference still keeps the stream.
  scope.end();
  channel.reset();
  stream->start_reading(false);
}

}  // namespace tqnet
