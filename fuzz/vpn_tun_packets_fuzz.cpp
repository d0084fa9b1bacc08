// What the TUN devices of a running VPN read, carried between two features
// as the peer link carries it: each packet a device reads while it may
// becomes one data packet with the next sequence number, whose bytes arrive
// whole; the receiving side writes it into its device exactly when it is an
// IP packet from the sender's tunnel end to its own, and its credit comes
// back either way, so reading pauses only while acknowledgements are out.

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "netservices/vpn/vpn_feature.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/session/vpn_control_packets.h"

namespace {

base::prot::packet_registry_t& registry() {
  static base::prot::packet_registry_t* made = [] {
    auto* r = new base::prot::packet_registry_t();
    fuzz::add_packets<app::vpn_packet_40_t, app::vpn_data_packet_t,
                      app::vpn_address_config_packet_t, app::vpn_address_packet_t>(*r);
    return r;
  }();
  return *made;
}

// Takes every packet at once and acknowledges it.
class fake_device_t final : public app::i_vpn_device_t {
 public:
  explicit fake_device_t(app::i_vpn_device_listener_t& listener) : listener(listener) {}
  bool supported() const override { return true; }
  bool privileged() const override { return true; }
  bool open(const base::ip_address_t&, const base::ip_address_t&,
            const base::ip_address_t&) override {
    opened = true;
    return true;
  }
  bool is_open() const override { return opened; }
  bool write(const base::auto_blob_t& packet) override {
    FUZZ_CHECK(opened);
    written.push_back(packet);
    listener.on_device_written();
    return true;
  }
  void pause_reading() override { paused = true; }
  void resume_reading() override { paused = false; }
  void stop() override { opened = false; }

  app::i_vpn_device_listener_t& listener;
  bool opened = false;
  bool paused = false;
  std::vector<base::auto_blob_t> written;
};

// One side: its feature, whose peer packets travel in their wire form to
// the other side's inbox.
struct side_t final : app::i_vpn_links_t {
  explicit side_t(bool controlled) {
    app::vpn_feature_options_t options;
    options.interfaces = [](base::network_interface_list_t& list) {
      list.clear();
      return true;
    };
    options.now_us = [] { return std::int64_t{0}; };
    feature = std::make_unique<app::vpn_feature_t>(
        controlled, *this,
        [this](app::i_vpn_device_listener_t& listener) {
          auto made = std::make_unique<fake_device_t>(listener);
          device = made.get();
          return made;
        },
        options);
  }
  const void* peer_source() const override { return &peer_tag; }
  const void* process_source() const override { return &process_tag; }
  void to_peer(const tqnet::packet_ref_t& packet) override {
    if (other != nullptr) other->inbox.push_back(fuzz::written(registry(), *packet));
  }
  void to_process(const tqnet::packet_t& packet) override {
    const std::vector<uint8_t> bytes = fuzz::written(registry(), packet);
    // The controlled side's backend confirms the agreed pair at once.
    if (bytes.size() > 1 && bytes[0] == 0x43 &&
        bytes[1] == app::vpn_address_packet_t::kind_starting_reply) {
      confirm_pending = true;
    }
  }

  template <class packet_class_t>
  bool deliver(const tqnet::packet_ref_t& packet, void* source) {
    if (!tqnet::packet_from_ref<packet_class_t>(packet)) return false;
    FUZZ_CHECK(
        feature->handle_message(tqnet::make_packet_msg<packet_class_t>(source, packet, 0, 0)));
    return true;
  }
  // Reads one packet of the inbox and hands it to the feature.
  void deliver_next() {
    const std::vector<uint8_t> bytes = inbox.front();
    inbox.pop_front();
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const tqnet::packet_ref_t packet = registry().read_packet(reader);
    FUZZ_CHECK(packet && reader.remaining() == 0);
    FUZZ_CHECK(deliver<app::vpn_packet_40_t>(packet, &peer_tag) ||
               deliver<app::vpn_data_packet_t>(packet, &peer_tag) ||
               deliver<app::vpn_address_config_packet_t>(packet, &peer_tag));
  }
  void request(const app::vpn_address_packet_t& packet) {
    const tqnet::packet_ref_t ref(new app::vpn_address_packet_t(packet));
    deliver<app::vpn_address_packet_t>(ref, &process_tag);
  }

  char peer_tag = 0;
  char process_tag = 0;
  side_t* other = nullptr;
  fake_device_t* device = nullptr;
  std::unique_ptr<app::vpn_feature_t> feature;
  std::deque<std::vector<uint8_t>> inbox;
  bool confirm_pending = false;
};

void pump(side_t& a, side_t& b) {
  for (int round = 0; round < 200 && (!a.inbox.empty() || !b.inbox.empty()); ++round) {
    for (side_t* side : {&a, &b}) {
      if (!side->inbox.empty()) side->deliver_next();
      if (side->confirm_pending) {
        side->confirm_pending = false;
        side->request(app::vpn_address_packet_t(app::vpn_address_packet_t::kind_switch_on));
      }
    }
  }
  FUZZ_CHECK(a.inbox.empty() && b.inbox.empty());
}

// Whether `packet` is an IP packet from `from` to `to`, read here on its own.
bool between(const base::auto_blob_t& packet, const base::ip_address_t& from,
             const base::ip_address_t& to) {
  if (packet.size() > app::vpn_feature_t::max_packet || packet.size() < 20) return false;
  const uint8_t* bytes = packet.data();
  if ((bytes[0] >> 4) != 4 || !from.is_v4() || !to.is_v4()) return false;
  return std::memcmp(bytes + 12, from.data(), 4) == 0 && std::memcmp(bytes + 16, to.data(), 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  side_t a(true);
  side_t b(false);
  a.other = &b;
  b.other = &a;
  const app::permission_state_t granted(1 | 2 | 8);
  a.feature->on_permission(granted);
  b.feature->on_permission(granted);
  app::vpn_address_packet_t start(app::vpn_address_packet_t::kind_auto);
  start.start_address = base::ip_address_t(base::ipv4_address_t(172, 18, 0, 0));
  start.netmask = app::vpn_feature_t::pair_netmask(base::ip_address_t::family_v4);
  b.request(start);
  pump(a, b);
  FUZZ_CHECK(a.feature->state() == app::vpn_feature_t::state_running &&
             b.feature->state() == app::vpn_feature_t::state_running);

  // Each step: one control byte (bit 0 the reading side, bits 1 and 3
  // whether the sender's tunnel end is written as the IPv4 source and the
  // receiver's as the destination, bit 2 whether the peer takes it at
  // once), a u16 length and the packet.
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  reader.set_throw_on_error(false);
  for (int step = 0; step < 64 && reader.remaining() >= 3; ++step) {
    uint8_t control = 0;
    uint16_t length = 0;
    reader.read_u8(control);
    reader.read_u16(length);
    const uint32_t take = length < reader.remaining() ? length : reader.remaining();
    std::vector<uint8_t> bytes(take);
    if (take != 0) reader.read_raw(bytes.data(), take);
    side_t& from = (control & 1) ? a : b;
    side_t& to = (control & 1) ? b : a;
    const base::ip_address_t& from_end =
        (control & 1) ? from.feature->server_end() : from.feature->client_end();
    const base::ip_address_t& to_end =
        (control & 1) ? to.feature->client_end() : to.feature->server_end();
    if ((control & 2) && bytes.size() >= 20) {
      bytes[0] = static_cast<uint8_t>(0x40 | (bytes[0] & 0x0f));
      std::memcpy(bytes.data() + 12, from_end.data(), 4);
    }
    if ((control & 8) && bytes.size() >= 20) std::memcpy(bytes.data() + 16, to_end.data(), 4);
    // Only this packet is to wait for the peer when it is delivered alone.
    if (control & 4) pump(a, b);
    // A device does not read while paused.
    if (from.device->paused) {
      pump(a, b);
      FUZZ_CHECK(!from.device->paused);
    }
    const base::auto_blob_t packet(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const std::uint32_t sequence = from.feature->sequence();
    const std::size_t queued = to.inbox.size();
    from.feature->on_device_packet(packet);
    FUZZ_CHECK(from.feature->sequence() == sequence + 1);
    FUZZ_CHECK(to.inbox.size() == queued + 1);
    FUZZ_CHECK(from.device->paused == (from.feature->credit() <= 0));
    FUZZ_CHECK(from.feature->credit() >= 0);
    // The data packet carries the bytes whole.
    {
      const std::vector<uint8_t>& last = to.inbox.back();
      base::prot::data_reader_be_t back(last.data(), static_cast<uint32_t>(last.size()));
      const tqnet::packet_ref_t read = registry().read_packet(back);
      const auto carried = tqnet::packet_from_ref<app::vpn_data_packet_t>(read);
      FUZZ_CHECK(carried && carried->value == sequence);
      FUZZ_CHECK(carried->data.size() == packet.size());
      if (packet.size() != 0)
        FUZZ_CHECK(std::memcmp(carried->data.data(), packet.data(), packet.size()) == 0);
    }
    if (control & 4) {
      const std::size_t before = to.device->written.size();
      const bool enters = between(packet, from_end, to_end);
      FUZZ_CHECK(to.inbox.size() == 1);
      to.deliver_next();
      FUZZ_CHECK(to.device->written.size() == before + (enters ? 1 : 0));
      pump(a, b);
    }
  }
  // Every data packet was acknowledged once: all credit is back.
  pump(a, b);
  for (side_t* side : {&a, &b}) {
    FUZZ_CHECK(side->feature->credit() == app::vpn_feature_t::initial_credit);
    FUZZ_CHECK(!side->device->paused);
    const bool controlled = side == &a;
    const base::ip_address_t& own =
        controlled ? side->feature->server_end() : side->feature->client_end();
    const base::ip_address_t& peer =
        controlled ? side->feature->client_end() : side->feature->server_end();
    for (const base::auto_blob_t& written : side->device->written)
      FUZZ_CHECK(between(written, peer, own));
  }
  return 0;
}
