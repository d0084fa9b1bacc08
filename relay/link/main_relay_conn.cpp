#include "relay/link/main_relay_conn.h"

#include "base/strings/text_number.h"
#include "fiber/deferred_messages.h"
#include "fiber/scheduler.h"
#include "net/packet_registration.h"

namespace tqnet {

namespace {

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

}  // namespace

main_relay_conn_t::main_relay_conn_t(vconn_routing_t* manager, config::config_provider_t* config,
                                     const tls_context_ref_t& tls_context,
                                     const base::string_t& custom_client_id,
                                     const base::string_t& client_source,
                                     system_proxy_finder_t* finder, i_punch_listening_t* listening)
    : vconn_conn_t(manager, listening, tls_context),
      events_(this),
      logger_("main_relay_conn"),
      connector_(
          std::make_unique<relay_connector_t>(finder, custom_client_id, client_source, false)),
      config_(config),
      settings_(*config) {}

class main_relay_conn_t::wake_link_t : public wake_reporter_t {
 public:
  explicit wake_link_t(main_relay_conn_t* connection) : connection_(connection) {}
  bool wake_enabled() override { return connection_ && connection_->wox_enabled(); }
  bool report(const std::uint8_t (&id)[16], const base::mac_address_t& mac,
              result_t& result) override {
    if (!connection_ || connection_->state() != state_connected) return false;
    result = connection_->report_wox_device(id, mac_list_t{mac});
    return true;
  }
  void cut() { connection_ = nullptr; }

 private:
  main_relay_conn_t* connection_;
};

main_relay_conn_t::~main_relay_conn_t() { join(); }

void main_relay_conn_t::set_password_source(relay_connector_t::password_source_t source) {
  connector_->set_password_source(std::move(source));
}

void main_relay_conn_t::on_wake_request(const packet_17_t& packet) {
  if (!wox_enabled()) {
    logger_.info("wake request through this client: switched off");
    return;
  }
  if (packet.kind == 2) {
    std::vector<device_id_t> ids;
    for (const packet_17_t::entry_t& entry : packet.entries) ids.push_back(entry.id);
    logger_.info("%zu wake devices from the relay", ids.size());
    settings_.devices_pushed(ids);
    return;
  }
  if (packet.kind != 1 || packet.entries.empty()) return;
  if (!wake_requester_) {
    wake_link_ = base::auto_acquire_t<wake_link_t>(new wake_link_t(this));
    wake_requester_ = wake_requester_ref_t(new wake_requester_t(
        wake_reporter_ref_t(wake_link_.get()),
        wake_admission_ ? *wake_admission_ : wake_admission_t(), wake_timing_));
  }
  wake_requester_->start(wake_devices_of(packet));
}

void main_relay_conn_t::start() {
  if (is_started()) return;
  adopt_fiber(fiber::spawn(
      fiber::current_scheduler(), [this] { run(); }, "main_relay_conn"));
}

void main_relay_conn_t::on_connected(const packet_channel_ref_t& channel) {
  packet_conn_t::on_connected(channel);
  settings_.link_in_use();
}

void main_relay_conn_t::on_disconnected(const result_t& result, bool final) {
  settings_.link_ended();
  vconn_conn_t::on_disconnected(result, final);
}

void main_relay_conn_t::on_connectivity_changed(std::uint32_t level) {
  events_.on_connectivity_changed(static_cast<std::int32_t>(level), actor_fiber());
}

void main_relay_conn_t::request_reconnect() {
  if (fiber::fiber_t* actor = actor_fiber())
    fiber::post(actor, fiber::msg_ref_t(new reconnect_msg_t));
}

void main_relay_conn_t::subscribe_connect_state() {
  events_.subscribe_connect_state(connector_->status());
}

void main_relay_conn_t::unsubscribe_connect_state() { events_.unsubscribe_connect_state(); }

base::string_t main_relay_conn_t::read(const char* key) {
  base::string_t value;
  if (config_) config_->get_or_clear(key, value);
  return value;
}

std::uint32_t main_relay_conn_t::relay_type() {
  std::uint32_t value = 0;
  return base::try_string_to_uint32(read(key_type), value) ? value : 0;
}

void main_relay_conn_t::notify_user_data(std::uint32_t client_id, const base::string_t& alias) {
  notify_listeners([&] { return fiber::msg_ref_t(new user_data_msg_t(this, client_id, alias)); });
}

void main_relay_conn_t::on_status(const connect_state_t& state) {
  settings_.connect_state_changed(state.state, state.result);
  events_.publish_connect_state(state);
}

result_t main_relay_conn_t::connect_handler(const fiber::msg_ref_t& msg) {
  if (fiber::msg_cast<reconnect_msg_t>(msg)) return code(result_reconnect);
  if (auto* change = fiber::msg_cast<connectivity_changed_msg_t>(msg)) {
    if (change->level < 2) return code(result_success);
    logger_.info("network back (level %d): searching again", change->level);
    return code(result_reconnect);
  }
  return code(result_postpone);
}

std::uint32_t main_relay_conn_t::drain_reconnects() {
  std::uint32_t count = 0;
  fiber::deferred_messages_t others;
  fiber::fiber_t* self = fiber::current();
  while (self->has_messages()) {
    fiber::msg_ref_t msg = self->pop_message(false);
    if (fiber::msg_cast<reconnect_msg_t>(msg))
      ++count;
    else
      others.defer(msg);
  }
  others.repost();
  return count;
}

void main_relay_conn_t::run() {
  logger_.info("starting");
  network_monitor_t monitor(this);
  monitor.start();
  connector_->attach();
  connector_->set_tls_context(tls_context());
  connector_->set_retry(true);
  connector_->set_hello_flag(true);
  connector_->set_state_callback([this](const connect_state_t& state) { on_status(state); });
  for (;;) {
    if (config_) connector_->load_settings(*config_, true);
    settings_.search_started();
    packet_stream_ref_t stream;
    const result_t result = connector_->connect(
        stream, [this](const fiber::msg_ref_t& msg) { return connect_handler(msg); });
    if (result == code(result_reconnect) || drain_reconnects() > 0) continue;
    if (!result_is_success(result)) {
      logger_.info("relay search ended: %s", result_to_string(result).c_str());
      break;
    }
    if (run_link(stream)) break;
  }
  connector_->stop();
  connector_->set_state_callback(nullptr);
  // Wake tasks report through this connection: none outlives the actor.
  if (wake_link_) wake_link_->cut();
  fiber::current()->join_children();
  wake_requester_.reset();
  wake_link_.reset();
  logger_.info("ended");
}

void main_relay_conn_t::register_client(packet_channel_t&) {
  const relay_accept_ref_t accept = connector_->accept_reply();
  if (!accept) return;
  logger_.info("registered as %u \"%s\" at %s", accept->client_id, accept->alias.c_str(),
               accept->short_text.c_str());
  set_relay_name(accept->short_text);
  set_relay_version(connector_->protocol_version());
  if (accept->flags & relay_accept_t::flag_network_id)
    logger_.info("network id %s", accept->network_id.c_str());
  if (accept->relay_type()) logger_.info("relay of type 1");
  if (settings_.accept_processed(*accept))
    notify_listeners([this] { return fiber::msg_ref_t(new relay_type_changed_msg_t(this)); });
  set_relay_address(accept->public_address);
}

bool main_relay_conn_t::run_link(const packet_stream_ref_t& stream) {
  if (config_) connector_->save_last_relay(*config_);
  stream->attach();
  packet_channel_ref_t channel(new packet_channel_t(stream.get(), true));
  register_network_packet_types(*channel);
  events_.attach_link(*channel);
  register_client(*channel);
  const relay_accept_ref_t accept = connector_->accept_reply();

  link_end_t end;
  {
    connection_scope_t scope;
    scope.begin(this, channel, false);
    stream->start_reading(true);
    if (accept && (accept->flags & relay_accept_t::flag_identity))
      notify_user_data(accept->client_id, accept->alias);
    update_client_info(client_info_);
    logger_.info("online at relay %s", relay_name().c_str());
    if (accept && !accept->devices.empty() && wox_enabled())
      logger_.info("%zu wake devices", accept->devices.size());
    send_local_network_report();
    end = receive_loop(*stream);
    scope.set_result(end.result);
    if (end.final) scope.set_final();
  }
  collector_.reset();
  pending_network_digest_ = base::string_t();
  channel.reset();
  return end.final;
}

void main_relay_conn_t::update_client_info(const client_info_t& record) {
  if (!record.filled) return;
  // Kept whole, names too (an assignment leaves them out): the digest is of
  // the record as given, so the registration's call with the kept record
  // finds an unchanged one unchanged.
  client_info_.assign_whole(record);
  if (state() != state_connected || !channel()) return;
  base::string_t digest;
  if (!settings_.client_info_changed(record, digest)) return;
  settings_.client_info_sent(digest);
  logger_.info("client information sent");
  // Through the actor's queue: callers run on fibers of their own. The
  // packet holds a copy, which leaves the names and the further texts out.
  send_packet(packet_ref_t(new client_info_packet_t(record)));
}

}  // namespace tqnet
