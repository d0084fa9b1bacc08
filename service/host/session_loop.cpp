#include "service/host/session_loop.h"

#include <optional>

#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "filetransfer/file_transfer_trace.h"
#include "net/packet_msg.h"
#include "net/packets/relay_session_packets.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/host/host_messages.h"
#include "service/host/host_restart_env.h"
#include "service/host/host_services.h"
#include "service/host/peer_data_gate.h"
#include "service/host/running_session.h"
#include "service/host/session_features.h"
#include "service/host/session_host.h"
#include "service/host/session_process.h"
#include "service/host/session_recorder.h"
#include "service/host/switch_sides.h"

namespace app {

namespace {

constexpr std::uint8_t clipboard_text_id = 0x11;
constexpr std::uint8_t clipboard_files_id = 0x17;
constexpr std::uint8_t clipboard_channel_id = 0x16;
constexpr std::uint8_t clipboard_channel_reply_id = 0x19;
constexpr std::uint32_t chat_channel = 2;
constexpr std::uint32_t action_session_started = 14;
constexpr std::uint32_t switch_given_up = 1;
constexpr std::uint8_t switch_request_kind = 1;
constexpr std::uint32_t queue_session = 3;
// Fewer open queues than these: the link is congested for the session
// process (the stream pauses) and for the other role processes.
constexpr std::uint32_t congested_for_session = 4;
constexpr std::uint32_t congested_for_processes = 7;

// What the peer link's statistics are read with while they are reported.
constexpr std::uint8_t statistics_mode = 1;
constexpr double statistics_factor = 0.75;
// Asks the peer to restart its streams, so a recording starts on a key frame.
constexpr std::uint8_t option_stream_reset = 0x12;
constexpr std::uint32_t queue_urgent = 0;
// The peer's feature request that turns its image stream on and off.
constexpr std::uint8_t option_image_stream = 10;
// How often data waiting for the session process is tried again.
constexpr std::uint32_t gate_retry_ms = 10;
constexpr std::uint8_t peer_replaced = 2;
constexpr std::uint32_t replaced_elevated = 4;
constexpr std::uint8_t peer_switched_back = 7;

constexpr std::uint32_t vpn_session_type = 200;
constexpr std::uint64_t capability_vpn_bit = 0x4000000;

using timer_expired_t = fiber::timer_t::expired_t;

// False when no location holds the key or its text is no boolean.
bool setting_on(config::config_provider_t* provider, const char* key) {
  return config::read_bool_setting(provider, key, false);
}

// An envelope's channel is its second word (the struct's `flags`); the
// first (`channel_id`) names the session host it is for, -1 for all.
std::uint32_t channel_of(const channel_envelope_packet_t& envelope) { return envelope.flags; }

class loop_t {
 public:
  loop_t(session_host_t& host, session_loop_env_t& env, const raw_push_t& push,
         const session_loop_context_t& context)
      : host_(host),
        env_(env),
        push_(push),
        context_(context),
        restart_env_(host, env.machine ? *env.machine : no_machine_),
        restart_(restart_env_, host.services().provider()) {}

  void run() {
    // Read once: a session keeps the trace it started with.
    trace_files_ = setting_on(host_.services().provider(), "tq.features.file_transfer_log");
    system_wide_ = host_.services().is_system_wide();
    if (context_.apply_block_limit && host_.peer() != nullptr) host_.peer()->apply_block_limit();
    repost();
    host_.start_session_clock();
    host_.apply_rate_limit(host_.rate(), host_.rate_hold(), true);
    incoming_seen_ = env_.incoming;
    if (context_.send_statistics) start_statistics();
    if (context_.report_connection && host_.peer() != nullptr) {
      host_.peer()->watch_reroutes();
      report_connection();
    }
    if (!vpn_session_possible()) {
      host_.log().error("A VPN session, but the VPN is off or the peer has none");
      const result_t reason = result_t::from_desk_rt_code(desk_rt_vpn_not_supported);
      host_.end_session(reason);
      to_process(session_result_packet_t(reason));
      statistics_timer_.stop();
      end_recording();
      return;
    }
    if (env_.incoming) {
      activity_timer_.start(context_.activity_ms);
      host_.set_restarting(false);
    }
    to_process(session_action_packet_t(action_session_started));
    update_recording();
    own_feature_permissions();
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(false);
      if (!msg || !handle(msg)) break;
      follow_direction();
    }
    statistics_timer_.stop();
    activity_timer_.stop();
    gate_timer_.stop();
    end_recording();
  }

 private:
  // Kept messages are older than anything in the mailbox: they go first.
  void repost() {
    fiber::fiber_t* fiber = host_.fiber();
    if (fiber == nullptr) return;
    fiber::message_queue_t newer;
    for (fiber::msg_ref_t msg = fiber->pop_message(false); msg; msg = fiber->pop_message(false)) {
      newer.push(msg);
    }
    host_.pending_messages().post_all(fiber);
    newer.post_all(fiber);
  }
  void to_process(const tqnet::packet_t& packet) {
    if (host_.process() != nullptr) host_.process()->send(packet);
  }
  peer_data_gate_t::process_side_t gate_process_side() {
    return {[this](const tqnet::packet_t& packet) {
              return host_.process() != nullptr && result_is_success(host_.process()->send(packet));
            },
            [this]() -> std::uint32_t {
              const tqnet::packet_endpoint_t* end =
                  host_.process() != nullptr ? host_.process()->endpoint() : nullptr;
              return end != nullptr ? end->pending_bytes() : 0;
            }};
  }
  // Only the controlling side receives an image stream to hold.
  void hold_peer_stream(bool hold) {
    if (env_.incoming || host_.peer() == nullptr) return;
    host_.log().info("The session process reads slower than the peer sends: the peer %s",
                     hold ? "holds its image stream" : "resumes its image stream");
    host_.peer()->push(base::auto_acquire_t<tqnet::packet_t>(
                           new session_option_packet_t(option_image_stream, hold ? 0 : 1)),
                       queue_urgent);
  }
  void retry_gate() {
    if (gate_.retry()) gate_timer_.start(gate_retry_ms);
  }
  void push_payload(const channel_envelope_packet_t& envelope) {
    const std::uint32_t size = envelope.payload.size();
    if (size == 0 || !push_) return;
    const std::uint8_t* bytes = const_cast<base::byte_buffer_t&>(envelope.payload).peek(size);
    if (env_.recorder != nullptr) env_.recorder->sent(bytes, size);
    if (trace_files_) file_transfer_trace::write_local_record(system_wide_, bytes, size);
    push_(bytes, size, envelope.queue, envelope.tag);
  }
  // Only once the session process or the peer has named the state: the
  // writer ends for good on a refusal, and the default (supported, not
  // allowed) is no refusal, just not known yet.
  void update_recording() {
    if (env_.recorder == nullptr) return;
    if (!host_.requested_permissions() && states_.count(permission_record_session) == 0) return;
    env_.recorder->permission(
        permission_state_of(host_.requested_permissions(), states_, permission_record_session));
  }
  void end_recording() {
    if (env_.recorder != nullptr) env_.recorder->finish();
  }
  // The controlled side's tunnels and VPN run only while the permission
  // this machine's session process chose is active.
  void own_feature_permissions() {
    if (!env_.incoming || !host_.requested_permissions()) return;
    if (env_.tunnels != nullptr) {
      env_.tunnels->permission(
          permission_state_of(host_.requested_permissions(), states_, permission_tcp_tunnel));
    }
    if (env_.vpn != nullptr) {
      env_.vpn->permission(
          permission_state_of(host_.requested_permissions(), states_, permission_vpn));
    }
  }
  std::uint8_t inner_id(const channel_envelope_packet_t& envelope) const {
    if (envelope.payload.size() == 0) return 0;
    return *const_cast<base::byte_buffer_t&>(envelope.payload).peek(1);
  }
  bool active(std::uint64_t permission) const {
    return permission_state_of(host_.requested_permissions(), states_, permission).is_active();
  }

  // Takes `packet` over.
  void to_peer(tqnet::packet_t* packet) {
    const base::auto_acquire_t<tqnet::packet_t> owned(packet);
    if (host_.peer() != nullptr) host_.peer()->push(owned, queue_session);
  }
  void report_connection();
  // The controlled side reports the link's figures every second.
  void start_statistics() {
    statistics_ = true;
    statistics_timer_.start(context_.statistics_ms);
    if (host_.peer() != nullptr)
      host_.peer()->set_statistics_mode(statistics_mode, statistics_factor);
  }
  // A switch of sides turned this side around: only the controlled one
  // reports figures.
  void follow_direction() {
    if (env_.incoming == incoming_seen_) return;
    incoming_seen_ = env_.incoming;
    if (incoming_seen_) {
      start_statistics();
    } else {
      statistics_ = false;
      statistics_timer_.stop();
    }
  }
  // A VPN session needs the feature here and at the peer.
  bool vpn_session_possible() const {
    if (host_.session_type() != vpn_session_type) return true;
    return setting_on(host_.services().provider(), "tq.features.vpn") &&
           (host_.peer_capabilities().bits & capability_vpn_bit) != 0;
  }
  void start_recording();
  // The session process hears of activity at most once between two ticks.
  void report_activity() {
    if (activity_reported_) return;
    activity_reported_ = true;
    to_process(session_action_packet_t(session_action_packet_t::kind_activity));
  }

  bool handle(const fiber::msg_ref_t& msg);
  // The peer's file-manager packets on the controlled side; true when
  // `msg` was one.
  bool on_peer_file_transfer(const fiber::msg_ref_t& msg, const void* peer);
  // To the service's own link with the session process, for this session.
  void forward_to_session_process(const tqnet::packet_ref_t& packet);
  void report_watched_text(const session_packet_77_t& found);
  void to_screen_recording(const screen_recording_packet_t& command);
  // Remote restarts and switches of sides; false when the session is over.
  bool handle_exchanges(const fiber::msg_ref_t& msg, const void* process, const void* peer,
                        bool& handled);
  bool switch_sides(bool asked_by_peer);
  // The link's statistics, route and block limit; true when `msg` was one.
  bool on_link_message(const fiber::msg_ref_t& msg);
  void on_forward(const channel_envelope_packet_t& envelope);
  void on_client_packet(const service_packet_ref_t& packet);
  void on_permission_notice(const permission_notice_packet_t& notice);
  void on_process_action(const session_action_packet_t& action);
  // False when the session is over.
  bool on_peer_event(const session_packet_18_t& event);

  session_host_t& host_;
  session_loop_env_t& env_;
  const raw_push_t& push_;
  const session_loop_context_t context_;
  option_states_t states_;
  no_machine_restart_t no_machine_;
  host_restart_env_t restart_env_;
  restart_exchange_t restart_;
  std::optional<switch_sides_t> switch_;
  fiber::timer_t statistics_timer_;
  fiber::timer_t activity_timer_;
  fiber::timer_t gate_timer_;
  peer_data_gate_t gate_{gate_process_side(), [this](bool hold) { hold_peer_stream(hold); }};
  bool activity_reported_ = false;
  bool statistics_ = false;
  bool figures_told_ = false;
  bool incoming_seen_ = false;
  bool trace_files_ = false;
  bool system_wide_ = false;
  std::uint32_t block_messages_ = 0;
};

void loop_t::start_recording() {
  host_.log().info("The frontend asks to start recording");
  if (env_.recorder == nullptr || !env_.recorder->waiting_to_start()) {
    host_.log().warning("No recording waits to start in this session");
    return;
  }
  if (env_.incoming) {
    host_.log().error("Only the controlling side starts recording a session");
    return;
  }
  if (!setting_on(host_.services().provider(), session_recording_writer_t::record_setting)) {
    host_.log().info("Session recording is switched off");
    return;
  }
  if (host_.peer() != nullptr) {
    host_.peer()->push(
        base::auto_acquire_t<tqnet::packet_t>(new session_option_packet_t(option_stream_reset, 0)),
        queue_urgent);
  }
  env_.recorder->start();
}

void loop_t::report_connection() {
  i_peer_link_t& peer = *host_.peer();
  to_process(peer_connection_packet_t(peer.route_kind(), peer.is_peer_local(),
                                      peer.cipher_description(), peer.peer_info().fingerprint));
}

bool loop_t::switch_sides(bool asked_by_peer) {
  if (env_.switch_env == nullptr) {
    if (asked_by_peer) {
      host_.log().warning("The peer asks to switch sides, which this run cannot");
    } else {
      host_.log().warning("No switch of sides in this run; the request is given up");
      to_process(session_action_packet_t(switch_given_up));
    }
    return true;
  }
  if (!switch_) switch_.emplace(*env_.switch_env, host_.session_type());
  const bool go_on = asked_by_peer ? switch_->on_peer_request(env_.incoming) : switch_->start();
  // A host that became the controlling side takes part in no restart, and
  // the peer's notice 7 ends its switched session.
  restart_.set_sides_switched(switch_->sides_switched());
  host_.set_sides_switched(switch_->sides_switched());
  // A replaced session process is told it serves a switched session.
  host_.set_switched_in(switch_->switched_in());
  return go_on;
}

bool loop_t::handle_exchanges(const fiber::msg_ref_t& msg, const void* process, const void* peer,
                              bool& handled) {
  handled = true;
  if (auto request = tqnet::packet_from<session_packet_1e_t>(msg, process)) {
    restart_.on_frontend_request(*request);
    return true;
  }
  if (auto packet = tqnet::packet_from<session_packet_1f_t>(msg, peer)) {
    restart_.on_peer_packet(*packet);
    return true;
  }
  if (auto event = tqnet::packet_from<session_packet_18_t>(msg, peer)) {
    if (event->kind == switch_request_kind) return switch_sides(true);
  }
  if (auto action = tqnet::packet_from<session_action_packet_t>(msg, process)) {
    // Only a frontend, on the controlling side, starts a switch.
    if (action->kind == session_action_packet_t::kind_switch_sides && !env_.incoming) {
      return switch_sides(false);
    }
  }
  handled = false;
  return true;
}

bool loop_t::handle(const fiber::msg_ref_t& msg) {
  const void* process = host_.process() ? host_.process()->source() : nullptr;
  const void* peer = host_.peer() ? host_.peer()->source() : nullptr;
  bool handled = false;
  const bool go_on = handle_exchanges(msg, process, peer, handled);
  if (handled) return go_on;

  if (auto* forward = fiber::msg_cast<forward_msg_t>(msg)) {
    if (forward->envelope) on_forward(*forward->envelope);
    return true;
  }
  if (auto* client = fiber::msg_cast<client_forward_msg_t>(msg)) {
    if (client->packet) on_client_packet(client->packet);
    return true;
  }
  if (auto* account = fiber::msg_cast<account_token_msg_t>(msg)) {
    // The user signed in or out while the session runs.
    base::auto_blob_t token(account->token.c_str(), account->token.length());
    host_.send_account_token(token, false);
    return true;
  }
  if (auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, process)) {
    // The first word addresses the session host; the second is the channel.
    if (channel_of(*envelope) == 0) {
      push_payload(*envelope);
    } else {
      host_.log().error("An envelope of the session process on channel %u dropped",
                        channel_of(*envelope));
    }
    return true;
  }
  if (auto* send = fiber::msg_cast<send_packet_msg_t>(msg)) {
    host_.route_send_packet(*send);
    return true;
  }
  if (env_.tunnels != nullptr && env_.tunnels->take(msg)) return true;
  if (env_.vpn != nullptr && env_.vpn->take(msg)) return true;
  if (auto setup = tqnet::packet_from<tunnel_setup_packet_t>(msg, process)) {
    if (env_.tunnels != nullptr) {
      env_.tunnels->rules(*setup);
    } else {
      host_.log().info("TCP tunnel rules of the session process, but no tunnels in this session");
    }
    return true;
  }
  if (auto found = tqnet::packet_from<session_packet_77_t>(msg, process)) {
    report_watched_text(*found);
    return true;
  }
  if (auto command = tqnet::packet_from<screen_recording_packet_t>(msg, process)) {
    to_screen_recording(*command);
    return true;
  }
  if (env_.incoming && on_peer_file_transfer(msg, peer)) return true;
  if (auto features = tqnet::packet_from<session_packet_4d_t>(msg, peer)) {
    if (env_.recorder != nullptr) env_.recorder->add_features(features->value);
    return true;
  }
  if (auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg)) {
    if (blob->source == peer) {
      if (env_.recorder != nullptr) {
        env_.recorder->received(blob->payload.data(), blob->payload.size());
      }
      peer_data_gate_t::envelope_ref_t envelope(new channel_envelope_packet_t);
      envelope->payload.append(blob->payload.data(), blob->payload.size());
      envelope->queue = blob->queue;
      envelope->tag = static_cast<std::uint8_t>(blob->tag);
      if (!gate_.forward(envelope)) {
        host_.log().error("%u bytes of the peer dropped: the session process does not keep up",
                          envelope->payload.size());
      }
      if ((gate_.stream_held() || gate_.waiting_bytes() != 0) && !gate_timer_.is_running()) {
        gate_timer_.start(gate_retry_ms);
      }
      if (blob->payload.size() != 0 && blob->payload.data()[0] == clipboard_channel_id) {
        report_activity();
      }
      return true;
    }
  }
  if (fiber::msg_match<timer_expired_t>(&gate_timer_, msg)) {
    retry_gate();
    return true;
  }
  if (env_.incoming && fiber::msg_match<timer_expired_t>(&activity_timer_, msg)) {
    if (activity_reported_) {
      activity_reported_ = false;
      to_process(session_action_packet_t(session_action_packet_t::kind_activity));
    }
    activity_timer_.start(context_.activity_ms);
    return true;
  }
  if (auto changed = tqnet::packet_from<session_capabilities_packet_t>(msg, peer)) {
    host_.peer_capabilities() = changed->capabilities;
    to_process(
        peer_capabilities_packet_t(changed->capabilities, changed->properties, changed->flag_word));
    return true;
  }
  if (auto permissions = tqnet::packet_from<session_permissions_packet_t>(msg, process)) {
    host_.on_permissions_packet(*permissions);
    update_recording();
    own_feature_permissions();
    return true;
  }
  if (auto notice = tqnet::packet_from<permission_notice_packet_t>(msg, peer)) {
    on_permission_notice(*notice);
    return true;
  }
  if (auto action = tqnet::packet_from<session_action_packet_t>(msg, process)) {
    on_process_action(*action);
    return true;
  }
  if (auto event = tqnet::packet_from<session_packet_18_t>(msg, peer)) {
    return on_peer_event(*event);
  }
  if (on_link_message(msg)) return true;
  return host_.handle_common_message(msg, false, &env_);
}

bool loop_t::on_link_message(const fiber::msg_ref_t& msg) {
  i_peer_link_t* peer = host_.peer();
  if (peer == nullptr) return false;
  if (statistics_ && fiber::msg_match<timer_expired_t>(&statistics_timer_, msg)) {
    const link_figures_t figures = peer->link_figures();
    if (!figures_told_) {
      figures_told_ = true;
      host_.log().info("The link's figures go to the session process every second");
    }
    link_stats_packet_t stats(figures.rate);
    for (int i = 0; i < 4; ++i) stats.counters[i] = figures.counters[i];
    to_process(stats);
    statistics_timer_.start(context_.statistics_ms);
    return true;
  }
  if (context_.report_connection &&
      tqnet::endpoint_event<tqnet::nyx_socket_t::reroute_msg_t>(peer->endpoint(), msg)) {
    host_.log().info("The connection to the peer took another route");
    report_connection();
    return true;
  }
  if (auto* limit = fiber::msg_cast<tqnet::block_limit_msg_t>(msg)) {
    if (!context_.apply_block_limit || limit->buffer != peer->source()) return false;
    const std::uint32_t open = limit->open_queues;
    to_process(link_state_packet_t(env_.block_reports++, open < congested_for_session));
    host_.services().send_to_processes(
        session_host_t::process_role, static_cast<std::uint32_t>(host_.session_uid()),
        base::auto_acquire_t<tqnet::packet_t>(new session_packet_50_t(
            open < congested_for_processes, host_.session_id(), ++block_messages_)),
        false);
    return true;
  }
  return false;
}

bool loop_t::on_peer_file_transfer(const fiber::msg_ref_t& msg, const void* peer) {
  if (auto request = tqnet::packet_from<file_transfer_packet_28_t>(msg, peer)) {
    forward_to_session_process(request);
    report_activity();
    return true;
  }
  if (auto answer = tqnet::packet_from<file_transfer_packet_29_t>(msg, peer)) {
    // The peer's file report names files this machine sent.
    if (trace_files_) {
      file_transfer_trace::write_file_manager_event(system_wide_, *answer,
                                                    file_transfer_trace::direction_upload);
    }
    channel_envelope_packet_t envelope;
    base::prot::data_writer_be_t body(envelope.payload);
    body.write_u8(answer->id());
    answer->write_fields(body);
    to_process(envelope);
    forward_to_session_process(answer);
    report_activity();
    return true;
  }
  return false;
}

void loop_t::forward_to_session_process(const tqnet::packet_ref_t& packet) {
  if (!host_.services().forward_to_process(session_host_t::process_role,
                                           static_cast<std::uint32_t>(host_.session_uid()),
                                           host_.session_id(), packet)) {
    host_.log().error("No session process joined the service for packet 0x%02x",
                      unsigned{packet->id()});
  }
}

void loop_t::report_watched_text(const session_packet_77_t& found) {
  const base::auto_acquire_t<tqnet::packet_t> report(new tqnet::packet_55_t(
      found.time, found.value, found.first_client, found.second_client, found.text));
  if (!host_.services().send_to_relay(report)) {
    host_.log().warning("No relay connection for the session's report");
  }
}

void loop_t::to_screen_recording(const screen_recording_packet_t& command) {
  // The session process's user, as the kernel vouched for it when its
  // link connected; never the packet's own user field.
  const std::int32_t uid = host_.session_uid();
  if (uid < 0 ||
      !host_.services().screen_recording_request(command, static_cast<std::uint32_t>(uid))) {
    host_.log().info("Screen-recording command %u not taken", unsigned{command.kind()});
  }
}

void loop_t::on_permission_notice(const permission_notice_packet_t& notice) {
  const std::uint64_t permission = notice.permission();
  states_[permission] = notice.state;
  // The controlled side's tunnels and VPN follow this machine's grant, not
  // a notice.
  if (permission == permission_tcp_tunnel && env_.tunnels != nullptr && !env_.incoming) {
    env_.tunnels->permission(permission_state_t(notice.state));
  }
  if (permission == permission_vpn && env_.vpn != nullptr && !env_.incoming) {
    env_.vpn->permission(permission_state_t(notice.state));
  }
  if (permission == permission_record_session) update_recording();
  if (permission == permission_clipboard || permission == permission_clipboard_files) {
    // The session process's bits decide whether the peer's state is on.
    apply_clipboard_bits(states_, host_.clipboard_bits());
    host_.log().debug("The peer's %s state: %s",
                      permission == permission_clipboard ? "clipboard" : "clipboard files",
                      permission_state_t(states_[permission]).to_string().c_str());
  }
}

void loop_t::on_process_action(const session_action_packet_t& action) {
  switch (action.kind) {
    case session_action_packet_t::kind_clipboard_sync: {
      if (action.flags == host_.clipboard_bits()) return;
      host_.log().info("The session process's clipboard bits: %u", action.flags);
      host_.set_clipboard_bits(action.flags);
      apply_clipboard_bits(states_, action.flags);
      const std::uint32_t control = static_cast<std::uint32_t>(session_host_t::control_role);
      const std::uint32_t uid = static_cast<std::uint32_t>(host_.session_uid());
      if ((action.flags & session_action_packet_t::clipboard_text) == 0) {
        host_.services().send_to_processes(
            static_cast<std::int32_t>(control), uid,
            base::auto_acquire_t<tqnet::packet_t>(new service_packet_1d_t(3)), false);
      }
      if ((action.flags & session_action_packet_t::clipboard_files) == 0) {
        host_.services().send_to_processes(
            static_cast<std::int32_t>(control), uid,
            base::auto_acquire_t<tqnet::packet_t>(new service_packet_1d_t(4)), false);
      }
      return;
    }
    case session_action_packet_t::kind_switch_sides_2: {
      if (!env_.incoming) {
        host_.log().info("The peer is asked for an elevated session");
        to_peer(new session_packet_18_t(5));
        return;
      }
      host_.log().info("The session process asks to be replaced by an elevated one");
      to_peer(new session_packet_18_t(2, 4));
      if (host_.peer() != nullptr) host_.peer()->flush_all();
      if (host_.process_env() != nullptr &&
          !restart_session_process(host_, *host_.process_env(), &env_, false, true)) {
        host_.log().warning("No elevated session process");
      }
      return;
    }
    case session_action_packet_t::kind_two_texts: {
      host_.log().info("The session process passes two texts to the peer");
      auto* event = new session_packet_18_t(8);
      event->first_text = action.text_a;
      event->second_text = action.text_b;
      to_peer(event);
      return;
    }
    case session_action_packet_t::kind_text:
      host_.forward_action_text(action.text);
      return;
    case session_action_packet_t::kind_remote_feature:
      if (env_.recorder != nullptr) env_.recorder->add_features(action.value64);
      return;
    case session_action_packet_t::kind_recording_started:
      start_recording();
      return;
    case session_action_packet_t::kind_recording_stopped:
      host_.log().info("The frontend stops the recording");
      end_recording();
      return;
    default:
      host_.log().error("Session action %u not handled", action.kind);
  }
}

bool loop_t::on_peer_event(const session_packet_18_t& event) {
  switch (event.kind) {
    case peer_replaced:
      if ((event.flags & replaced_elevated) == 0) {
        host_.log().info("The peer's session process is being replaced");
        to_process(session_packet_14_t(3));
        end_recording();
      } else {
        host_.log().info("The peer's session process is being replaced by an elevated one");
        to_process(session_packet_14_t(14));
      }
      return true;
    case 3: {
      host_.log().info("The peer's session process was replaced; resynchronising");
      to_process(session_packet_14_t(4));
      const void* process = host_.process() ? host_.process()->source() : nullptr;
      for (;;) {
        const fiber::msg_ref_t msg = fiber::receive(false);
        if (!msg) return false;
        if (auto step = tqnet::packet_from<session_packet_14_t>(msg, process)) {
          if (step->step == 5) break;
          host_.log().error("The session process answered the resynchronisation with %u",
                            unsigned{step->step});
          return false;
        }
        if (!host_.handle_common_message(msg, true, &env_)) return false;
      }
      repost();
      host_.log().info("Resynchronised with the peer");
      to_peer(new session_packet_18_t(4));
      return true;
    }
    case 6:
      to_process(session_action_packet_t(5));
      return true;
    case peer_switched_back:
      if (!host_.sides_switched()) {
        host_.log().error("The peer's notice 7 without a switch of sides");
        return true;
      }
      host_.log().info("The peer ends the switched session");
      end_recording();
      to_process(session_packet_14_t(6));
      return true;
    case 9:
    case 10:
    case 11:
      to_process(session_action_packet_t(event.kind - 2));
      return true;
    case 12:
    case 13:
      to_process(session_packet_14_t(static_cast<std::uint8_t>(event.kind - 4)));
      return true;
    default:
      host_.log().error("The peer's session event %u not handled", unsigned{event.kind});
      return true;
  }
}

void loop_t::on_forward(const channel_envelope_packet_t& envelope) {
  if (channel_of(envelope) != 0) {
    if (channel_of(envelope) == chat_channel && env_.incoming) {
      to_process(envelope);
      report_activity();
    } else {
      host_.log().error("An envelope on channel %u dropped", channel_of(envelope));
    }
    return;
  }
  const std::uint8_t id = inner_id(envelope);
  if (id == clipboard_channel_id || id == clipboard_channel_reply_id) {
    report_activity();
    // The clipboard channel carries files and text alike: only with both.
    const std::uint32_t both =
        session_action_packet_t::clipboard_text | session_action_packet_t::clipboard_files;
    if ((host_.clipboard_bits() & both) != both) {
      host_.log().info("Clipboard channel packet 0x%02x without both clipboard bits; dropped",
                       unsigned{id});
      return;
    }
  }
  if (id == clipboard_text_id || id == clipboard_files_id) {
    report_activity();
    const std::uint64_t permission =
        id == clipboard_text_id ? permission_clipboard : permission_clipboard_files;
    if (!active(permission)) {
      host_.log().info("Clipboard packet 0x%02x not allowed in this session; dropped",
                       unsigned{id});
      return;
    }
  }
  push_payload(envelope);
}

// What a local client process sent the service for this session.
void loop_t::on_client_packet(const service_packet_ref_t& packet) {
  if (const auto* envelope = dynamic_cast<const channel_envelope_packet_t*>(packet.get())) {
    on_forward(*envelope);
  } else if (const auto* reply = dynamic_cast<const tunnel_script_reply_packet_t*>(packet.get())) {
    host_.log().debug("The script runs as process %u", reply->process.pid);
    host_.set_script_process(reply->process);
  } else if (const auto* handover = dynamic_cast<const service_packet_6e_t*>(packet.get())) {
    if (handover->kind == 1) {
      base::byte_buffer_t data;
      if (handover->record_data.is_valid()) {
        data.append(handover->record_data.data(), handover->record_data.size());
      }
      host_.post_clipboard_text(base::auto_acquire_t<tqnet::packet_t>(
          new session_packet_11_b_t(handover->record_byte, handover->record_word, data)));
    } else if (handover->kind == 2) {
      host_.post_clipboard_files(
          base::auto_acquire_t<tqnet::packet_t>(new session_packet_17_b_t(1, handover->item)));
    }
  } else {
    host_.log().error("A client packet 0x%02x for the session dropped", unsigned{packet->id()});
  }
}

}  // namespace

void run_session_loop(session_host_t& host, session_loop_env_t& env, const raw_push_t& push_raw,
                      const session_loop_context_t& context) {
  loop_t(host, env, push_raw, context).run();
}

}  // namespace app
