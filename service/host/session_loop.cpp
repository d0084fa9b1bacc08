#include "service/host/session_loop.h"

#include <optional>

#include "fiber/fiber.h"
#include "net/packet_msg.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_messages.h"
#include "service/host/host_restart_env.h"
#include "service/host/host_services.h"
#include "service/host/running_session.h"
#include "service/host/session_host.h"
#include "service/host/switch_sides.h"

namespace app {

namespace {

constexpr std::uint8_t clipboard_text_id = 0x11;
constexpr std::uint8_t clipboard_files_id = 0x17;
constexpr std::uint32_t chat_channel = 2;
constexpr std::uint32_t action_session_started = 14;
constexpr std::uint32_t switch_given_up = 1;
constexpr std::uint8_t switch_request_kind = 1;

class loop_t {
 public:
  loop_t(session_host_t& host, session_loop_env_t& env, const raw_push_t& push)
      : host_(host),
        env_(env),
        push_(push),
        restart_env_(host, env.machine ? *env.machine : no_machine_),
        restart_(restart_env_, host.services().provider()) {}

  void run() {
    repost();
    host_.start_session_clock();
    host_.apply_rate_limit(host_.rate(), host_.rate_hold(), true);
    to_process(session_action_packet_t(action_session_started));
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(false);
      if (!msg || !handle(msg)) return;
    }
  }

 private:
  void repost() {
    if (host_.fiber() != nullptr) host_.pending_messages().post_all(host_.fiber());
  }
  void to_process(const tqnet::packet_t& packet) {
    if (host_.process() != nullptr) host_.process()->send(packet);
  }
  void push_payload(const channel_envelope_packet_t& envelope) {
    const std::uint32_t size = envelope.payload.size();
    if (size == 0 || !push_) return;
    push_(const_cast<base::byte_buffer_t&>(envelope.payload).peek(size), size, envelope.queue,
          envelope.tag);
  }
  std::uint8_t inner_id(const channel_envelope_packet_t& envelope) const {
    if (envelope.payload.size() == 0) return 0;
    return *const_cast<base::byte_buffer_t&>(envelope.payload).peek(1);
  }
  bool active(std::uint64_t permission) const {
    return permission_state_of(host_.requested_permissions(), states_, permission).is_active();
  }

  bool handle(const fiber::msg_ref_t& msg);
  // Remote restarts and switches of sides; false when the session is over.
  bool handle_exchanges(const fiber::msg_ref_t& msg, const void* process, const void* peer,
                        bool& handled);
  bool switch_sides(bool asked_by_peer);
  void on_forward(const channel_envelope_packet_t& envelope);
  void on_client_packet(const service_packet_ref_t& packet);

  session_host_t& host_;
  session_loop_env_t& env_;
  const raw_push_t& push_;
  option_states_t states_;
  no_machine_restart_t no_machine_;
  host_restart_env_t restart_env_;
  restart_exchange_t restart_;
  std::optional<switch_sides_t> switch_;
};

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
  // A host that became the controlling side takes part in no restart.
  restart_.set_sides_switched(switch_->sides_switched());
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
  if (auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, process)) {
    if (envelope->channel_id == 0) {
      push_payload(*envelope);
    } else {
      host_.log().error("An envelope of the session process on channel %u dropped",
                        envelope->channel_id);
    }
    return true;
  }
  if (auto* send = fiber::msg_cast<send_packet_msg_t>(msg)) {
    host_.route_send_packet(*send);
    return true;
  }
  if (auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg)) {
    if (blob->source == peer) {
      channel_envelope_packet_t envelope;
      envelope.payload.append(blob->payload.data(), blob->payload.size());
      envelope.queue = blob->queue;
      envelope.tag = static_cast<std::uint8_t>(blob->tag);
      to_process(envelope);
      return true;
    }
  }
  if (auto changed = tqnet::packet_from<session_capabilities_packet_t>(msg, peer)) {
    host_.peer_capabilities() = changed->capabilities;
    return true;
  }
  if (auto permissions = tqnet::packet_from<session_permissions_packet_t>(msg, process)) {
    host_.on_permissions_packet(*permissions);
    return true;
  }
  return host_.handle_common_message(msg, false, &env_);
}

void loop_t::on_forward(const channel_envelope_packet_t& envelope) {
  if (envelope.channel_id != 0) {
    if (envelope.channel_id == chat_channel && env_.incoming) {
      to_process(envelope);
    } else {
      host_.log().error("An envelope on channel %u dropped", envelope.channel_id);
    }
    return;
  }
  const std::uint8_t id = inner_id(envelope);
  if (id == clipboard_text_id || id == clipboard_files_id) {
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

void run_session_loop(session_host_t& host, session_loop_env_t& env, const raw_push_t& push_raw) {
  loop_t(host, env, push_raw).run();
}

}  // namespace app
