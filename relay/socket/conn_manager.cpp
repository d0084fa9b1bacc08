#include "relay/socket/conn_manager.h"

#include "base/net/host_info.h"
#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "relay/peer/tcp_puncher.h"

namespace tqnet {

namespace {

const char* selection_text(std::uint8_t role) {
  return role == tcp_puncher_t::role_opener ? "selects the link" : "waits for the selection";
}

}  // namespace

connection_mgr_t::connection_mgr_t(config::config_provider_t* config, bool register_alias,
                                   const base::string_t& custom_client_id,
                                   const base::string_t& client_source,
                                   const base::string_t& relay_alpn,
                                   const fiber::fiber_ref_t& registration_listener,
                                   relay_connector_t::password_source_t password_source)
    : logger_("connection_mgr"),
      alias_pending_(register_alias),
      config_(config),
      finder_(std::make_unique<system_proxy_finder_t>()),
      registration_listener_(registration_listener),
      custom_client_id_(custom_client_id),
      client_source_(client_source) {
  credentials_ = load_credentials(*config_, relay_alpn);
  listening_ = std::make_unique<listen_sockets_t>(this);
  actor_ = fiber::spawn(
      fiber::current_scheduler(), [this] { run(); }, "connection_mgr");
  set_cleanup_fiber(actor_);
  relay_ = main_relay_conn_ref_t(new main_relay_conn_t(this, config_, credentials_.relay_server,
                                                       custom_client_id_, client_source_,
                                                       finder_.get(), listening_.get()));
  relay_->add_listener(actor_);
  if (password_source) relay_->set_password_source(std::move(password_source));
  relay_->start();
  config_->add_listener("tq.tqnet.listen_port", &listen_port_callback_);
}

connection_mgr_t::~connection_mgr_t() {
  logger_.info("stopping");
  config_->remove_listener_everywhere(&listen_port_callback_);
  // Links accepted from now on are not listed: nothing would stop them.
  stopping_ = true;
  const std::uint32_t direct_used = direct_.stop_all();
  const std::uint32_t managed_used = managed_.stop_all();
  const std::uint32_t relay_used = relay_servers_.stop_all();
  if (direct_used) logger_.warning("%u direct connections still had users", direct_used);
  if (managed_used) logger_.warning("%u managed connections still had users", managed_used);
  if (relay_used) logger_.warning("%u relay-server connections still had users", relay_used);
  main_relay_conn_ref_t relay = relay_;
  relay_.reset();
  if (relay) {
    relay->join();
    relay->remove_listener(actor_, true);
  }
  relay.reset();
  set_cleanup_fiber(fiber::fiber_ref_t());
  if (actor_) actor_->join();
  actor_.reset();
  // Its accept fibers end here; nothing else uses it any more.
  listening_.reset();
}

void connection_mgr_t::post_to_actor(fiber::msg_t* msg) {
  const fiber::msg_ref_t held(msg);
  if (actor_) fiber::post(actor_.get(), held);
}

void connection_mgr_t::post_power_change(bool sleeping) {
  if (sleeping) {
    post_to_actor(new suspend_connections_msg_t);
  } else {
    post_to_actor(new resume_connections_msg_t);
  }
}

void connection_mgr_t::set_short_timeouts(bool on) {
  if (relay_) relay_->set_short_timeouts(on);
}

base::string_t connection_mgr_t::relay_method_name() const {
  return relay_ ? relay_->connect_state().current_method : base::string_t();
}

bool connection_mgr_t::read_bool(const char* key) {
  return config::read_bool_setting(config_, key, false);
}

bool connection_mgr_t::is_listening_enabled() {
  base::string_t text;
  std::uint32_t value = 2;  // the built-in default
  if (config_->get("tq.tqnet.listen_socket", text)) base::try_string_to_uint32(text, value);
  return value != 0;
}

std::uint16_t connection_mgr_t::configured_listen_port() {
  base::string_t text;
  std::uint32_t value = 0;
  if (config_->get("tq.tqnet.listen_port", text) && !base::try_string_to_uint32(text, value))
    value = 0;
  if (value > 0xffff) {
    logger_.warning("listen port %s out of range: the default port", text.c_str());
    value = 0;
  }
  return static_cast<std::uint16_t>(value);
}

void connection_mgr_t::on_listen_port_setting() {
  // Any thread: the acceptors belong to the scheduler thread.
  post_to_actor(new listen_port_changed_msg_t);
}

managed_client_conn_ref_t connection_mgr_t::find_managed(const base::auto_blob_t& fingerprint) {
  for (const auto& entry : managed_.entries())
    if (entry.key == fingerprint)
      return managed_client_conn_ref_t(static_cast<managed_client_conn_t*>(entry.connection.get()));
  return managed_client_conn_ref_t();
}

void connection_mgr_t::add_incoming_direct(const net_address_t& address,
                                           const direct_client_conn_ref_t& connection) {
  if (stopping_) {
    logger_.info("direct %s accepted while stopping: closed", address.to_string().c_str());
    connection->join();
    return;
  }
  logger_.info("direct %s: accepted connection", address.to_string().c_str());
  direct_.add_unused(address, packet_conn_ref_t(connection));
  post_to_actor(new schedule_cleanup_msg_t);
}

void connection_mgr_t::reconnect() { post_to_actor(new reconnect_msg_t); }
void connection_mgr_t::suspend_connections() { post_to_actor(new suspend_connections_msg_t); }
void connection_mgr_t::resume_connections() { post_to_actor(new resume_connections_msg_t); }

vconn_conn_ref_t connection_mgr_t::get_relay_server_conn(const relay_group_t& group) {
  if (relay_ && relay_->relay_name() == group.name) {
    logger_.info("relay %s: the main relay connection", group.name.c_str());
    return vconn_conn_ref_t(relay_);
  }
  bool made_new = false;
  const packet_conn_ref_t conn = relay_servers_.get(group.name, [&] {
    made_new = true;
    logger_.info("relay %s: new connection", group.name.c_str());
    relay_server_conn_ref_t made(new relay_server_conn_t(
        this, listening_.get(), config_, credentials_.relay_server, group, custom_client_id_,
        client_source_, finder_.get(), [this] { return relay_method_name(); }));
    made->add_listener(actor_);
    made->start();
    return packet_conn_ref_t(made);
  });
  if (!made_new) logger_.info("relay %s: connection in use", group.name.c_str());
  return vconn_conn_ref_t(static_cast<vconn_conn_t*>(conn.get()));
}

direct_client_conn_ref_t connection_mgr_t::get_direct_conn(const net_address_t& address,
                                                           const base::auto_blob_t& fingerprint) {
  bool made_new = false;
  const packet_conn_ref_t conn = direct_.get(address, [&] {
    made_new = true;
    logger_.info("direct %s: new connection", address.to_string().c_str());
    direct_client_conn_ref_t made(new direct_client_conn_t(
        this, credentials_.peer, address, client_source_, &known_peers_, fingerprint));
    made->add_listener(actor_);
    made->start();
    return packet_conn_ref_t(made);
  });
  if (!made_new) logger_.info("direct %s: connection in use", address.to_string().c_str());
  return direct_client_conn_ref_t(static_cast<direct_client_conn_t*>(conn.get()));
}

managed_client_conn_ref_t connection_mgr_t::get_managed_conn(const base::auto_blob_t& fingerprint,
                                                             std::uint32_t peer_id,
                                                             std::uint8_t role) {
  bool made_new = false;
  const packet_conn_ref_t conn = managed_.get(fingerprint, [&] {
    made_new = true;
    logger_.info("managed %s: new connection, this end %s", fingerprint.to_hex().c_str(),
                 selection_text(role));
    managed_client_conn_ref_t made(new managed_client_conn_t(
        this, net_address_t(peer_id), role, credentials_.peer, fingerprint, client_source_));
    made->add_listener(actor_);
    made->start();
    return packet_conn_ref_t(made);
  });
  if (!made_new) logger_.info("managed %s: connection in use", fingerprint.to_hex().c_str());
  return managed_client_conn_ref_t(static_cast<managed_client_conn_t*>(conn.get()));
}

std::uint8_t connection_mgr_t::punch_role(const base::auto_blob_t& fingerprint,
                                          std::uint32_t peer_id, std::uint8_t vconn_role) const {
  if (fingerprint.is_valid() && fingerprint.size() != 0 && !credentials_.fingerprint.empty()) {
    const base::string_t peer = fingerprint.to_hex();
    if (credentials_.fingerprint < peer) return tcp_puncher_t::role_opener;
    if (peer < credentials_.fingerprint) return tcp_puncher_t::role_acceptor;
  }
  // The same certificate at both ends (a copied key pair).
  if (own_client_id_ != 0 && peer_id != 0 && own_client_id_ != peer_id)
    return own_client_id_ < peer_id ? tcp_puncher_t::role_opener : tcp_puncher_t::role_acceptor;
  return vconn_role;
}

void connection_mgr_t::on_crossed_opens(std::uint32_t peer_id) {
  const net_address_t peer(peer_id);
  for (const auto& entry : managed_.entries()) {
    auto* conn = static_cast<managed_client_conn_t*>(entry.connection.get());
    if (!conn || !(conn->peer_address() == peer)) continue;
    const std::uint8_t wanted = punch_role(entry.key, peer_id, conn->role());
    const base::string_t print = entry.key.to_hex();
    if (conn->set_role(wanted))
      logger_.info("managed %s: both ends dialled, this end %s", print.c_str(),
                   selection_text(wanted));
    else
      logger_.info("managed %s: both ends dialled after punching began; this end still %s",
                   print.c_str(), selection_text(conn->role()));
  }
}

packet_conn_ref_t connection_mgr_t::acquire_conn(const packet_conn_t* connection) {
  if (packet_conn_ref_t found = direct_.acquire(connection)) return found;
  if (packet_conn_ref_t found = managed_.acquire(connection)) return found;
  return relay_servers_.acquire(connection);
}

void connection_mgr_t::release_conn(const packet_conn_ref_t& connection) {
  if (!connection || connection.get() == relay_.get()) return;
  bool unused = false;
  if (!direct_.release(connection.get(), unused) && !managed_.release(connection.get(), unused))
    relay_servers_.release(connection.get(), unused);
  if (unused) post_to_actor(new schedule_cleanup_msg_t);
}

void connection_mgr_t::cleanup() {
  ++cleanups_run_;
  const struct {
    const char* kind;
    std::uint32_t before;
    std::uint32_t removed;
  } counts[] = {
      {"managed", static_cast<std::uint32_t>(managed_.entries().size()),
       managed_.cleanup(idle_limit_us_)},
      {"direct", static_cast<std::uint32_t>(direct_.entries().size()),
       direct_.cleanup(idle_limit_us_)},
      {"relay-server", static_cast<std::uint32_t>(relay_servers_.entries().size()),
       relay_servers_.cleanup(idle_limit_us_)},
  };
  for (const auto& count : counts)
    if (count.before || count.removed)
      logger_.info("clean-up: %u of %u %s connections dropped", count.removed, count.before,
                   count.kind);
}

void connection_mgr_t::suspend() {
  if (!relay_ || !relay_->is_started()) return;
  logger_.info("suspending connections");
  relay_->join();
  relay_servers_.stop_all();
  direct_.stop_all();
  managed_.stop_all();
}

void connection_mgr_t::resume() {
  if (!relay_ || relay_->is_started()) return;
  logger_.info("resuming the relay connection");
  relay_->start();
}

void connection_mgr_t::log_connection(packet_conn_t* connection, const result_t* closed) {
  base::string_t name;
  if (connection == relay_.get()) {
    name = "the relay connection";
  } else if (const auto* entry = direct_.find(connection)) {
    name = entry->key.to_string();
  } else if (const auto* entry = managed_.find(connection)) {
    name = entry->key.to_hex();
  } else if (const auto* entry = relay_servers_.find(connection)) {
    name = entry->key;
  } else {
    return;
  }
  if (closed)
    logger_.info("%s closed: %s", name.c_str(), result_to_string(*closed).c_str());
  else
    logger_.info("%s connected", name.c_str());
}

void connection_mgr_t::on_registered(std::uint32_t client_id, const base::string_t& alias) {
  logger_.info("registered as %u%s%s", client_id, alias.empty() ? "" : " ", alias.c_str());
  own_client_id_ = client_id;
  if (alias.empty() && alias_pending_ && read_bool("tq.features.register_alias")) {
    base::string_t prefix;
    base::string_t suffix;
    config_->get_or_clear("tq.features.register_alias.prefix", prefix);
    config_->get_or_clear("tq.features.register_alias.suffix", suffix);
    const base::string_t wanted = base::make_host_alias(prefix, suffix);
    if (wanted.empty()) {
      logger_.error("no alias can be made from this machine's name");
    } else {
      logger_.info("registering the alias %s", wanted.c_str());
      ++alias_registrations_;
      base::string_t registered;
      const result_t result = relay_ ? relay_->register_alias(wanted, registered)
                                     : result_t::from_result_code(result_invalid_state);
      if (result_is_success(result))
        logger_.info("alias %s registered", registered.c_str());
      else
        logger_.warning("alias registration failed: %s", result_to_string(result).c_str());
      alias_pending_ = false;
    }
  }
  if (registration_listener_)
    fiber::post(registration_listener_.get(), fiber::msg_ref_t(new relay_connect_msg_t));
}

void connection_mgr_t::run() {
  fiber::timer_t timer;
  logger_.info("actor started");
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (fiber::msg_cast<schedule_cleanup_msg_t>(msg)) {
      ++cleanups_scheduled_;
      logger_.info("clean-up in %u seconds", cleanup_delay_ms_ / 1000);
      timer.stop();
      timer.start(cleanup_delay_ms_);
    } else if (fiber::msg_cast<reconnect_msg_t>(msg)) {
      logger_.info("reconnecting the relay connection");
      if (relay_) relay_->request_reconnect();
    } else if (fiber::msg_cast<force_cleanup_msg_t>(msg)) {
      cleanup();
    } else if (fiber::msg_cast<suspend_connections_msg_t>(msg)) {
      suspend();
    } else if (fiber::msg_cast<resume_connections_msg_t>(msg)) {
      resume();
    } else if (fiber::msg_cast<listen_port_changed_msg_t>(msg)) {
      if (!stopping_) listening_->on_listen_port_changed();
    } else if (fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) {
      cleanup();
    } else if (auto* up = fiber::msg_cast<packet_conn_t::connect_msg_t>(msg)) {
      log_connection(up->connection, nullptr);
    } else if (auto* closed = fiber::msg_cast<packet_conn_t::close_msg_t>(msg)) {
      log_connection(closed->connection, &closed->result);
    } else if (fiber::msg_cast<packet_conn_t::disconnect_msg_t>(msg)) {
    } else if (auto* user = fiber::msg_cast<user_data_msg_t>(msg)) {
      on_registered(user->client_id, user->alias);
    } else {
      logger_.info("unexpected message %s; dropped", fiber::msg_t::name_of(msg).c_str());
    }
  }
  logger_.info("actor ended");
}

}  // namespace tqnet
