#include "relay/link/relay_server_conn.h"

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/packet_registration.h"
#include "net/packets/packet_aliases.h"

namespace tqnet {

relay_server_conn_t::relay_server_conn_t(
    vconn_routing_t* manager, i_punch_listening_t* listening, config::config_provider_t* config,
    const tls_context_ref_t& context, const relay_group_t& group,
    const base::string_t& custom_client_id, const base::string_t& client_source,
    system_proxy_finder_t* finder, method_name_fn_t method_name)
    : vconn_conn_t(manager, listening, context),
      logger_("relay_server_conn"),
      connector_(
          std::make_unique<relay_connector_t>(finder, custom_client_id, client_source, false)),
      config_(config),
      group_(group),
      method_name_(std::move(method_name)) {
  connector_->set_tls_context(tls_context());
  connector_->set_retry(false);
  // Not a registration: the relay does not list this link as the client's.
  connector_->set_hello_flag(false);
}

relay_server_conn_t::~relay_server_conn_t() { join(); }

void relay_server_conn_t::start() {
  if (is_started()) return;
  adopt_fiber(fiber::spawn(fiber::current_scheduler(), [this] { run(); }));
}

void relay_server_conn_t::run() {
  connector_->attach();
  if (config_) connector_->load_settings(*config_, false);
  connector_->set_relays(relay_group_list_t{group_});
  const base::string_t method = method_name_ ? method_name_() : base::string_t();
  if (method.empty())
    logger_.warning("the main relay link names no connection method");
  else if (!connector_->prefer_method(method))
    logger_.warning("no connection method %s for relay %s", method.c_str(), group_.name.c_str());

  packet_stream_ref_t stream;
  const result_t connected = connector_->connect(stream);
  if (!result_is_success(connected) || !stream) {
    logger_.info("relay %s not reached: %s", group_.name.c_str(),
                 result_to_string(connected).c_str());
    // Closed for good at once: whoever waits on it learns now, not at its
    // own time-out, and the manager drops it at its next clean-up.
    on_disconnected(connected, true);
    return;
  }
  packet_channel_ref_t channel(new packet_channel_t(stream.get(), true));
  register_network_packet_types(*channel);
  if (const relay_accept_ref_t& accept = connector_->accept_reply()) {
    set_relay_name(accept->short_text);
    set_relay_address(accept->public_address);
  }
  set_relay_version(connector_->protocol_version());
  logger_.info("linked to relay %s", relay_name().c_str());

  connection_scope_t scope;
  scope.begin(this, channel, true);
  stream->start_reading(true);
  open_punch_listeners();
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) break;
    if (scope.ends_link(msg, stream.get())) break;
    if (auto refused = packet_from<packet_03_t>(msg, channel.get())) {
      logger_.error("relay %s ends the link: %s", relay_name().c_str(),
                    result_to_string(refused->result).c_str());
      scope.set_result(refused->result);
      break;
    }
    if (!handle_message(msg)) logger_.error("unexpected %s", fiber::msg_t::name_of(msg).c_str());
  }
  logger_.info("link to relay %s ends", relay_name().c_str());
  scope.end();
  channel.reset();
  stream->start_reading(false);
}

}  // namespace tqnet
