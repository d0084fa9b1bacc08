#include "session/outgoing/session_facts.h"

#include "channels/capabilities/capability_set.h"
#include "protocol/peer/feature_packets.h"

namespace app {

bool session_facts_t::has(const char* capability) const {
  const int bit = capability_index(capability);
  return bit >= 0 && ((peer_capabilities >> bit) & 1) != 0;
}

session_permissions_t::session_permissions_t() { words_.fill(permission_state_t()); }

permission_state_t session_permissions_t::get(std::uint32_t permission) const {
  if (permission >= permission_count) return permission_state_t();
  std::lock_guard<std::mutex> guard(lock_);
  return words_[permission];
}

void session_permissions_t::set(permission_t permission, permission_state_t word) {
  if (permission >= permission_count) return;
  std::lock_guard<std::mutex> guard(lock_);
  words_[permission] = word;
}

void session_permissions_t::set_enabled(permission_t permission, bool on) {
  if (permission >= permission_count) return;
  std::lock_guard<std::mutex> guard(lock_);
  words_[permission].set_enabled(on);
}

std::array<permission_state_t, permission_count> session_permissions_t::all() const {
  std::lock_guard<std::mutex> guard(lock_);
  return words_;
}

bool session_permissions_t::allowed_and_enabled(permission_t permission) const {
  const permission_state_t word = get(permission);
  return word.is_allowed() && word.is_enabled();
}

bool session_permissions_t::allowed_not_disabled(permission_t permission) const {
  const permission_state_t word = get(permission);
  return word.is_allowed() && !word.is_disabled();
}

session_sender_t::session_sender_t(i_packet_sink_t* session_channel, i_packet_sink_t* service_link,
                                   const session_facts_t& facts)
    : session_channel_(session_channel), service_link_(service_link), facts_(facts) {}

void session_sender_t::option(std::uint8_t id, std::uint32_t value) {
  if (facts_.playback) return;
  option_even_in_playback(id, value);
}

void session_sender_t::option_even_in_playback(std::uint8_t id, std::uint32_t value) {
  to_peer(session_option_packet_t(id, static_cast<std::int32_t>(value)), option_queue);
}

void session_sender_t::to_peer(const tqnet::packet_t& packet, std::uint8_t queue) {
  if (session_channel_ != nullptr) session_channel_->send(packet, queue, default_channel);
}

void session_sender_t::to_service(const tqnet::packet_t& packet) {
  if (service_link_ != nullptr) service_link_->send(packet, service_queue, default_channel);
}

}  // namespace app
