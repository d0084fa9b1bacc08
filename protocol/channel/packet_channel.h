#pragma once
// The packet dispatcher of one session-process link. Outgoing packets are
// serialised into an envelope (0x03) that names their queue and channel and
// handed to the link; incoming envelopes are opened, their packet rebuilt
// through the channel's own registry and passed to the one handler of its id.
// A channel is itself a link, so channels stack. A passive channel only sends;
// its owner reads what arrives for it.

#include <atomic>
#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/wire/packet_handler_table.h"
#include "base/wire/packet_registry.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/channel/packet_link.h"

namespace app {

class packet_channel_t final : public i_packet_link_t {
 public:
  // The link is not owned and must outlive the channel. A non-passive
  // channel subscribes to the link's envelopes for its whole life.
  packet_channel_t(i_packet_link_t* link, std::uint32_t default_channel_id, bool passive);
  ~packet_channel_t() override;
  packet_channel_t(const packet_channel_t&) = delete;
  packet_channel_t& operator=(const packet_channel_t&) = delete;

  // channel default_channel (0xFFFFFFFF) stands for the channel's default.
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override;
  void send_with_flags(std::uint32_t flags, const tqnet::packet_t& packet, std::uint8_t queue,
                       std::uint32_t channel);
  packet_statistics_t statistics() const override;

  void set_handler(const base::prot::packet_handler_slot_t& binder) override;
  void remove_handler(const base::prot::packet_handler_t& binder) override;

  std::uint32_t default_channel_id() const { return default_channel_id_; }
  bool passive() const { return passive_; }

 private:
  using envelope_binder_t =
      base::prot::member_packet_handler_t<channel_envelope_packet_t, packet_channel_t>;

  void on_envelope(const base::auto_acquire_t<channel_envelope_packet_t>& envelope);
  envelope_binder_t envelope_binder() {
    return envelope_binder_t(this, &packet_channel_t::on_envelope);
  }

  base::logger_t logger_;
  std::uint32_t default_channel_id_;
  bool passive_;
  i_packet_link_t* link_;
  base::prot::packet_registry_t registry_;
  base::prot::packet_handler_table_t handlers_;
  // Plain counters: approximate when several threads send at once.
  // Senders on several threads at once (the encoder's workers) count here.
  std::atomic<std::uint64_t> bytes_sent_{0};
  std::atomic<std::uint64_t> bytes_received_{0};
  std::uint32_t third_counter_ = 0;
};

}  // namespace app
