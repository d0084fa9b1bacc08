#include "base/error/result_codes.h"
#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "fiber/scheduler.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/session_type.h"
#include "protocol/service/packet_registrations.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/host_services.h"
#include "service/host/host_switch_env.h"
#include "service/host/outgoing_relay_rules.h"
#include "service/host/outgoing_wake.h"
#include "service/host/session_host.h"
#include "service/host/session_loop.h"
#include "service/host/session_recorder.h"
#include "service/host/session_tunnels.h"
#include "service/host/session_vpn.h"

namespace app {

namespace {

using connect_msg_t = tqnet::packet_endpoint_t::connect_msg_t;
using error_offline_msg_t = tqnet::nyx_socket_t::error_offline_msg_t;
using offline_msg_t = tqnet::nyx_socket_t::offline_msg_t;

constexpr std::uint32_t queue_session = 3;
constexpr std::uint8_t chat_packet_id = 0x1b;
constexpr std::uint32_t hello_flag_wait = 1;
constexpr std::uint32_t wait_single_attempt = 2;

template <class P, class... A>
base::auto_acquire_t<tqnet::packet_t> make_packet(A&&... args) {
  return base::auto_acquire_t<tqnet::packet_t>(new P(std::forward<A>(args)...));
}

bool setting_bool(config::config_provider_t* provider, const char* key, bool missing) {
  return config::read_bool_setting(provider, key, missing);
}

// The shown identity of nobody in particular.
user_identity_t empty_identity() { return user_identity_t(); }

std::uint8_t first_byte(const channel_envelope_packet_t& envelope) {
  if (envelope.payload.size() == 0) return 0;
  return *const_cast<base::byte_buffer_t&>(envelope.payload).peek(1);
}

}  // namespace

std::uint32_t session_host_t::connect_to_peer(const outgoing_request_t& request, std::uint32_t mode,
                                              std::uint32_t* offline_code) {
  const tqnet::net_address_t target = outgoing_target(request.target);
  session_uid_ = static_cast<std::int32_t>(request.frontend_uid);
  bind(kind_, request.peer, request.process);
  outgoing_peer_ = request.peer;
  register_packet_types(false);

  const bool keepalive = setting_bool(services_.provider(), "tq.tqnet.keepalive", false);
  log_.info("Connecting to %s", target.to_string().c_str());
  outgoing_peer_->start_connect(target, request.account_token, request.direct, keepalive);
  dialogue_timer_.start(connect_ms);
  const tqnet::packet_endpoint_t* peer_end = outgoing_peer_->endpoint();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) {  // nothing more will come
      stop_timers();
      return connect_failed;
    }
    if (tqnet::endpoint_event<connect_msg_t>(peer_end, msg)) break;
    // A wakeable peer is offline as well: waking it is the frontend's choice.
    std::uint32_t code = 0;
    bool offline = false;
    if (auto* gone = tqnet::endpoint_event<error_offline_msg_t>(peer_end, msg)) {
      offline = true;
      code = gone->client_id;
    } else if (auto* sleeping = tqnet::endpoint_event<offline_msg_t>(peer_end, msg)) {
      offline = true;
      code = sleeping->client_id;
    }
    if (offline) {
      log_.info("The peer %u is offline", code);
      if (offline_code != nullptr) *offline_code = code;
      stop_timers();
      return connect_offline;
    }
    if (!handle_common_message(msg, false, nullptr)) {
      stop_timers();
      return connect_failed;
    }
  }

  stop_timers();
  log_.info("Connected to %s", target.to_string().c_str());
  // The pre-session packet passes unchanged both ways while the hello is awaited.
  const service_packet_type_t pre_session = service_packet_type<terminal_user_packet_t>();
  outgoing_peer_->add_packet_type(pre_session, false);
  if (process_ != nullptr) process_->add_packet_type(pre_session);
  to_process(session_packet_14_t(0));
  session_request_packet_t hello(request.identity, static_cast<std::uint8_t>(mode),
                                 local_capabilities_, process_text_map_, session_type_,
                                 request_flags_, request_id_);
  outgoing_peer_->push(make_packet<session_request_packet_t>(hello), queue_session);
  dialogue_timer_.start(hello_ms);

  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) {
      stop_timers();
      return connect_failed;
    }
    if (auto answer = tqnet::packet_from<session_reply_packet_t>(msg, peer_->source())) {
      peer_version_ = answer->protocol_version;
      peer_capabilities_ = answer->capabilities;
      peer_identity_ = answer->identity;
      peer_text_map_ = answer->properties;
      log_.info("The peer speaks version %u", peer_version_);
      if ((answer->flag_word & hello_flag_wait) != 0) {
        to_process(session_packet_14_t(15));
        if (!fiber::sleep(outgoing_peer_wait_ms)) {
          log_.info("The wait the peer asked for was interrupted");
          stop_timers();
          return connect_failed;
        }
      }
      vouch_peer_identity();
      to_process(session_packet_0c_t(peer_identity_, peer_capabilities_,
                                     outgoing_peer_->connection_flags(),
                                     outgoing_peer_->feature_word(), peer_text_map_));
      break;
    }
    if (auto relayed = tqnet::packet_from<terminal_user_packet_t>(msg, peer_->source())) {
      log_.debug("The peer's pre-session packet goes to the frontend");
      to_process(*relayed);
      continue;
    }
    if (process_ != nullptr) {
      if (auto relayed = tqnet::packet_from<terminal_user_packet_t>(msg, process_->source())) {
        log_.debug("The frontend's pre-session packet goes to the peer");
        outgoing_peer_->push(make_packet<terminal_user_packet_t>(*relayed), queue_session);
        continue;
      }
    }
    if (!handle_common_message(msg, false, nullptr)) {
      stop_timers();
      return connect_failed;
    }
  }
  stop_timers();
  log_.info("The peer answered the hello");
  to_process(peer_connection_packet_t(outgoing_peer_->route_kind(), outgoing_peer_->is_peer_local(),
                                      outgoing_peer_->cipher_description(),
                                      peer_->peer_info().fingerprint));
  return connect_done;
}

namespace {

// The wake-up's environment over the run: reports to the frontend, the
// relay's wake requests, one timer, and a new connect on a fresh socket.
class host_wake_env_t : public i_wake_env_t {
 public:
  host_wake_env_t(session_host_t& host, const outgoing_request_t& request)
      : host_(host), request_(request) {}

  void report_offline(const result_t& result, std::uint32_t client_id) override {
    if (host_.process() != nullptr) {
      host_.process()->send(session_refusal_packet_t(result, client_id));
    }
  }
  result_t wake_peer(std::uint32_t client_id) override { return request_.waker->wake(client_id); }
  void start_timer(std::uint32_t ms) override { timer_.start(ms); }
  bool peer_online(std::uint32_t client_id) override { return request_.waker->online(client_id); }
  std::uint32_t connect() override {
    request_.peer->renew();
    return host_.connect_to_peer(request_, session_host_t::mode_session, nullptr);
  }
  fiber::retry_timer_t& timer() { return timer_; }

 private:
  session_host_t& host_;
  const outgoing_request_t& request_;
  fiber::retry_timer_t timer_;
};

}  // namespace

bool session_host_t::wake_peer_and_retry(const outgoing_request_t& request,
                                         std::uint32_t client_id) {
  host_wake_env_t env(*this, request);
  wake_retry_t retry(env, client_id);
  const void* process = process_ ? process_->source() : nullptr;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    wake_retry_t::outcome_t outcome = wake_retry_t::outcome_t::waiting;
    if (tqnet::packet_from<session_wake_packet_t>(msg, process)) {
      outcome = retry.on_wake_request();
    } else if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&env.timer(), msg)) {
      outcome = retry.on_timer();
    } else if (!handle_common_message(msg, false, nullptr)) {
      return false;
    }
    if (outcome == wake_retry_t::outcome_t::connected) return true;
    if (outcome == wake_retry_t::outcome_t::failed) return false;
  }
}

bool session_host_t::authenticate_to_peer() {
  control_sent_ = false;
  const void* peer = peer_->source();
  const void* process = process_ ? process_->source() : nullptr;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    if (tqnet::packet_from<session_packet_05_t>(msg, peer)) return true;
    if (auto event = tqnet::packet_from<session_packet_18_t>(msg, peer)) {
      if (event->kind == 0) {
        log_.info("The peer waits for its user");
        auth_state_packet_t prompt(auth_state_packet_t::kind_wait_accept);
        prompt.waiting_flag = (event->flags & wait_single_attempt) != 0;
        to_process(prompt);
      } else {
        log_.error("Session event %u during the authentication", unsigned{event->kind});
      }
      continue;
    }
    if (auto challenge = tqnet::packet_from<auth_challenge_packet_t>(msg, peer)) {
      log_.info("The peer asks for a password");
      auth_state_packet_t prompt(auth_state_packet_t::kind_password);
      prompt.connection_data = peer_->peer_info().fingerprint;
      prompt.first_blob = challenge->challenge;
      prompt.second_blob = challenge->salt;
      prompt.option = challenge->setting_flag;
      prompt.value = challenge->dialogue_flags;
      to_process(prompt);
      continue;
    }
    if (tqnet::packet_from<session_packet_4a_t>(msg, peer)) {
      log_.info("The peer asks for a two-factor code");
      to_process(auth_state_packet_t(auth_state_packet_t::kind_further_step));
      continue;
    }
    if (auto token = tqnet::packet_from<session_packet_1a_t>(msg, peer)) {
      // The token first, then the key it belongs to.
      to_process(session_packet_15_t(session_packet_15_t::kind_peer_token, token->credential,
                                     peer_->peer_info().fingerprint));
      continue;
    }
    if (auto token = tqnet::packet_from<session_packet_15_t>(msg, process)) {
      if (const std::optional<std::uint32_t> kind = peer_token_kind(token->kind)) {
        peer_->push(make_packet<session_packet_1a_t>(token->data, *kind), queue_session);
      } else {
        log_.warning("A token of kind %u is not passed on", token->kind);
      }
      continue;
    }
    if (auto answer = tqnet::packet_from<password_answer_packet_t>(msg, process)) {
      peer_->push(
          make_packet<auth_response_packet_t>(answer->nonce, answer->response, answer->flag),
          queue_session);
      continue;
    }
    if (auto code = tqnet::packet_from<session_packet_51_t>(msg, process)) {
      peer_->push(make_packet<session_packet_4b_t>(0, code->text), queue_session);
      continue;
    }
    if (auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, process)) {
      if (first_byte(*envelope) == chat_packet_id) {
        const std::uint32_t size = envelope->payload.size();
        outgoing_peer_->push_raw(const_cast<base::byte_buffer_t&>(envelope->payload).peek(size),
                                 size, envelope->queue, envelope->tag);
        continue;
      }
    }
    if (auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg)) {
      if (blob->source == peer && blob->payload.size() != 0 &&
          blob->payload.data()[0] == chat_packet_id) {
        channel_envelope_packet_t envelope;
        envelope.payload.append(blob->payload.data(), blob->payload.size());
        envelope.queue = blob->queue;
        envelope.tag = static_cast<std::uint8_t>(blob->tag);
        to_process(envelope);
        continue;
      }
    }
    if (auto action = tqnet::packet_from<session_action_packet_t>(msg, process)) {
      if (action->kind == session_action_packet_t::kind_text) {
        forward_action_text(action->text);
        continue;
      }
    }
    // What the peer or the frontend sends early waits for the loop.
    if (!handle_common_message(msg, true, nullptr)) return false;
  }
}

void session_host_t::send_peer_information(std::uint32_t version,
                                           const capabilities_t& capabilities,
                                           const tqnet::connection_flags_t& flags,
                                           const tqnet::feature_word_t& feature_word,
                                           const user_identity_t& identity, std::uint64_t value) {
  session_packet_01_t packet;
  packet.peer_flags = peer_information_flags(version);
  packet.capabilities = capabilities;
  packet.connection_flags = flags;
  packet.feature_word = feature_word;
  packet.identity = identity;
  packet.connection_value = value;
  to_process(packet);
}

bool session_host_t::wait_frontend_ready(frontend_ready_t& ready) {
  const void* process = process_ ? process_->source() : nullptr;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return true;
    if (auto answer = tqnet::packet_from<outgoing_recording_packet_t>(msg, process)) {
      ready.record = answer->auto_start;
      ready.recording_folder = answer->path;
      return true;
    }
    // The peer's first pictures and the frontend's start options wait for the loop.
    if (!handle_common_message(msg, true, nullptr)) return false;
  }
}

void session_host_t::run_outgoing(const outgoing_request_t& request) {
  kind_ = session_kind_outgoing;
  const bool wake_on_lan = setting_bool(services_.provider(), "tq.features.wol", true);
  std::uint32_t offline_code = 0;
  const std::uint32_t connected = connect_to_peer(request, mode_session, &offline_code);
  if (connected == connect_failed) return;
  if (connected == connect_offline) {
    to_process(
        session_refusal_packet_t(result_t::from_result_code(result_client_offline), offline_code));
    if (!wake_on_lan || request.waker == nullptr) return;
    if (!wake_peer_and_retry(request, offline_code)) return;
  }

  log_.info("The authentication begins");
  to_process(session_packet_14_t(1));
  dialogue_timer_.start(dialogue_ms);
  const bool accepted = authenticate_to_peer();
  control_sent_ = true;
  if (!accepted) return;

  session_timer_.stop();
  dialogue_timer_.stop();
  two_factor_timer_.stop();
  log_.info("The peer accepted the session");
  send_peer_information(peer_version_, peer_capabilities_, outgoing_peer_->connection_flags(),
                        outgoing_peer_->feature_word(), empty_identity(),
                        outgoing_peer_->connection_value());
  send_account_token(request.account_token, true);
  log_.info("Waiting for the frontend's session window");
  session_timer_.start(session_timer_ms);

  frontend_ready_t ready;
  if (!wait_frontend_ready(ready)) return;
  session_timer_.stop();
  dialogue_timer_.stop();
  two_factor_timer_.stop();
  log_.info("The frontend is ready; the session runs");
  session_loop_env_t env;
  env.provider = services_.provider();
  env.peer_identity = peer_identity_;
  env.incoming = false;
  env.uid = static_cast<std::uint32_t>(session_uid_);
  // This side as a recording names it: the frontend's user and this client.
  build_local_identity(env.uid);
  // Made even when it does not record from the start: the frontend may
  // start a recording later. Only a desktop session is recorded.
  const bool record = ready.record && (session_type() & session_type_desktop) != 0;
  const std::unique_ptr<session_recorder_t> recorder =
      record || !ready.recording_folder.empty()
          ? start_session_recording(ready.recording_folder, false, record)
          : nullptr;
  env.recorder = recorder.get();
  host_switch_env_t switch_env(*this, env);
  env.switch_env = &switch_env;
  session_tunnels_t tunnels(*this, false);
  env.tunnels = &tunnels;
  const std::unique_ptr<session_vpn_t> vpn = make_session_vpn(*this, false);
  env.vpn = vpn.get();
  i_outgoing_peer_link_t* link = outgoing_peer_;
  // The frontend hears of the route and the block limit, not of figures.
  session_loop_context_t context;
  context.report_connection = true;
  context.apply_block_limit = true;
  run_session_loop(
      *this, env,
      [link](const void* bytes, std::uint32_t length, std::uint32_t queue, std::uint8_t tag) {
        link->push_raw(bytes, length, queue, tag);
      },
      context);
  log_.info("The outgoing session ended: %s", result_to_string(end_reason_).c_str());
}

void session_host_t::send_account_token(const base::auto_blob_t& token, bool forced) {
  const auto blank = [](const base::auto_blob_t& blob) {
    return !blob.is_valid() || blob.size() == 0;
  };
  const bool differs =
      blank(token) != blank(account_token_) || (!blank(token) && !(token == account_token_));
  if (blank(token) && blank(account_token_)) return;
  if (!differs && !forced) return;
  account_token_ = token;
  log_.info("The account token goes to the peer");
  if (peer_ != nullptr) peer_->send_account_token(token);
}

void session_host_t::run_peer_information(const outgoing_request_t& request) {
  kind_ = session_kind_peer_information;
  if (connect_to_peer(request, mode_peer_information, nullptr) == connect_done) {
    log_.info("The peer's information went to the frontend");
    return;
  }
  // Nothing came: the frontend learns it from an empty answer.
  session_packet_01_t empty;
  empty.identity = empty_identity();
  to_process(empty);
}

}  // namespace app
