#pragma once
// What the service and the peer report about the peer while the session
// lives: the peer's activity, privacy and recording, the route of the
// connection, the VPN's state, counters and addresses, and the clipboard's
// offers and paste progress. The window reads them as the peer information;
// each change is told to it, on the main thread where the session has one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/net/ip_address.h"
#include "channels/clipboard/clipboard_channel.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/outgoing/session_interfaces.h"
#include "session/outgoing/session_ui.h"

namespace app {

// What the reports ask of their session.
class i_peer_reports_host_t {
 public:
  virtual ~i_peer_reports_host_t() = default;
  // True when `call` was posted to the main thread (the caller returns).
  virtual bool posted_to_main(const std::function<void()>& call) = 0;
  // A report changed what the session's status shows.
  virtual void report_changed() = 0;
  // The VPN's chat status lines of one report (14 started, 15 stopped;
  // maybe none).
  virtual void vpn_lines(const std::vector<std::uint32_t>& kinds) = 0;
};

class peer_reports_t final : public i_clipboard_owner_t {
 public:
  // Neither is owned.
  peer_reports_t(i_session_ui_t* ui, i_peer_reports_host_t* host);

  // The peer's status (0x14 of the session channel), the connection's
  // route, the VPN's state and the peer's flag.
  void on_peer_status(const base::auto_acquire_t<session_packet_14_b_t>& packet);
  void on_connection(const base::auto_acquire_t<peer_connection_packet_t>& packet);
  void on_vpn_state(const base::auto_acquire_t<vpn_packet_44_t>& packet);
  void on_peer_flag(const base::auto_acquire_t<session_packet_4e_t>& packet);

  // i_clipboard_owner_t
  void on_text_received() override {}
  void on_files_offered(std::uint64_t transfer_id) override;
  void on_paste_progress(std::uint32_t value, std::uint64_t transfer_id) override;

  // The session's own word: the route is gone (0), the peer gave a notice,
  // the peer's value, the clipboard's offers went with its channel.
  void set_connection_type(std::uint32_t type);
  void note_notice();
  void set_peer_value(std::uint8_t value);
  void clear_clipboard_offer();

  session_peer_info_t peer_information() const;
  std::uint32_t connection_type() const;
  bool peer_records() const { return peer_recording_.load(); }
  frontend_controller_t::vpn_report_t vpn_report() const;
  // The VPN's addresses; false while it has none.
  bool vpn_addresses(base::ip_address_t& local, base::ip_address_t& remote) const;
  // As text; empty while it has none.
  base::string_t first_vpn_address() const;
  base::string_t second_vpn_address() const;

 private:
  base::logger_t logger_;
  i_session_ui_t* ui_;
  i_peer_reports_host_t* host_;
  mutable std::mutex lock_;
  session_peer_info_t peer_info_;
  std::uint32_t connection_type_ = 0;
  // The VPN's two addresses while it has them.
  bool vpn_addresses_set_ = false;
  frontend_controller_t::vpn_report_t vpn_report_;
  base::ip_address_t vpn_local_;
  base::ip_address_t vpn_remote_;
  std::atomic<bool> peer_recording_{false};
  std::atomic<bool> peer_flag_{false};
};

}  // namespace app
