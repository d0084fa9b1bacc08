#include "netservices/vpn/vpn_feature.h"

#include "base/time/clock.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/session/vpn_control_packets.h"

namespace app {

namespace {

// The first address automatic selection tries when nothing says otherwise,
// and what "reset" brings the candidate back to.
const base::ip_address_t& initial_address() {
  static const base::ip_address_t address(base::ipv4_address_t::from_host_order(0x0a000000));
  return address;
}

bool of_family(const base::ip_address_t& address) { return address.is_v4() || address.is_v6(); }

// The smallest IP header of the packet's version; the version nibble
// decides where the source and destination addresses lie.
bool addresses_of(const base::auto_blob_t& packet, base::ip_address_t& source,
                  base::ip_address_t& destination) {
  const std::uint8_t* bytes = packet.data();
  if (packet.size() == 0) return false;
  const std::uint8_t version = bytes[0] >> 4;
  std::uint8_t family = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (version == 4 && packet.size() >= 20) {
    family = base::ip_address_t::family_v4;
    offset = 12;
    length = 4;
  } else if (version == 6 && packet.size() >= 40) {
    family = base::ip_address_t::family_v6;
    offset = 8;
    length = 16;
  } else {
    return false;
  }
  source = base::ip_address_t(family);
  destination = base::ip_address_t(family);
  for (std::uint32_t i = 0; i < length; ++i) {
    source.data()[i] = bytes[offset + i];
    destination.data()[i] = bytes[offset + length + i];
  }
  return true;
}

// A server end whose client end (the next address) is a usable host of the
// same network: under the /30 only its first host.
bool starts_pair(const base::ip_address_t& server, const base::ip_address_t& netmask) {
  if (!server.is_host_in_subnet(netmask)) return false;
  base::ip_address_t client = server;
  client.increment();
  return client.is_host_in_subnet(netmask) &&
         client.network_address(netmask) == server.network_address(netmask);
}

}  // namespace

vpn_feature_t::vpn_feature_t(bool is_controlled, i_vpn_links_t& links,
                             const vpn_device_factory_t& devices, vpn_feature_options_t options)
    : logger_("vpn"),
      is_controlled_(is_controlled),
      links_(links),
      options_(std::move(options)),
      start_address_(initial_address()),
      netmask_(pair_netmask(base::ip_address_t::family_v4)),
      device_(devices(*this)),
      candidate_(initial_address()) {
  report_start_ = now();
}

vpn_feature_t::~vpn_feature_t() {
  if (device_) device_->stop();
}

std::int64_t vpn_feature_t::now() const {
  return options_.now_us ? options_.now_us() : base::stopwatch_t::now();
}

base::ip_address_t vpn_feature_t::pair_netmask(std::uint8_t family) {
  if (family == base::ip_address_t::family_v6) {
    base::ipv6_address_t mask;
    for (int i = 0; i < 15; ++i) mask.bytes[i] = 0xff;
    mask.bytes[15] = 0xfc;
    return base::ip_address_t(mask);
  }
  return base::ip_address_t(base::ipv4_address_t::prefix_mask(30));
}

bool vpn_feature_t::find_free_address(base::ip_address_t& candidate,
                                      const base::ip_address_t& netmask,
                                      const base::network_interface_list_t& interfaces) {
  if (!of_family(candidate) || netmask.family() != candidate.family()) return false;
  // Under a netmask without two host addresses no IPv4 address is usable:
  // the walk below would run to the limit one address at a time.
  if (candidate.is_v4() && base::ip_network_t(candidate, netmask).prefix_length() > 30)
    return false;
  const base::ip_address_t limit = pair_netmask(candidate.family());
  // Under a netmask that leaves two hosts, a pair starts within three
  // addresses of anywhere; under one the peer chose that leaves none (an IPv6
  // /128, a mask with holes) none ever starts, and walking the whole space
  // one address at a time would never end.
  const auto onto_pair_start = [&] {
    for (int step = 0; step < 4 && !starts_pair(candidate, netmask) && !(candidate > limit); ++step)
      candidate.increment();
    return starts_pair(candidate, netmask) && candidate < limit;
  };
  // Without any interface to clash with, the candidate still names a pair.
  if (!onto_pair_start()) return false;
  // Each clash moves the candidate past one interface's network for good,
  // so a pass more than there are interfaces finds no clash.
  for (std::uint32_t pass = 0; pass <= interfaces.count() + 1; ++pass) {
    bool clash = false;
    for (std::uint32_t i = 0; i < interfaces.count(); ++i) {
      const base::network_interface_t& entry = interfaces[i];
      if (entry.address.family() != candidate.family() ||
          entry.netmask.family() != candidate.family()) {
        continue;
      }
      if (candidate.network_address(entry.netmask) ==
          entry.address.network_address(entry.netmask)) {
        const base::ip_address_t remembered = candidate;
        candidate = candidate.next_network(entry.netmask);
        candidate.increment();
        if (candidate < remembered) return false;
        clash = true;
      }
      if (!onto_pair_start()) return false;
    }
    if (!clash) return true;
  }
  return false;
}

bool vpn_feature_t::pair_acceptable(const base::ip_address_t& client,
                                    const base::ip_address_t& server,
                                    const base::ip_address_t& netmask,
                                    const base::network_interface_list_t& interfaces) {
  if (!of_family(client) || client.family() != server.family() ||
      client.family() != netmask.family()) {
    return false;
  }
  if (netmask != pair_netmask(netmask.family())) return false;
  if (client == server || !client.is_private() || !server.is_private()) return false;
  if (!client.is_host_in_subnet(netmask) || !server.is_host_in_subnet(netmask)) return false;
  if (client.network_address(netmask) != server.network_address(netmask)) return false;
  for (std::uint32_t i = 0; i < interfaces.count(); ++i) {
    const base::network_interface_t& entry = interfaces[i];
    if (entry.address.family() != client.family() || entry.netmask.family() != client.family()) {
      continue;
    }
    const base::ip_network_t network(entry.address, entry.netmask);
    if (network.contains(client) || network.contains(server)) return false;
  }
  return true;
}

bool vpn_feature_t::handle_message(const fiber::msg_ref_t& msg) {
  if (device_ && device_->take(msg)) return true;
  if (const void* peer = links_.peer_source()) {
    if (auto control = tqnet::packet_from<vpn_packet_40_t>(msg, peer)) {
      on_peer_control(*control);
      return true;
    }
    if (auto data = tqnet::packet_from<vpn_data_packet_t>(msg, peer)) {
      on_peer_data(*data);
      return true;
    }
    if (auto config = tqnet::packet_from<vpn_address_config_packet_t>(msg, peer)) {
      on_peer_config(*config);
      return true;
    }
  }
  if (const void* process = links_.process_source()) {
    if (auto request = tqnet::packet_from<vpn_address_packet_t>(msg, process)) {
      on_request(*request);
      return true;
    }
  }
  return false;
}

void vpn_feature_t::report_state(std::uint8_t ui_state, std::uint8_t reason, bool is_local) {
  links_.to_process(vpn_packet_44_t(ui_state, reason, is_local));
}

void vpn_feature_t::send_control(std::uint8_t kind) {
  links_.to_peer(tqnet::packet_ref_t(new vpn_packet_40_t(kind)));
}

void vpn_feature_t::send_control(std::uint8_t kind, const base::ip_address_t& first,
                                 const base::ip_address_t& second) {
  auto* packet = new vpn_packet_40_t(kind);
  packet->address1 = first;
  packet->address2 = second;
  links_.to_peer(tqnet::packet_ref_t(packet));
}

void vpn_feature_t::read_interfaces() {
  base::network_interface_list_t all;
  if (!options_.interfaces || !options_.interfaces(all)) {
    logger_.warning("the local interfaces could not be read");
  }
  interfaces_.clear();
  for (std::uint32_t i = 0; i < all.count(); ++i) {
    if (!all[i].address.is_unspecified()) interfaces_.push_back(all[i]);
  }
}

bool vpn_feature_t::is_local_address(const base::ip_address_t& address) const {
  for (std::uint32_t i = 0; i < interfaces_.count(); ++i) {
    if (interfaces_[i].address == address) return true;
  }
  return false;
}

void vpn_feature_t::restart_counters() {
  credit_ = initial_credit;
  report_start_ = now();
  bytes_sent_ = 0;
  bytes_received_ = 0;
}

void vpn_feature_t::reset() {
  candidate_ = initial_address();
  client_end_ = base::ip_address_t();
  server_end_ = base::ip_address_t();
  if (device_) device_->stop();
  state_ = state_idle;
}

void vpn_feature_t::stop_with(std::uint8_t reason, bool notify, bool is_local) {
  if (notify) {
    report_state(vpn_packet_44_t::state_failed, reason, is_local);
    if (state_ != state_idle)
      logger_.info("VPN stopped in state %u, reason %u", state_, unsigned{reason});
    reset();
  }
  auto* packet = new vpn_packet_40_t(5);
  packet->value = reason;
  packet->flag = notify;
  links_.to_peer(tqnet::packet_ref_t(packet));
}

void vpn_feature_t::start() {
  if (is_controlled_) return;
  if (!permission_known_ || !permission_.is_allowed()) {
    logger_.warning("VPN start without the peer's grant (controlled %d, known %d, allowed %d)",
                    is_controlled_ ? 1 : 0, permission_known_ ? 1 : 0,
                    permission_.is_allowed() ? 1 : 0);
    return;
  }
  auto_start_pending_ = false;
  if (state_ != state_idle) {
    logger_.warning("VPN start asked for in state %u, ignored", state_);
    return;
  }
  // A run that ended with its credit spent must not carry that into the
  // next: reading would never pause again.
  restart_counters();
  state_ = state_negotiating;
  if (device_ && device_->supported()) {
    report_state(vpn_packet_44_t::state_starting, 0, true);
    send_control(0);
  } else {
    stop_with(reason_no_device, true, true);
  }
}

void vpn_feature_t::on_request(const vpn_address_packet_t& packet) {
  switch (packet.kind) {
    case vpn_address_packet_t::kind_auto:
    case vpn_address_packet_t::kind_manual: {
      if (is_controlled_) {
        logger_.error("a VPN start request on the controlled side, ignored");
        return;
      }
      const bool automatic = packet.kind == vpn_address_packet_t::kind_auto;
      const std::uint8_t family = packet.netmask.family();
      const bool families_match =
          of_family(packet.netmask) && (automatic ? packet.start_address.family() == family
                                                  : packet.server_address.family() == family &&
                                                        packet.client_address.family() == family);
      if (!families_match) {
        stop_with(reason_families, true, true);
        return;
      }
      read_interfaces();
      netmask_ = packet.netmask;
      if (automatic) {
        start_address_ = packet.start_address;
        auto_config_ = true;
        auto_start_pending_ = true;
        links_.to_peer(tqnet::packet_ref_t(new vpn_address_config_packet_t(
            vpn_address_config_packet_t::automatic_form(start_address_, netmask_))));
      } else {
        server_address_ = packet.server_address;
        client_address_ = packet.client_address;
        auto_config_ = false;
        auto_start_pending_ = false;
        links_.to_peer(tqnet::packet_ref_t(new vpn_address_config_packet_t(
            vpn_address_config_packet_t::manual_form(netmask_, server_address_, client_address_))));
      }
      start();
      return;
    }
    case vpn_address_packet_t::kind_request:
      if (is_controlled_) return;
      auto_start_pending_ = false;
      send_control(7);
      report_state(vpn_packet_44_t::state_stopped, 0, true);
      if (state_ != state_idle) logger_.info("VPN stopped by the user in state %u", state_);
      reset();
      return;
    case vpn_address_packet_t::kind_switch_on:
      if (!is_controlled_ || state_ != state_agreed) {
        logger_.error("a VPN confirmation in state %u, ignored", state_);
        return;
      }
      logger_.info("the backend confirmed the VPN pair");
      if (open_device()) {
        state_ = state_running;
        links_.to_process(vpn_packet_44_t(server_end_, client_end_));
        send_control(6, client_end_, server_end_);
        report_state(vpn_packet_44_t::state_running, 0, true);
      }
      return;
    case vpn_address_packet_t::kind_switch_off:
      if (!is_controlled_) return;
      stop_with(reason_declined, true, true);
      return;
    default:
      return;
  }
}

void vpn_feature_t::on_peer_config(const vpn_address_config_packet_t& packet) {
  // Only before a run: a configuration in the middle of one would change the
  // netmask of a pair already agreed.
  if (state_ != state_idle) {
    logger_.error("a VPN configuration in state %u, ignored", state_);
    return;
  }
  auto_config_ = packet.automatic;
  start_address_ = packet.start;
  server_address_ = packet.end1;
  client_address_ = packet.end2;
  netmask_ = packet.netmask;
}

void vpn_feature_t::begin_negotiation() {
  restart_counters();
  read_interfaces();
  if (auto_config_) {
    logger_.info("VPN negotiation, automatic from %s", start_address_.to_string().c_str());
    if (start_address_.family() != netmask_.family() || !of_family(start_address_)) {
      stop_with(reason_families, true, true);
      return;
    }
    state_ = state_negotiating;
    candidate_ = start_address_;
    if (candidate_.data()[candidate_.byte_length() - 1] == 0) candidate_.increment();
    report_state(vpn_packet_44_t::state_starting, 0, true);
    if (!find_free_address(candidate_, netmask_, interfaces_)) {
      stop_with(reason_no_address, true, true);
      return;
    }
    send_control(1, candidate_, base::ip_address_t(candidate_.family()));
    return;
  }
  logger_.info("VPN negotiation, fixed %s and %s", server_address_.to_string().c_str(),
               client_address_.to_string().c_str());
  if (!pair_acceptable(client_address_, server_address_, netmask_, interfaces_)) {
    stop_with(reason_rejected, true, true);
    return;
  }
  server_end_ = server_address_;
  client_end_ = client_address_;
  state_ = state_agreed;
  report_state(vpn_packet_44_t::state_starting, 0, true);
  send_control(4, client_end_, server_end_);
}

void vpn_feature_t::on_peer_control(const vpn_packet_40_t& packet) {
  switch (packet.kind) {
    case 0:
      if (!is_controlled_ || state_ != state_idle) {
        logger_.error("a VPN start request in state %u, ignored", state_);
        return;
      }
      // Only while this machine grants the VPN.
      if (!permission_known_ || !permission_.is_active()) {
        logger_.warning("a VPN start request without the VPN permission");
        stop_with(reason_not_enabled, true, true);
        return;
      }
      begin_negotiation();
      return;
    case 1: {
      if (is_controlled_ || state_ != state_negotiating) {
        logger_.error("a VPN proposal in state %u, ignored", state_);
        return;
      }
      const base::ip_address_t proposed = packet.address1;
      candidate_ = proposed;
      if (!find_free_address(candidate_, netmask_, interfaces_)) {
        stop_with(reason_no_address, true, true);
        return;
      }
      if (candidate_ == proposed) {
        send_control(3, candidate_, base::ip_address_t(candidate_.family()));
      } else {
        send_control(2, candidate_, base::ip_address_t(candidate_.family()));
      }
      return;
    }
    case 2:
      if (!is_controlled_) {
        logger_.error("a VPN counter-proposal on the controlling side, ignored");
        return;
      }
      if (state_ == state_agreed) {
        stop_with(reason_rejected, true, false);
        return;
      }
      if (state_ != state_negotiating) {
        logger_.error("a VPN counter-proposal in state %u, ignored", state_);
        return;
      }
      candidate_ = packet.address1;
      if (!find_free_address(candidate_, netmask_, interfaces_)) {
        stop_with(reason_no_address, true, true);
        return;
      }
      send_control(1, candidate_, base::ip_address_t(candidate_.family()));
      return;
    case 3:
      if (!is_controlled_) {
        logger_.error("a VPN accept on the controlling side, ignored");
        return;
      }
      if (state_ == state_negotiating) {
        logger_.info("VPN address %s agreed", candidate_.to_string().c_str());
        server_end_ = candidate_;
        client_end_ = candidate_;
        client_end_.increment();
        if (is_local_address(server_end_) ||
            !pair_acceptable(client_end_, server_end_, netmask_, interfaces_)) {
          stop_with(reason_rejected, true, true);
          return;
        }
        state_ = state_agreed;
        report_state(vpn_packet_44_t::state_starting, 0, true);
        send_control(4, client_end_, server_end_);
      } else if (state_ == state_agreed) {
        logger_.info("the peer accepted the VPN pair; asking the backend");
        links_.to_process(vpn_address_packet_t(vpn_address_packet_t::kind_starting_reply));
      } else {
        logger_.error("a VPN accept in state %u, ignored", state_);
      }
      return;
    case 4:
      if (is_controlled_ || state_ != state_negotiating) {
        logger_.error("a VPN address pair in state %u, ignored", state_);
        return;
      }
      // The IPv4 form carries no addresses here; the pair comes with kind 6.
      if ((packet.address1.is_set() || packet.address2.is_set()) &&
          (is_local_address(packet.address1) ||
           !pair_acceptable(packet.address1, packet.address2, netmask_, interfaces_))) {
        stop_with(reason_rejected, true, true);
        return;
      }
      candidate_ = packet.address1;
      send_control(3, candidate_, base::ip_address_t(candidate_.family()));
      return;
    case 5:
      if (!packet.flag) return;
      report_state(vpn_packet_44_t::state_failed, packet.value, false);
      if (state_ != state_idle)
        logger_.info("the peer stopped the VPN, reason %u", unsigned{packet.value});
      reset();
      return;
    case 6:
      if (is_controlled_ || state_ != state_negotiating) {
        logger_.error("a VPN open in state %u, ignored", state_);
        return;
      }
      if (is_local_address(packet.address1) ||
          !pair_acceptable(packet.address1, packet.address2, netmask_, interfaces_)) {
        stop_with(reason_rejected, true, true);
        return;
      }
      client_end_ = packet.address1;
      server_end_ = packet.address2;
      if (open_device()) {
        state_ = state_running;
        report_state(vpn_packet_44_t::state_running, 0, true);
        links_.to_process(vpn_packet_44_t(server_end_, client_end_));
      }
      return;
    case 7:
      if (state_ != state_idle) logger_.info("the peer stopped the VPN in state %u", state_);
      reset();
      report_state(vpn_packet_44_t::state_stopped, 0, true);
      return;
    case 8:
      if (state_ != state_running) return;
      // One acknowledgement per packet written: more is no credit.
      if (credit_ >= initial_credit) return;
      if (credit_++ == 0 && device_) device_->resume_reading();
      return;
    default:
      logger_.error("a VPN message of kind %u, ignored", unsigned{packet.kind});
      return;
  }
}

bool vpn_feature_t::open_device() {
  const base::ip_address_t& local = is_controlled_ ? server_end_ : client_end_;
  const base::ip_address_t& remote = is_controlled_ ? client_end_ : server_end_;
  if (!pair_acceptable(client_end_, server_end_, netmask_, interfaces_)) {
    stop_with(reason_rejected, true, true);
    return false;
  }
  if (device_ && device_->open(local, remote, netmask_)) {
    logger_.info("VPN device up: %s to %s", local.to_string().c_str(), remote.to_string().c_str());
    return true;
  }
  std::uint8_t reason = reason_device;
  if (device_ && device_->privileged() && !device_->supported()) reason = reason_in_use;
  if (client_end_.family() != server_end_.family() || client_end_.family() != netmask_.family()) {
    reason = reason_families;
  }
  stop_with(reason, true, true);
  return false;
}

void vpn_feature_t::report_traffic_check() {
  if (now() - report_start_ < report_interval_us) return;
  links_.to_process(vpn_packet_44_t(bytes_sent_, bytes_received_));
  bytes_sent_ = 0;
  bytes_received_ = 0;
  report_start_ = now();
}

void vpn_feature_t::on_device_packet(const base::auto_blob_t& packet) {
  if (state_ != state_running) {
    logger_.error("a device packet in state %u, dropped", state_);
    return;
  }
  links_.to_peer(tqnet::packet_ref_t(new vpn_data_packet_t(sequence_++, packet)));
  if (--credit_ <= 0 && device_) device_->pause_reading();
  bytes_sent_ += packet.size();
  report_traffic_check();
}

void vpn_feature_t::on_peer_data(const vpn_data_packet_t& packet) {
  // Every dropped packet is acknowledged all the same, so the peer's credit
  // comes back: the controlled side's device runs before this side's opens,
  // and what it reads meanwhile must not use its credit up for good.
  if (state_ != state_running || !device_ || !device_->is_open()) {
    ++dropped_;
    send_control(8);
    return;
  }
  // Only the link between the two tunnel ends: a packet for another address
  // of this machine would reach services bound there, and with forwarding on
  // the networks behind it.
  const base::ip_address_t& peer_end = is_controlled_ ? client_end_ : server_end_;
  const base::ip_address_t& own_end = is_controlled_ ? server_end_ : client_end_;
  base::ip_address_t source;
  base::ip_address_t destination;
  if (packet.data.size() > max_packet || !addresses_of(packet.data, source, destination) ||
      source != peer_end || destination != own_end) {
    if (dropped_++ % 1000 == 0) {
      logger_.warning("peer data not between the tunnel ends dropped (%llu so far)",
                      static_cast<unsigned long long>(dropped_));
    }
    send_control(8);
    return;
  }
  bytes_received_ += packet.data.size();
  report_traffic_check();
  if (!device_->write(packet.data)) ++dropped_;
}

void vpn_feature_t::on_device_written() { send_control(8); }

void vpn_feature_t::on_device_error(bool notify) { stop_with(reason_device, notify, true); }

void vpn_feature_t::on_permission(permission_state_t state) {
  permission_ = state;
  permission_known_ = true;
  if (state.is_allowed()) {
    if (!state.is_active()) {
      stop_with(reason_not_enabled, true, true);
      return;
    }
    if (was_running_ != 0 || auto_start_pending_) {
      was_running_ = 0;
      auto_start_pending_ = false;
      if (!is_controlled_) start();
    }
    return;
  }
  was_running_ = state_;
  if (state_ != state_idle) logger_.info("the VPN permission was withdrawn in state %u", state_);
  reset();
  report_state(vpn_packet_44_t::state_stopped, 0, true);
  send_control(7);
}

}  // namespace app
