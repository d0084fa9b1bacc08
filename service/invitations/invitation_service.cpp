#include "service/invitations/invitation_service.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/forwarding/client_request_router.h"
#include "base/net/host_info.h"
#include "base/strings/text_number.h"
#include "config/network/connection_trace.h"
#include "config/store/config_item.h"
#include "platform/paths.h"
#include "protocol/service/roster_names.h"
#include "relay/link/main_relay_conn.h"
#include "relay/vconn/packet_conn.h"
#include "service/core/service_messages.h"

namespace app {

namespace {

// A client's packet, handed from its link's fiber to the actor.
class client_invitation_msg_t : public fiber::message_t<client_invitation_msg_t> {
 public:
  static constexpr const char msg_name[] = "client_invitation_msg_t";
  client_invitation_msg_t(const base::auto_acquire_t<invitation_packet_t>& p,
                          const fiber::fiber_ref_t& from)
      : packet(p), requester(from) {}
  FIBER_MSG_FIELDS(packet, requester)
  base::auto_acquire_t<invitation_packet_t> packet;
  fiber::fiber_ref_t requester;
};

// Relay answer codes of a send.
constexpr std::uint32_t code_invalid_client = 3;
constexpr std::uint32_t code_not_supported = 18;
constexpr std::uint32_t code_not_found = 23;
constexpr std::uint32_t code_client_offline = 34;

// 0x5f codes.
constexpr std::uint8_t selector_lookup = 0;
constexpr std::uint8_t selector_failure = 1;
constexpr std::uint8_t failed_unknown_client = 1;
constexpr std::uint8_t failed_offline = 2;
constexpr std::uint8_t failed_not_supported = 3;
constexpr std::uint8_t refused_receiving_off = 4;
constexpr std::uint8_t refused_connecting_off = 6;
constexpr std::uint8_t lookup_done = 0;
constexpr std::uint8_t lookup_offline = 1;
constexpr std::uint8_t lookup_switched_off = 4;
constexpr std::uint8_t lookup_not_found = 5;
constexpr std::uint8_t lookup_failed = 6;

class router_relay_t : public i_invitation_relay_t {
 public:
  router_relay_t(const tqnet::main_relay_conn_ref_t& relay, client_request_router_t* router)
      : relay_(relay), router_(router) {}
  bool connected() override {
    return relay_ && relay_->state() == tqnet::packet_conn_t::state_connected;
  }
  result_t send(std::uint32_t client_id, const invitation_state_packet_t& message) override {
    if (router_ == nullptr) return result_t::from_result_code(result_unknown);
    return router_->send_request(client_id, message);
  }
  result_t look_up(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                   const base::auto_blob_t& attachment) override {
    if (!relay_) return result_t::from_result_code(result_unknown);
    return relay_->request_peer_info(address, peer, attachment, false);
  }
  void route_to(const fiber::fiber_ref_t& fiber) override {
    if (router_ == nullptr) return;
    if (fiber) {
      router_->claim<invitation_state_packet_t>(fiber);
    } else {
      router_->release(invitation_state_packet_t::type_id);
    }
  }

 private:
  tqnet::main_relay_conn_ref_t relay_;
  client_request_router_t* router_;
};

}  // namespace

invitation_service_t::invitation_service_t(std::unique_ptr<i_invitation_relay_t> relay,
                                           config::config_provider_t* provider, trace_t trace,
                                           console_uid_t console_uid, invitation_timing_t timing,
                                           invitation_switches_t forced)
    : network_service_t(true, "invitation_service", true),
      relay_(std::move(relay)),
      provider_(provider),
      trace_(std::move(trace)),
      console_uid_(std::move(console_uid)),
      timing_(timing),
      forced_(forced),
      logger_("invitation_service") {
  if (!console_uid_) console_uid_ = [] { return base::console_user_uid(); };
  if (timing_.block_divisor == 0) timing_.block_divisor = 1;
}

invitation_service_t::~invitation_service_t() = default;

void invitation_service_t::start(const fiber::fiber_ref_t& listener) {
  add_listener(listener);
  network_service_t::start();
}

void invitation_service_t::stop() { network_service_t::stop(); }

bool invitation_service_t::setting(const char* key) {
  const std::string_view name(key);
  if (forced_.send_on && name == key_send) return true;
  if (forced_.receive_on && name == key_receive) return true;
  return config::read_bool_setting(provider_, key, false);
}

bool invitation_service_t::tokens_usable() { return setting(key_send) && setting(key_accept); }

void invitation_service_t::on_client_packet(const base::auto_acquire_t<invitation_packet_t>& packet,
                                            const fiber::fiber_ref_t& requester) {
  const fiber::fiber_ref_t actor = fiber();
  if (!actor || !packet) return;
  fiber::post(actor.get(), fiber::msg_ref_t(new client_invitation_msg_t(packet, requester)));
}

const fiber::retry_timer_t* invitation_service_t::block_timer(std::uint32_t uid) const {
  const auto found = users_.find(uid);
  return found == users_.end() ? nullptr : found->second.block.get();
}

void invitation_service_t::on_started() {
  relay_->route_to(fiber::fiber_ref_t(fiber::current()));
  tick_timer_ = std::make_unique<fiber::timer_t>();
  make_user_timers(console_uid_());
}

void invitation_service_t::on_stopped() {
  relay_->route_to(fiber::fiber_ref_t());
  if (tick_timer_) tick_timer_->stop();
  tick_timer_.reset();
  for (auto& [uid, timers] : users_) {
    timers.block->stop();
    timers.cooldown->stop();
  }
  users_.clear();
}

void invitation_service_t::handle_message(const fiber::msg_ref_t& msg) {
  if (auto* client = fiber::msg_cast<client_invitation_msg_t>(msg)) {
    if (client->packet) on_packet(*client->packet, client->requester);
    return;
  }
  if (auto* received = fiber::msg_cast<req_received_msg_t>(msg)) {
    const auto* message = dynamic_cast<const invitation_state_packet_t*>(received->packet.get());
    if (message != nullptr) on_relay_message(received->client_id, *message);
    return;
  }
  on_timer(msg);
}

void invitation_service_t::on_packet(const invitation_packet_t& packet,
                                     const fiber::fiber_ref_t& requester) {
  const invitation_t& invitation = packet.invitation;
  logger_.debug("%s %s", invitation_event_name(packet.event), invitation.to_log_text().c_str());
  switch (packet.event) {
    case send_invite:
      on_send(invitation, requester);
      break;
    case accept_invite:
      to_clients(received_accepted, invitation);
      break;
    case reject_invite:
      on_reject(invitation);
      break;
    case cancel_invite:
      on_cancel(invitation);
      break;
    case timer_start:
      if (!ticking_) {
        ticking_ = true;
        tick_timer_->start(timing_.tick_ms);
      }
      break;
    case timer_stop:
      ticking_ = false;
      break;
    case invite_timeout:
      to_clients(invite_timeout, invitation);
      break;
    case prepare_invite:
      on_prepare(invitation, packet.extra);
      break;
    case blocking_start:
      start_block();
      break;
    case blocking_ask: {
      const std::uint32_t uid = console_uid_();
      if (users_.find(uid) == users_.end()) make_user_timers(uid);
      to_clients(user_timers(uid).blocking ? blocking_running : blocking_ended, invitation_t());
      break;
    }
    default:
      logger_.debug("An invitation packet of kind %u is not handled", unsigned{packet.event});
      break;
  }
}

void invitation_service_t::on_send(const invitation_t& invitation,
                                   const fiber::fiber_ref_t& requester) {
  invitation.ensure_token();
  const invitation_state_packet_t message(invitation_state_packet_t::active, invitation.token, 0, 0,
                                          invitation.alias);
  const result_t result = relay_->send(invitation.client_id, message);
  std::uint8_t failure = 0;
  if (result.category == result_category_tqnet) {
    if (result.code == code_invalid_client) failure = failed_unknown_client;
    if (result.code == code_client_offline) failure = failed_offline;
    if (result.code == code_not_supported) failure = failed_not_supported;
  } else if (!result_is_success(result)) {
    // No answer from the relay at all (time-out, no link): not sent.
    failure = failed_offline;
  }
  if (failure != 0) {
    logger_.info("The invitation to %u was not sent: %s", invitation.client_id,
                 result_to_string(result).c_str());
    result_to(selector_failure, failure, invitation, requester);
    return;
  }
  user_timers_t& timers = user_timers(console_uid_());
  timers.block->reset_attempts();
  timers.cooling = false;
  trace(invitation, connection_trace::kind_invitation, false);
  to_clients(invite_sent, invitation);
}

void invitation_service_t::on_reject(const invitation_t& invitation) {
  if (!setting(key_receive) || !setting(key_connect)) return;
  trace(invitation, connection_trace::kind_invitation_rejected, true);
  relay_->send(invitation.client_id,
               invitation_state_packet_t(invitation_state_packet_t::rejected, invitation.token,
                                         invitation.time, 0, base::string_t()));
  to_clients(received_rejected, invitation);
}

void invitation_service_t::on_cancel(const invitation_t& invitation) {
  if (!setting(key_send) || !setting(key_accept)) return;
  trace(invitation, connection_trace::kind_invitation_canceled, false);
  relay_->send(invitation.client_id,
               invitation_state_packet_t(invitation_state_packet_t::canceled, invitation.token,
                                         invitation.time, 0, base::string_t()));
  to_clients(created_canceled, invitation);
}

void invitation_service_t::on_prepare(invitation_t invitation,
                                      const base::auto_blob_t& attachment) {
  std::uint8_t code = lookup_failed;
  if (!setting(key_send) || !setting(key_accept)) {
    logger_.error("Invitations are switched off; no look-up");
    code = lookup_switched_off;
  } else if (!relay_->connected()) {
    logger_.error("Not connected to the relay; no look-up");
    code = lookup_offline;
  } else if (invitation.client_id != 0 && !invitation.alias.empty()) {
    code = lookup_done;
  } else if (invitation.client_id != 0 || !invitation.alias.empty()) {
    const bool by_id = invitation.client_id != 0;
    const tqnet::net_address_t address = by_id ? tqnet::net_address_t(invitation.client_id)
                                               : tqnet::net_address_t::alias_of(invitation.alias);
    tqnet::peer_info_t peer;
    const result_t result = relay_->look_up(address, peer, attachment);
    if (result.category == 1 && result.code == code_not_found) {
      // The relay answers an unknown peer with "not found".
      code = lookup_not_found;
    } else if (!result_is_success(result)) {
      code = lookup_failed;
    } else if ((peer.flags & 1) == 0) {
      code = lookup_not_found;
    } else {
      if (by_id) {
        invitation.alias = peer.alias;
      } else {
        invitation.client_id = peer.client_id;
      }
      code = lookup_done;
    }
  }
  result_to(selector_lookup, code, invitation);
}

void invitation_service_t::on_relay_message(std::uint32_t sender,
                                            const invitation_state_packet_t& message) {
  const invitation_t invitation(sender, message.token, 0);
  switch (message.state) {
    case invitation_state_packet_t::active: {
      std::uint8_t refusal = 0;
      if (!setting(key_receive)) {
        refusal = refused_receiving_off;
      } else if (!setting(key_connect)) {
        refusal = refused_connecting_off;
      }
      if (refusal != 0) {
        logger_.warning("The invitation of %u is refused (code %u)", sender, unsigned{refusal});
        relay_->send(sender,
                     invitation_state_packet_t(invitation_state_packet_t::failed, message.token, 0,
                                               refusal, base::string_t()));
        return;
      }
      // The text is the invitee's alias as the inviter knows it, not the
      // inviter's: the invitation names the sender by id alone.
      logger_.info("An invitation of %u arrived", sender);
      trace(invitation, connection_trace::kind_invitation, true);
      to_clients(invite_received, invitation);
      return;
    }
    case invitation_state_packet_t::rejected:
      to_clients(created_rejected, invitation);
      return;
    case invitation_state_packet_t::canceled:
      to_clients(received_canceled, invitation);
      return;
    case invitation_state_packet_t::failed:
      result_to(selector_failure, message.flag, invitation);
      return;
    default:
      logger_.warning("An invitation message of kind %u from %u is dropped",
                      unsigned{message.state}, sender);
      return;
  }
}

bool invitation_service_t::on_timer(const fiber::msg_ref_t& msg) {
  if (tick_timer_ && fiber::msg_match<fiber::timer_t::expired_t>(tick_timer_.get(), msg)) {
    if (ticking_) {
      to_clients(timer_tick, invitation_t());
      tick_timer_->start(timing_.tick_ms);
    }
    return true;
  }
  for (auto& [uid, timers] : users_) {
    if (fiber::msg_match<fiber::retry_timer_t::expired_t>(timers.block.get(), msg)) {
      if (uid != console_uid_()) return true;
      timers.blocking = false;
      to_clients(blocking_ended, invitation_t());
      timers.cooldown->start(timing_.cooldown_ms);
      timers.cooling = true;
      return true;
    }
    if (fiber::msg_match<fiber::timer_t::expired_t>(timers.cooldown.get(), msg)) {
      if (uid != console_uid_() || !timers.cooling) return true;
      timers.block->forget_attempt();
      timers.cooldown->start(timing_.cooldown_ms);
      return true;
    }
  }
  return false;
}

invitation_service_t::user_timers_t& invitation_service_t::make_user_timers(std::uint32_t uid) {
  user_timers_t& timers = users_[uid];
  if (timers.block) timers.block->stop();
  if (timers.cooldown) timers.cooldown->stop();
  fiber::retry_policy_presets_t presets;
  timers.block = std::make_unique<fiber::retry_timer_t>(presets.exponential_5);
  timers.block->set_divisor(timing_.block_divisor);
  timers.cooldown = std::make_unique<fiber::timer_t>();
  timers.blocking = false;
  timers.cooling = false;
  return timers;
}

invitation_service_t::user_timers_t& invitation_service_t::user_timers(std::uint32_t uid) {
  const auto found = users_.find(uid);
  if (found != users_.end()) return found->second;
  return make_user_timers(uid);
}

void invitation_service_t::start_block() {
  user_timers_t& timers = user_timers(console_uid_());
  const std::uint32_t delay = timers.block->start(0);
  logger_.debug("Invitations blocked for %u ms", delay);
  timers.blocking = true;
  timers.cooling = false;
  timers.cooldown->stop();
  to_clients(blocking_running, invitation_t());
}

void invitation_service_t::to_clients(std::uint8_t kind, const invitation_t& invitation) {
  if (kind != timer_tick) {
    logger_.debug("To clients: %s %s", invitation_event_name(kind),
                  invitation.to_log_text().c_str());
  }
  forward(base::auto_acquire_t<tqnet::packet_t>(new invitation_packet_t(kind, invitation)),
          fiber::fiber_ref_t());
}

void invitation_service_t::result_to(std::uint8_t selector, std::uint8_t code,
                                     const invitation_t& invitation,
                                     const fiber::fiber_ref_t& target) {
  logger_.debug("To clients: result %u, code %u, %s", unsigned{selector}, unsigned{code},
                invitation.to_log_text().c_str());
  forward(base::auto_acquire_t<tqnet::packet_t>(
              new invitation_notice_packet_t(selector, code, invitation)),
          target);
}

void invitation_service_t::forward(const base::auto_acquire_t<tqnet::packet_t>& packet,
                                   const fiber::fiber_ref_t& target) {
  broadcast(fiber::msg_ref_t(new forward_ipc_packet_msg_t(packet, false, target)));
}

void invitation_service_t::trace(const invitation_t& invitation, std::uint32_t kind,
                                 bool incoming) {
  const base::string_t text = invitation.display_text();
  std::uint32_t number = 0;
  if (!base::try_string_to_uint32(text, number)) number = 0;
  if (trace_) trace_(text, static_cast<std::int32_t>(number), kind, incoming);
}

namespace {

invitation_switches_t forced_switches() {
  invitation_switches_t forced;
  const char* text = std::getenv("KORVANE_INVITATION_SWITCHES");
  if (text == nullptr || platform::file_system_root().empty()) return forced;
  const std::string names = std::string(",") + text + ",";
  forced.send_on = names.find(",send,") != std::string::npos;
  forced.receive_on = names.find(",receive,") != std::string::npos;
  return forced;
}

}  // namespace

std::unique_ptr<i_invitation_host_t> make_invitation_service(
    const tqnet::main_relay_conn_ref_t& relay, client_request_router_t* router,
    config::config_provider_t* provider, bool system_wide) {
  auto trace = [provider, system_wide](const base::string_t& peer, std::int32_t number,
                                       std::uint32_t kind, bool incoming) {
    if (!config::read_bool_setting(provider, "tq.features.trace.connection", false)) return;
    connection_trace::append(system_wide, peer, number, kind, incoming);
  };
  return std::make_unique<invitation_service_t>(
      std::make_unique<router_relay_t>(relay, router), provider, trace,
      invitation_service_t::console_uid_t(), invitation_timing_t(), forced_switches());
}

}  // namespace app
