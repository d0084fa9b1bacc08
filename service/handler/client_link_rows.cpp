// The client packets: one row each, after the policy table.

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_core.h"
#include "service/handler/client_link.h"
#include "service/handler/handler_state.h"

namespace app {
namespace {

// The packet of a packet message of class P from `source`, with a counted
// base reference for forwarding.
template <class P>
struct row_t {
  base::auto_acquire_t<P> packet;
  tqnet::packet_ref_t ref() const { return tqnet::packet_ref_t(packet.get()); }
  explicit operator bool() const { return static_cast<bool>(packet); }
  P* operator->() const { return packet.get(); }
  P& operator*() const { return *packet; }
};

template <class P>
row_t<P> take(const fiber::msg_ref_t& msg, const void* source) {
  return {tqnet::packet_from<P>(msg, source)};
}

// A request names at most this many entries.
constexpr std::size_t max_numbered_request_entries = 4096;
// Requests of one link that wait for their answer at once (0x66, 0x6a).
constexpr std::size_t max_waiting_per_link = 256;

bool may_wait(const std::list<waiting_request_t>& waiting, const ipc_process_info_t& requester) {
  std::size_t count = 0;
  for (const waiting_request_t& w : waiting) {
    if (same_process(w.requester, requester) && ++count >= max_waiting_per_link) return false;
  }
  return true;
}

bool is_host_of(const session_entry_t& host, std::uint32_t user) {
  // Root's links act for every user's sessions.
  return user == 0 || host.user_id == user;
}

}  // namespace

bool client_link_t::handle_packet(const fiber::msg_ref_t& msg) {
  if (handle_component_packet(msg)) return true;
  const void* s = &socket_;
  if (auto p = take<channel_envelope_packet_t>(msg, s)) {
    on_envelope(p.ref(), p->channel_id);
  } else if (auto p = take<service_packet_07_t>(msg, s)) {
    log_.debug("Settings of location %u changed by %s", p->value, record_.text.c_str());
    core_.broadcast_user_settings_update(record_.user_id, p->value, fiber::current());
  } else if (auto p = take<service_packet_12_t>(msg, s)) {
    on_service_control(p->kind, p->value, p->uid);
  } else if (auto p = take<client_info_packet_t>(msg, s)) {
    log_.debug("%s", p->info.stats_report().c_str());
    if (relay_) relay_->update_client_info(p->info);
  } else if (auto p = take<service_packet_16_t>(msg, s)) {
    if (p->value == 0 && relay_) relay_->request_reconnect();
  } else if (auto p = take<service_packet_19_t>(msg, s)) {
    if (!wox_enabled() || !relay_) return true;
    const result_t result =
        p->kind == 1 ? relay_->request_wox_wake(p->value)
                     : (p->kind == 2 ? relay_->wox_query() : result_t::from_result_code(0));
    log_.info("Wake-up request %u for %u: %s", p->kind, p->value, result_to_string(result).c_str());
  } else if (auto p = take<service_packet_1a_t>(msg, s)) {
    forward(ipc_role_control, p.ref(), true);
  } else if (auto p = take<service_packet_1b_t>(msg, s)) {
    on_peer_request(p->kind, p->client_id, p->text, p->tag);
  } else if (auto p = take<service_packet_1d_t>(msg, s)) {
    forward(ipc_role_control, p.ref(), false);
  } else if (auto p = take<roster_items_packet_t>(msg, s)) {
    try {
      if (roster_->on_request(*p) == roster_ops_t::step_t::start_sync_timer) {
        roster_timer_.start(roster_sync_ms);
      }
    } catch (const tqnet::invalid_roster_operation_t& failure) {
      log_.warning("Roster request refused: %s", failure.what());
    }
  } else if (auto p = take<session_packet_2d_t>(msg, s)) {
    forward(ipc_role_frontend, p.ref(), false);
  } else if (auto p = take<service_packet_2e_t>(msg, s)) {
    on_trace_collection(p->first_text, p->second_text);
  } else if (auto p = take<claim_alias_packet_t>(msg, s)) {
    if (!relay_) return true;
    const std::uint32_t number = relay_->post_register_alias(p->alias);
    if (number != 0) alias_claims_[number] = p->alias;
  } else if (auto p = take<service_packet_31_t>(msg, s)) {
    if (!relay_) return true;
    const std::uint32_t number = relay_->post_list_request(p->data);
    if (number != 0) tags_[number] = '1';
  } else if (auto p = take<service_packet_33_t>(msg, s)) {
    if (!relay_) return true;
    const std::uint32_t number = relay_->post_u64_request(p->item);
    if (number != 0) tags_[number] = '3';
  } else if (auto p = take<service_packet_38_t>(msg, s)) {
    if (!relay_) return true;
    const fiber::fiber_ref_t self(fiber::current());
    if ((p->value64 & 1) == 0) {
      relay_->events().subscribe_notifications(self, p->value);
    } else {
      relay_->events().unsubscribe_notifications(self, p->value);
    }
  } else if (auto p = take<backend_process_packet_t>(msg, s)) {
    if (fiber::fiber_t* waiter = core_.frontend_waiter()) {
      fiber::post(waiter,
                  fiber::msg_ref_t(new mac_return_msg_t(p->process_a, p->process_b, p->flag)));
    }
  } else if (auto p = take<session_packet_45_t>(msg, s)) {
    on_system_command(p->value);
  } else if (auto p = take<service_list_packet_t>(msg, s)) {
    log_.info("%s", p->values.empty() ? "Unsetting" : "Setting");
  } else if (auto p = take<service_packet_4f_t>(msg, s)) {
    // The event reaches the link's user only, whoever the packet names.
    forward(ipc_role_frontend, p.ref(), true);
    forward(ipc_role_backend, p.ref(), true);
  } else if (auto p = take<tunnel_script_reply_packet_t>(msg, s)) {
    on_session_value(p.ref(), p->fiber);
  } else if (auto p = take<two_factor_request_packet_t>(msg, s)) {
    // 0 when the relay gives no time, so the asker falls back to its own
    // clock instead of waiting for an answer that never comes.
    std::uint64_t time = 0;
    if (!relay_ || !result_is_success(relay_->query_numeric_value(time))) time = 0;
    send(two_factor_reply_packet_t(p->value, time));
  } else if (auto p = take<relay_address_list_packet_t>(msg, s)) {
    if (p->kind == 1 && relay_watch_) relay_watch_->subscribe();
    if (p->kind == 2 && relay_watch_) relay_watch_->unsubscribe();
  } else if (auto p = take<usage_event_packet_t>(msg, s)) {
    // The telemetry checks a consent update against the link's verified uid.
    if (fiber::fiber_t* main = core_.main_fiber()) {
      fiber::post(main, fiber::msg_ref_t(new usage_event_msg_t(p.ref(), record_.user_id)));
    }
  } else if (take<config_merged_packet_t>(msg, s)) {
    log_.info("%s took the network configuration", record_.text.c_str());
  } else if (auto p = take<service_packet_66_t>(msg, s)) {
    on_numbered_request(p.ref());
  } else if (auto p = take<session_packet_67_t>(msg, s)) {
    on_backend_answer(p.ref(), p->value);
  } else if (auto p = take<service_packet_6a_t>(msg, s)) {
    on_control_request(p.ref(), p->value, p->second_value);
  } else if (auto p = take<service_packet_6b_t>(msg, s)) {
    on_control_answer(p.ref(), p->value);
  } else if (auto p = take<service_packet_6d_t>(msg, s)) {
    on_key_table(p.ref(), p->kind, p->key, p->value);
  } else if (auto p = take<service_packet_6e_t>(msg, s)) {
    on_clipboard_handover(p.ref());
  } else if (auto p = take<service_packet_75_t>(msg, s)) {
    forward(ipc_role_control, p.ref(), false);
  } else if (take<service_packet_76_t>(msg, s)) {
    on_config_reset();
  } else if (auto p = take<screen_recording_packet_t>(msg, s)) {
    if (p->user != record_.user_id) {
      log_.info("Screen-recording request names user %u; the link's user %u is taken", p->user,
                record_.user_id);
    }
    on_screen_recording(p.ref(), p->flag ? 1 : 0);
  } else {
    // 0x37, 0x61, 0x62 and 0x72 have no row; they are logged as unhandled.
    return false;
  }
  return true;
}

void client_link_t::on_envelope(const tqnet::packet_ref_t& packet, std::uint32_t session_number) {
  bool taken = false;
  for (session_entry_t* host : core_.sessions()) {
    if (!is_host_of(*host, record_.user_id) || host->fiber == nullptr) continue;
    if (session_number != 0xFFFFFFFFu && host->session_number != session_number) continue;
    fiber::post(host->fiber, fiber::msg_ref_t(new client_forward_msg_t(packet)));
    taken = true;
    if (session_number != 0xFFFFFFFFu) break;
  }
  if (!taken && session_number != 0xFFFFFFFFu) {
    log_.error("Envelope for session %u of %s: no such session of user %u", session_number,
               record_.text.c_str(), record_.user_id);
  }
}

void client_link_t::on_session_value(const tqnet::packet_ref_t& packet,
                                     std::uint32_t session_number) {
  for (session_entry_t* host : core_.sessions()) {
    if (host->session_number != session_number || !is_host_of(*host, record_.user_id)) continue;
    if (host->fiber != nullptr) {
      fiber::post(host->fiber, fiber::msg_ref_t(new client_forward_msg_t(packet)));
    }
    return;
  }
  log_.warning("Value for session %u of %s: no such session of user %u", session_number,
               record_.text.c_str(), record_.user_id);
}

void client_link_t::on_clipboard_handover(const tqnet::packet_ref_t& packet) {
  const auto* handover = static_cast<const service_packet_6e_t*>(packet.get());
  // The packet's own user id field is not trusted: the link's user's sessions only.
  for (session_entry_t* host : core_.sessions()) {
    if (host->user_id != record_.user_id) {
      log_.intern("Clipboard hand-over skips session %u of another user", host->session_number);
      continue;
    }
    if (host->session_number == handover->second_value) {
      log_.debug("Clipboard hand-over skips its origin, session %u", host->session_number);
      continue;
    }
    if (host->fiber != nullptr && (handover->kind == 1 || handover->kind == 2)) {
      fiber::post(host->fiber, fiber::msg_ref_t(new client_forward_msg_t(packet)));
    }
  }
}

void client_link_t::on_numbered_request(const tqnet::packet_ref_t& packet) {
  const auto* request = static_cast<const service_packet_66_t*>(packet.get());
  if (request->items.size() > max_numbered_request_entries) {
    log_.warning("Numbered request %u of %s has %zu entries (at most %zu): refused", request->value,
                 record_.text.c_str(), request->items.size(), max_numbered_request_entries);
    send(session_packet_67_t(request->value));
    return;
  }
  const bool listed = state_.backend_entries[record_.user_id].add(request->items);
  if (!entries_.add(request->items) || !listed) {
    log_.warning("Entries of %s above the bound of %zu are not kept", record_.text.c_str(),
                 entry_list_t::max_entries);
  }
  if (!may_wait(state_.backend_requests, record_)) {
    log_.warning("%s has %zu numbered requests waiting; %u is answered at once",
                 record_.text.c_str(), max_waiting_per_link, request->value);
    send(session_packet_67_t(request->value));
    return;
  }
  // Only a backend of the link's own user serves it.
  if (forward(ipc_role_backend, packet, false)) {
    state_.backend_requests.push_back({request->value, record_});
  } else {
    send(session_packet_67_t(request->value));
  }
}

void client_link_t::on_backend_answer(const tqnet::packet_ref_t& packet, std::uint32_t request_id) {
  auto& waiting = state_.backend_requests;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    // Only a backend of the requester's user answers (it went to no other).
    if (it->request_id != request_id || it->requester.user_id != record_.user_id) continue;
    const ipc_process_info_t requester = it->requester;
    waiting.erase(it);
    core_.send_to_process(requester, packet);
    return;
  }
}

void client_link_t::on_control_request(const tqnet::packet_ref_t& packet, std::uint32_t request_id,
                                       std::uint32_t kind) {
  if (!may_wait(state_.control_requests, record_)) {
    log_.warning("%s has %zu control requests waiting; %u is answered at once",
                 record_.text.c_str(), max_waiting_per_link, request_id);
    send(service_packet_6b_t(request_id, kind, false));
    return;
  }
  if (forward(ipc_role_control, packet, false)) {
    state_.control_requests.push_back({request_id, record_});
  } else {
    send(service_packet_6b_t(request_id, kind, false));
  }
}

void client_link_t::on_control_answer(const tqnet::packet_ref_t& packet, std::uint32_t request_id) {
  auto& waiting = state_.control_requests;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->request_id != request_id || it->requester.user_id != record_.user_id) continue;
    const ipc_process_info_t requester = it->requester;
    waiting.erase(it);
    core_.send_to_process(requester, packet);
    return;
  }
}

void client_link_t::on_key_table(const tqnet::packet_ref_t& packet, std::uint32_t op,
                                 std::uint32_t key, std::uint8_t value) {
  if (op == 0 && !state_.key_table.set(key, value)) {
    // Not forwarded either: the control clients' tables stay the service's.
    log_.warning("The key table holds %zu keys; key %u of %s is refused",
                 state_.key_table.max_keys(), key, record_.text.c_str());
    return;
  }
  if (op == 1) state_.key_table.erase(key);
  forward(ipc_role_control, packet, false);
}

}  // namespace app
