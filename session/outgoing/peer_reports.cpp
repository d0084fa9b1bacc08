/*
 * Turns packets about the peer, the connection and the VPN into fields under one mutex, from which
 * the readers take copies. Handlers that belong to the main thread first try to post themselves
 * there and return; the posted run does the work. VPN packets are handled on the delivering
 * thread, and just the window's call is moved. The window and the host are told after the mutex is
 * released, because it is not recursive and they may read back through the locking getters.
 */
#include "session/outgoing/peer_reports.h"

namespace app {

peer_reports_t::peer_reports_t(i_session_ui_t* ui, i_peer_reports_host_t* host)
    : logger_("session.out"), ui_(ui), host_(host) {}

void peer_reports_t::on_peer_status(const base::auto_acquire_t<session_packet_14_b_t>& packet) {
  // The packet holder is captured by copy, since the posted call can run after this one has
  // returned.
  if (host_->posted_to_main([this, packet] { on_peer_status(packet); })) return;
  const std::uint8_t value = packet->flag ? 1 : 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    switch (packet->kind) {
      case 0:
        peer_info_.disk_activity = value;
        break;
      case 1:
        peer_info_.network_activity = value;
        break;
      case 4:
        // Logged before the assignment below, so the comparison still sees the old value.
        logger_.info("privacy mode %s%s", value ? "on" : "off",
                     peer_info_.privacy_mode == value ? " (no change)" : "");
        peer_info_.privacy_mode = value;
        break;
      default:
        break;
    }
  }
  // Recording is an atomic outside peer_info_, so kind 3 passes the switch without effect and
  // reaches the window through its own indicator call.
  if (packet->kind == 3) {
    peer_recording_.store(value != 0);
    ui_->recording_indicator(value != 0);
    return;
  }
  if (packet->kind == 0 || packet->kind == 1 || packet->kind == 4) ui_->peer_info_changed();
}

void peer_reports_t::on_connection(const base::auto_acquire_t<peer_connection_packet_t>& packet) {
  if (host_->posted_to_main([this, packet] { on_connection(packet); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A route kind that is neither of the two leaves the earlier connection type in place.
    if (packet->route_kind == peer_connection_packet_t::route_direct) connection_type_ = 1;
    if (packet->route_kind == peer_connection_packet_t::route_tunnel) connection_type_ = 2;
    peer_info_.peer_text = packet->cipher;
    peer_info_.peer_picture = packet->identity;
  }
  host_->report_changed();
  ui_->peer_info_changed();
}

void peer_reports_t::on_vpn_state(const base::auto_acquire_t<vpn_packet_44_t>& packet) {
  // Filled under the lock and handed over after it; the host gets the list for each packet, empty
  // or not.
  std::vector<std::uint32_t> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (packet->kind == 2) {
      vpn_local_ = packet->local_address;
      vpn_remote_ = packet->remote_address;
      vpn_addresses_set_ = true;
      lines.push_back(14);
    } else if (packet->kind == 1) {
      // Counters arrive as increments: 100 and then 1 sent make 101.
      peer_info_.vpn_bytes_sent += packet->bytes_sent;
      peer_info_.vpn_bytes_received += packet->bytes_received;
    } else if (packet->kind == 0) {
      vpn_report_ = {packet->state, packet->code, packet->flag};
      peer_info_.vpn_connected = packet->state == 2 ? 1 : 0;
      // The stop line needs the addresses still marked as set, so this test stands before the
      // block that clears them; a stop without addresses adds no line.
      if (packet->state == 0 && vpn_addresses_set_) lines.push_back(15);
      if (packet->state == 0 || packet->state == 1) {
        peer_info_.vpn_bytes_sent = 0;
        peer_info_.vpn_bytes_received = 0;
      }
      // State 3 alone keeps the addresses. State 2 drops them too, so the ones in use are those a
      // kind 2 packet brings after it.
      if (packet->state != 3) {
        vpn_local_ = base::ip_address_t();
        vpn_remote_ = base::ip_address_t();
        vpn_addresses_set_ = false;
      }
    }
  }
  host_->vpn_lines(lines);
  host_->report_changed();
  // A window's VPN view reads the state, the counters and the addresses
  // from the peer information.
  if (!host_->posted_to_main([this] { ui_->peer_info_changed(); })) ui_->peer_info_changed();
}

void peer_reports_t::on_peer_flag(const base::auto_acquire_t<session_packet_4e_t>& packet) {
  if (packet->kind != 0) return;
  peer_flag_.store(packet->value);
  host_->report_changed();
}

void peer_reports_t::on_files_offered(std::uint64_t transfer_id) {
  if (host_->posted_to_main([this, transfer_id] { on_files_offered(transfer_id); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer_info_.clipboard_transfer_id = transfer_id;
  }
  ui_->peer_info_changed();
}

void peer_reports_t::on_paste_progress(std::uint32_t value, std::uint64_t transfer_id) {
  if (host_->posted_to_main([this, value, transfer_id] { on_paste_progress(value, transfer_id); }))
    return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer_info_.file_progress = value;
  }
  ui_->peer_info_changed();
}

void peer_reports_t::set_connection_type(std::uint32_t type) {
  // Unlike the packet handlers, this setter and the three below tell neither the window nor the
  // host.
  std::lock_guard<std::mutex> guard(lock_);
  connection_type_ = type;
}

void peer_reports_t::note_notice() {
  std::lock_guard<std::mutex> guard(lock_);
  peer_info_.notice_flag = 1;
}

void peer_reports_t::set_peer_value(std::uint8_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  peer_info_.peer_value = value;
}

void peer_reports_t::clear_clipboard_offer() {
  std::lock_guard<std::mutex> guard(lock_);
  peer_info_.clipboard_transfer_id = 0;
}

session_peer_info_t peer_reports_t::peer_information() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peer_info_;
}

std::uint32_t peer_reports_t::connection_type() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connection_type_;
}

frontend_controller_t::vpn_report_t peer_reports_t::vpn_report() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_report_;
}

bool peer_reports_t::vpn_addresses(base::ip_address_t& local, base::ip_address_t& remote) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Written even when the result is false; both are then default-constructed addresses.
  local = vpn_local_;
  remote = vpn_remote_;
  return vpn_addresses_set_;
}

base::string_t peer_reports_t::first_vpn_address() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_local_.to_string() : base::string_t();
}

base::string_t peer_reports_t::second_vpn_address() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_remote_.to_string() : base::string_t();
}

}  // namespace app
