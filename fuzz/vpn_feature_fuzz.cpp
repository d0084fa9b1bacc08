// The VPN feature under what a peer and a session process may send: a
// stream of the peer's 0x40 to 0x42 and the process's 0x43 packets mixed
// with device events and permission changes, to a controlled or a
// controlling side over a fake device. It must never crash, never open
// the device with a pair that breaks the pair rule, and never let a packet
// into the device that is not from the peer's tunnel end.

#include <cstdint>
#include <memory>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "netservices/vpn/vpn_feature.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/session/vpn_control_packets.h"

namespace {

class fake_device_t final : public app::i_vpn_device_t {
 public:
  bool supported() const override { return true; }
  bool privileged() const override { return true; }
  bool open(const base::ip_address_t& local_end, const base::ip_address_t& remote_end,
            const base::ip_address_t& mask) override {
    base::network_interface_list_t none;
    FUZZ_CHECK(app::vpn_feature_t::pair_acceptable(local_end, remote_end, mask, none));
    remote = remote_end;
    opened = true;
    return true;
  }
  bool is_open() const override { return opened; }
  bool write(const base::auto_blob_t& packet) override {
    FUZZ_CHECK(opened);
    // The source of an IPv4 packet is the remote end.
    if (remote.is_v4()) {
      FUZZ_CHECK(packet.size() >= 20);
      for (int i = 0; i < 4; ++i) FUZZ_CHECK(packet.data()[12 + i] == remote.data()[i]);
    }
    return true;
  }
  void pause_reading() override {}
  void resume_reading() override {}
  void stop() override { opened = false; }

  bool opened = false;
  base::ip_address_t remote;
};

class links_t final : public app::i_vpn_links_t {
 public:
  const void* peer_source() const override { return &peer; }
  const void* process_source() const override { return &process; }
  void to_peer(const tqnet::packet_ref_t&) override {}
  void to_process(const tqnet::packet_t&) override {}
  char peer = 0;
  char process = 0;
};

base::prot::packet_registry_t* make_registry() {
  auto* registry = new base::prot::packet_registry_t();
  fuzz::add_packets<app::vpn_packet_40_t, app::vpn_data_packet_t, app::vpn_address_config_packet_t,
                    app::vpn_address_packet_t>(*registry);
  return registry;
}

template <class packet_class_t>
bool deliver(app::vpn_feature_t& feature, const tqnet::packet_ref_t& packet, void* source) {
  if (!tqnet::packet_from_ref<packet_class_t>(packet)) return false;
  feature.handle_message(tqnet::make_packet_msg<packet_class_t>(source, packet, 0, 0));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registry = make_registry();
  links_t links;
  fake_device_t* device = nullptr;
  std::int64_t clock = 0;
  app::vpn_feature_options_t options;
  options.interfaces = [](base::network_interface_list_t& list) {
    list.clear();
    return true;
  };
  options.now_us = [&clock] { return clock += 400000; };
  app::vpn_feature_t feature((data[0] & 1) != 0, links,
                             [&device](app::i_vpn_device_listener_t&) {
                               auto made = std::make_unique<fake_device_t>();
                               device = made.get();
                               return made;
                             },
                             options);
  feature.on_permission(app::permission_state_t(data[1] & 0x0f));
  base::prot::data_reader_be_t reader(data + 2, static_cast<uint32_t>(size - 2));
  // Every step takes at least one byte, so the loop is bounded.
  while (!reader.failed() && reader.remaining() != 0) {
    const uint32_t before = reader.position();
    const uint8_t first = data[2 + before];
    if (first < 0x40) {
      // A device event or a permission change, by the low bits.
      uint8_t step = 0;
      reader.read_u8(step);
      if ((step & 3) == 0) {
        uint8_t bits = 0;
        reader.read_u8(bits);
        feature.on_permission(app::permission_state_t(bits & 0x0f));
      } else if ((step & 3) == 1) {
        uint8_t packet[28] = {0x45};
        feature.on_device_packet(base::auto_blob_t(packet, sizeof packet));
      } else if ((step & 3) == 2) {
        feature.on_device_written();
      } else {
        feature.on_device_error((step & 4) != 0);
      }
      continue;
    }
    const tqnet::packet_ref_t packet = registry->read_packet(reader);
    if (!packet || reader.position() <= before) break;
    if (!deliver<app::vpn_packet_40_t>(feature, packet, &links.peer) &&
        !deliver<app::vpn_data_packet_t>(feature, packet, &links.peer) &&
        !deliver<app::vpn_address_config_packet_t>(feature, packet, &links.peer)) {
      deliver<app::vpn_address_packet_t>(feature, packet, &links.process);
    }
  }
  FUZZ_CHECK(feature.credit() <= app::vpn_feature_t::initial_credit);
  return 0;
}
