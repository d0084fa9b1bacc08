#pragma once
// The desktop component of a local recording session: the session host
// takes its pictures straight off the session's IPC link, so each packet
// travels in a channel envelope of its own (the packet's queue, tag 0, the
// session's number, channel 0) instead of through the session channel.

#include <atomic>
#include <cstdint>

#include "base/wire/packet_registry.h"
#include "protocol/channel/packet_link.h"
#include "session/incoming/desktop_component.h"

namespace app {

// Wraps every packet into an envelope for `link` (not owned).
class desktop_envelope_sink_t final : public i_packet_sink_t {
 public:
  desktop_envelope_sink_t(i_packet_sink_t* link, std::uint32_t session_number)
      : link_(link), session_number_(session_number) {}

  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override;
  // The bytes of the packets wrapped; the link's other figures.
  packet_statistics_t statistics() const override;

 private:
  i_packet_sink_t* link_;
  std::uint32_t session_number_;
  base::prot::packet_registry_t registry_;
  std::atomic<std::uint64_t> bytes_sent_{0};
};

namespace detail {
// Built before the component that sends through it, gone after it.
struct envelope_sink_holder_t {
  desktop_envelope_sink_t envelope_sink;
};
}  // namespace detail

class channel_desktop_component_t final : private detail::envelope_sink_holder_t,
                                          public desktop_component_t {
 public:
  // `deps.sink` is the IPC link the envelopes go to.
  channel_desktop_component_t(const desktop_component_deps_t& deps, std::uint32_t session_number);

  std::uint32_t session_number() const { return session_number_; }

 private:
  static desktop_component_deps_t through(desktop_component_deps_t deps, i_packet_sink_t* sink) {
    deps.sink = sink;
    return deps;
  }

  std::uint32_t session_number_;
};

}  // namespace app
