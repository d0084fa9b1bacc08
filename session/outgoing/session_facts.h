#pragma once
// What the outgoing session's settings, actions and input look at: its
// state, the peer's capabilities, the display panel's view, the permission
// words, and where its packets go. The session object owns one of each and
// hands them to the parts that need them.

#include <array>
#include <cstdint>
#include <mutex>

#include "base/strings/string.h"
#include "protocol/channel/packet_link.h"
#include "protocol/records/permission.h"

namespace app {

struct session_facts_t {
  enum state_t : std::uint32_t {
    state_connecting = 1,
    state_running = 2,
    state_accepted = 3,
    state_closing = 5,
    state_ended = 6
  };

  std::uint32_t state = 0;
  bool playback = false;
  bool accepted = false;
  // The session's feature flags, as sent in its request.
  std::uint32_t feature_flags = 0;
  std::uint64_t peer_capabilities = 0;
  // The display panel: whether there is one, whether it shows its dialog,
  // and its current view number (-5 to -1 are the special views).
  bool has_panel = true;
  bool dialog_shown = false;
  std::int32_t view_number = 0;
  // Bytes of this machine's memory; 0 when unknown.
  std::uint64_t physical_memory = 0;

  // The peer announces the named capability.
  bool has(const char* capability) const;
  bool running() const { return state == state_running; }
  bool ordinary_view() const { return view_number < -5 || view_number > -1; }
  // Running and no dialog on the panel: most actions need both.
  bool running_without_dialog() const { return running() && !dialog_shown; }
};

// The session's permission words under their lock.
class session_permissions_t {
 public:
  session_permissions_t();
  // An index past the last gives the default word (supported only).
  permission_state_t get(std::uint32_t permission) const;
  void set(permission_t permission, permission_state_t word);
  void set_enabled(permission_t permission, bool on);
  std::array<permission_state_t, permission_count> all() const;

  // Allowed and enabled.
  bool allowed_and_enabled(permission_t permission) const;
  // Allowed and not disabled.
  bool allowed_not_disabled(permission_t permission) const;

 private:
  mutable std::mutex lock_;
  std::array<permission_state_t, permission_count> words_;
};

// Where the session's packets go: session options and packets to the peer
// on the session channel (default channel), packets to the service on the
// service link. Neither sink is owned.
class session_sender_t {
 public:
  static constexpr std::uint8_t option_queue = 0;
  static constexpr std::uint8_t input_queue = 1;
  static constexpr std::uint8_t service_queue = 3;

  session_sender_t(i_packet_sink_t* session_channel, i_packet_sink_t* service_link,
                   const session_facts_t& facts);

  // Session option 0x07; nothing in a playback session.
  void option(std::uint8_t id, std::uint32_t value);
  // Options 23 and 24 go in a playback session too.
  void option_even_in_playback(std::uint8_t id, std::uint32_t value);
  void to_peer(const tqnet::packet_t& packet, std::uint8_t queue);
  void to_service(const tqnet::packet_t& packet);

 private:
  i_packet_sink_t* session_channel_;
  i_packet_sink_t* service_link_;
  const session_facts_t& facts_;
};

// Usage events: category bytes and the event's name and text ("key=value"
// pairs, ';' between them); a report marked once is delivered only the
// first time for its name and category.
class i_usage_events_t {
 public:
  virtual ~i_usage_events_t() = default;
  virtual void report(std::uint8_t category_a, std::uint8_t category_b, const char* name,
                      const base::string_t& text, bool once) = 0;
};

}  // namespace app
