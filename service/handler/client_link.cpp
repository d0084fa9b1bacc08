#include "service/handler/client_link.h"

#include <unistd.h>

#include "addressbook/notification_host.h"
#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "app/platform/settings_unlock.h"
#include "base/net/host_info.h"
#include "config/network/tncl_service.h"
#include "config/store/config_item.h"
#include "fiber/core_msgs.h"
#include "net/framing/packet_endpoint.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/service/config_handover.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/packet_registrations.h"
#include "protocol/service/registration_sets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "relay/link/relay_events.h"
#include "service/core/service_core.h"
#include "service/handler/handler_state.h"

namespace app {
namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;

// The kind a packet's policy row is chosen by; 0 for an id whose rows
// cover every kind.
std::uint32_t policy_kind(const tqnet::packet_t& packet) {
  if (auto* control = dynamic_cast<const service_packet_12_t*>(&packet)) return control->kind;
  if (auto* command = dynamic_cast<const session_packet_45_t*>(&packet)) return command->value;
  if (auto* secret = dynamic_cast<const access_secret_packet_t*>(&packet)) return secret->kind;
  return 0;
}

// The hand-over's sink over the link's writer.
class writer_sink_t : public i_packet_sink_t {
 public:
  explicit writer_sink_t(framed_packet_writer_t& writer) : writer_(writer) {}
  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    writer_.send(packet);
  }
  packet_statistics_t statistics() const override { return {}; }

 private:
  framed_packet_writer_t& writer_;
};

}  // namespace

link_identity_t verify_link(ipc_socket_t& socket, const ipc_process_info_t& peer) {
  link_identity_t identity;
  // Nobody's uid until the kernel has spoken.
  identity.uid = 0xFFFFFFFEu;
  const std::optional<ipc_peer_t> kernel = socket.verified_peer();
  if (!kernel) return identity;
  identity.uid = kernel->uid;
  identity.pid = kernel->process.pid;
  if (peer.process.pid == kernel->process.pid && peer.user_id == kernel->uid) {
    identity.role = peer.role;
  }
  return identity;
}

client_link_t::client_link_t(service_core_t& core, handler_state_t& state,
                             const ipc_process_info_t& peer, ipc_socket_t& socket,
                             framed_packet_writer_t& writer)
    : core_(core),
      state_(state),
      log_("service_handler"),
      record_(peer),
      identity_(verify_link(socket, peer)),
      socket_(socket),
      writer_(writer),
      relay_(core.relay_conn()) {
  if (identity_.role != peer.role) {
    log_.warning("Link %s: registration (role %u, user %u) does not match the process (user %u)",
                 peer.text.c_str(), peer.role, peer.user_id, identity_.uid);
  }
  record_.user_id = identity_.uid;
  record_.role = identity_.role;
}

client_link_t::~client_link_t() { clean_up(); }

void client_link_t::send(const tqnet::packet_t& packet) { writer_.send(packet); }

bool client_link_t::forward(std::uint32_t role, const tqnet::packet_ref_t& packet, bool all) {
  return core_.send_to_processes(static_cast<std::int32_t>(role), record_.user_id, packet, all);
}

policy_facts_t client_link_t::facts() const {
  policy_facts_t facts;
  facts.system_wide = core_.is_system_wide();
  facts.service_uid = static_cast<std::uint32_t>(::geteuid());
  facts.console_uid = base::console_user_uid();
  for (const session_entry_t* session : core_.sessions()) {
    if (session->host_kind == 1) facts.session_running = true;
  }
  facts.last_frontend_of_user = true;
  for (const ipc_connection_entry_t& entry : core_.ipc_connections()) {
    if (entry.fiber.get() == fiber::current()) continue;
    if (entry.role == static_cast<std::int32_t>(ipc_role_frontend) &&
        entry.sub_id == record_.user_id) {
      facts.last_frontend_of_user = false;
    }
  }
  return facts;
}

bool client_link_t::admit(std::uint8_t id, std::uint32_t kind) {
  policy_facts_t now = facts();
  const policy_row_t* row = find_policy_row(id, kind);
  if (row != nullptr && row->reach == policy_reach_t::machine_unlocked && now.system_wide) {
    now.sender_unlocked = holds_settings_unlock(identity_.pid);
  }
  const policy_decision_t decision = decide_packet(id, kind, identity_, now);
  if (!decision.admitted) {
    log_.warning("Refused 0x%02x (kind %u) from %s (user %u, role %u): %s", id, kind,
                 record_.text.c_str(), identity_.uid, identity_.role, decision.why);
  }
  return decision.admitted;
}

void client_link_t::install_packet(std::uint8_t id) {
  const service_packet_type_t* type = find_service_packet_type(service_link_t::role_process, id);
  if (type == nullptr) return;
  writer_.registry().add_factory(id, type->decoder());
  const tqnet::packet_msg_factory_t factory = type->factory;
  ipc_socket_t* source = &socket_;
  writer_.set_handler(
      id, [factory, source](framed_packet_writer_t&, const tqnet::packet_ref_t& packet) {
        return factory(source, packet, 0, 0);
      });
}

void client_link_t::install_packets() {
  for (std::uint8_t id : registration_ids(registration_set_t::role_link_serve)) install_packet(id);
  writer_.drain();
}

bool client_link_t::set_up() {
  // 1. Listed, with the clean-up armed by the destructor.
  ipc_connection_entry_t entry;
  entry.fiber = fiber::fiber_ref_t(fiber::current());
  entry.name = record_.text;
  entry.process = record_.process;
  entry.role = static_cast<std::int32_t>(record_.role);
  entry.sub_id = record_.user_id;
  core_.ipc_connections().push_back(entry);
  connection_listed_ = true;

  // 2.
  install_packets();

  // 3. The network configuration, before anything else is served.
  const bool layer_on =
      config::read_bool_setting(core_.provider(), "tq.features.tqnet_config_layer", false);
  i_network_config_t* network = network_config();
  if (layer_on && network != nullptr) {
    const tqnet::const_config_packet_ref_t configuration = network->configuration();
    if (configuration) {
      writer_sink_t sink(writer_);
      const result_t handed = hand_over_config(sink, &socket_, configuration);
      if (handed == result_t::from_result_code(result_quit)) {
        log_.info("Quit during the configuration hand-over of %s", record_.text.c_str());
        return false;
      }
      if (!result_is_success(handed)) {
        log_.warning("%s did not take the configuration: %s", record_.text.c_str(),
                     result_to_string(handed).c_str());
      }
    }
  }

  // 4, 5.
  set_up_account();

  // 6.
  if (record_.role == ipc_role_control) {
    log_.info("Control client %u connected", record_.process.pid);
    const std::int32_t support = core_.count_sessions(1, 1) + core_.count_sessions(1, 2);
    send(service_packet_1a_t(core_.active_session_count(), support));
    send(key_table_packet_t(state_.key_table.entries()));
  }
  // 7.
  if (state_.options.screen_recording) {
    state_.options.screen_recording->on_process_connected(record_.user_id);
  }
  if (state_.options.support_queue) state_.options.support_queue->on_link_up(record_);
  // 8.
  send(service_packet_07_t(13));
  // 9.
  if (record_.role == ipc_role_frontend && state_.options.discovery) {
    send(discovery_state_packet_t(state_.options.discovery->state()));
  }
  // 10, 11.
  set_up_link_components();
  relay_watch_ = std::make_unique<tqnet::relay_watch_t>(relay_);
  if (record_.role == ipc_role_frontend) relay_watch_->subscribe();
  roster_client_ = state_.options.roster.get();
  roster_ = std::make_unique<roster_ops_t>(
      roster_client_, [this](const roster_reply_packet_t& reply) { send(reply); }, log_);
  // 12.
  if (relay_) relay_->events().set_motd_target(fiber::fiber_ref_t(fiber::current()));
  // 13.
  // (Only the entries of requests of this backend's own user.)
  if (record_.role == ipc_role_backend) {
    const auto known = state_.backend_entries.find(record_.user_id);
    if (known != state_.backend_entries.end() && !known->second.items().empty()) {
      service_packet_66_t entries(0, 0);
      entries.items = known->second.items();
      send(entries);
    }
  }
  // 14.
  // The kernel's uid of the link, never one the process named.
  if (notification_host_t* host = core_.notification_host()) host->ensure(record_.user_id);
  return true;
}

void client_link_t::run() {
  if (!set_up()) return;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (!handle(msg)) break;
  }
}

bool client_link_t::handle(const fiber::msg_ref_t& msg) {
  if (auto* closed = tqnet::endpoint_event<close_msg_t>(&socket_, msg)) {
    log_.info("Link of %s closed (%s)", record_.text.c_str(),
              result_to_string(closed->reason).c_str());
    return false;
  }
  if (auto* received = fiber::msg_cast<tqnet::packet_msg_base_t>(msg)) {
    // Every packet of this link is put to the policy table first.
    const tqnet::packet_t* packet = received->received_packet();
    if (packet != nullptr && received->source == &socket_) {
      const auto id = static_cast<std::uint8_t>(packet->header() >> 8);
      const std::uint32_t kind = policy_kind(*packet);
      if (find_policy_row(id, kind) == nullptr) {
        log_.warning("Unhandled message %s 0x%02x (kind %u) from %s: no policy row",
                     fiber::msg_t::name_of(msg).c_str(), id, kind, record_.text.c_str());
        return true;
      }
      if (!admit(id, kind)) return true;
    }
    if (handle_packet(msg)) return true;
  } else if (handle_actor_message(msg)) {
    return true;
  }
  log_.warning("Unhandled message %s from %s", fiber::msg_t::name_of(msg).c_str(),
               record_.text.c_str());
  return true;
}

bool client_link_t::handle_actor_message(const fiber::msg_ref_t& msg) {
  if (handle_component_message(msg)) return true;
  if (auto* forward = fiber::msg_cast<forward_packet_msg_t>(msg)) {
    if (!forward->packet) return true;
    channel_envelope_packet_t envelope;
    base::prot::data_writer_be_t body(envelope.payload);
    body.write_u8(static_cast<std::uint8_t>(forward->packet->header() >> 8));
    forward->packet->write_fields(body);
    envelope.channel_id = forward->session_id;
    send(envelope);
    return true;
  }
  if (auto* available = fiber::msg_cast<config_available_msg_t>(msg)) {
    log_.info("Network configuration (%d sections passed) to %s", available->passed_sections,
              record_.text.c_str());
    send(zaro_config_packet_t(available->config, available->applied_at_us,
                              static_cast<std::uint32_t>(available->passed_sections)));
    return true;
  }
  if (auto* packet = fiber::msg_cast<send_packet_msg_t>(msg)) {
    if (packet->packet) send(*packet->packet);
    return true;
  }
  if (auto* update = fiber::msg_cast<settings_update_msg_t>(msg)) {
    send(service_packet_07_t(update->location));
    return true;
  }
  if (auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg)) {
    send(relay_address_list_packet_t(state->state));
    return true;
  }
  if (auto* notice = fiber::msg_cast<tqnet::server_notification_msg_t>(msg)) {
    const auto& note = notice->packet;
    if (!note) return true;
    if (note->kind == service_packet_37_t::kind_numbers) {
      send(service_packet_37_t(note->value, note->values));
    } else if (auto* inner = dynamic_cast<const tqnet::packet_t*>(note->object.get())) {
      send(service_packet_37_t(note->value, *inner));
    } else {
      service_packet_37_t plain(note->value, std::vector<std::uint64_t>());
      plain.kind = static_cast<std::uint16_t>(note->kind);
      send(plain);
    }
    return true;
  }
  if (auto* notice = fiber::msg_cast<tqnet::motd_notify_msg_t>(msg)) {
    if (!notice->packet) return true;
    const bool sent = forward(ipc_role_frontend,
                              tqnet::packet_ref_t(new message_notice_packet_t(
                                  notice->packet->first, notice->packet->second)),
                              true);
    log_.info("Message of the day for user %u %s", record_.user_id,
              sent ? "sent to its frontends" : "found no frontend");
    return true;
  }
  if (auto* reply = fiber::msg_cast<tqnet::packet_conn_t::request_success_msg_t>(msg)) {
    on_relay_reply(*reply);
    return true;
  }
  if (auto* failed = fiber::msg_cast<tqnet::packet_conn_t::request_error_msg_t>(msg)) {
    if (components_.message_client &&
        components_.message_client->on_reply(failed->id, failed->result, tqnet::packet_ref_t())) {
      return true;
    }
    log_.info("Relay request %u of %s failed: %s", failed->id, record_.text.c_str(),
              result_to_string(failed->result).c_str());
    return true;
  }
  if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&roster_timer_, msg)) {
    roster_->send_sync();
    return true;
  }
  if (auto* collected = fiber::msg_cast<traces_collected_msg_t>(msg)) {
    on_traces_collected(*collected);
    return true;
  }
  return false;
}

void client_link_t::clean_up() {
  // 3.1: answers that come late find no requester.
  state_.backend_requests.remove_if(
      [&](const waiting_request_t& w) { return same_process(w.requester, record_); });
  state_.control_requests.remove_if(
      [&](const waiting_request_t& w) { return same_process(w.requester, record_); });
  // 3.2
  end_block_of_this_link();
  components_.message_client.reset();
  relay_watch_.reset();
  roster_timer_.stop();
  components_.online_monitor.reset();
  stop_watcher();
  account_.reset();
  // 3.3
  if (!connection_listed_) return;
  auto& list = core_.ipc_connections();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->fiber.get() == fiber::current()) {
      list.erase(it);
      break;
    }
  }
  bool user_left = true;
  for (const ipc_connection_entry_t& other : list) {
    if (other.sub_id == record_.user_id) user_left = false;
  }
  if (user_left) state_.accounts.drop(record_.user_id);
  if (state_.options.support_queue) state_.options.support_queue->on_link_down(record_);
}

}  // namespace app
