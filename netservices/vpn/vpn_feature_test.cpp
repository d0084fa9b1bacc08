/*
 * Exercises the VPN feature from outside, with two features joined in memory: one controlled side
 * and one controlling side, each with a fake tunnel device. What a side sends to its peer is
 * encoded to bytes and waits in the other side's inbox until a test delivers it, so the order of
 * events is in the test's hands. Reports to the session process are kept as bytes and read back by
 * the checks. Both sides read one clock that moves only when a test moves it. The address search
 * and the pair check are tested directly, as tables of inputs, without features or devices.
 */
#include "netservices/vpn/vpn_feature.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/peer/tunnel_packets.h"
#include "protocol/records/wire_bytes_test_util.h"
#include "protocol/session/vpn_control_packets.h"

namespace app {
namespace {

using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

// Text that does not parse is a non-fatal failure here: the test is marked failed, but it goes on
// with the address as the failed parse left it.
base::ip_address_t ip(const char* text) {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse(base::string_t(text))) << text;
  return address;
}

base::network_interface_t interface_of(const char* address, const char* netmask) {
  base::network_interface_t entry;
  entry.address = ip(address);
  entry.netmask = ip(netmask);
  entry.name = base::string_t("eth0");
  return entry;
}

// An IPv4 packet of 28 bytes from `source` to `destination`.
base::auto_blob_t ipv4_packet(const base::ip_address_t& source,
                              const base::ip_address_t& destination) {
  // 0x45 is version 4 with a header of five 32-bit words, and bytes 2 and 3 give the total length
  // 28: 20 bytes of header and 8 of payload. Protocol, checksum and payload stay zero.
  std::uint8_t bytes[28] = {0x45, 0, 0, 28};
  for (int i = 0; i < 4; ++i) {
    // An IPv4 header has its source at byte 12 and its destination at byte 16, four bytes each.
    bytes[12 + i] = source.data()[i];
    bytes[16 + i] = destination.data()[i];
  }
  return base::auto_blob_t(bytes, sizeof bytes);
}

// An IPv6 packet of 48 bytes from `source` to `destination`.
base::auto_blob_t ipv6_packet(const base::ip_address_t& source,
                              const base::ip_address_t& destination) {
  // 0x60 puts version 6 into the high four bits. The 48 bytes are the fixed 40-byte header and 8
  // bytes of payload; the length field is left zero.
  std::uint8_t bytes[48] = {0x60};
  for (int i = 0; i < 16; ++i) {
    // An IPv6 header has its source at byte 8 and its destination at byte 24, sixteen bytes each.
    bytes[8 + i] = source.data()[i];
    bytes[24 + i] = destination.data()[i];
  }
  return base::auto_blob_t(bytes, sizeof bytes);
}

// Stands in for the tunnel device. It records how it was opened and holds written packets until
// complete_writes() is called, so a test decides when the feature hears of a finished write. It
// never reads by itself: tests call the feature's on_device_packet() directly.
class fake_device_t final : public i_vpn_device_t {
 public:
  explicit fake_device_t(i_vpn_device_listener_t& listener) : listener(listener) {}
  bool supported() const override { return is_supported; }
  bool privileged() const override { return is_privileged; }
  bool open(const base::ip_address_t& local_end, const base::ip_address_t& remote_end,
            const base::ip_address_t& mask) override {
    // Counts attempts, failed ones included, and the ends and netmask are recorded even when
    // open_works makes the open fail.
    ++opens;
    local = local_end;
    remote = remote_end;
    netmask = mask;
    opened = open_works;
    paused = false;
    return opened;
  }
  bool is_open() const override { return opened; }
  bool write(const base::auto_blob_t& packet) override {
    // The limit of 8 lies above the initial credit of 5, so a peer that keeps to its credit never
    // meets a full queue, while a flood does.
    if (!opened || queued.size() >= 8) return false;
    queued.push_back(packet);
    return true;
  }
  void pause_reading() override { paused = true; }
  void resume_reading() override { paused = false; }
  void stop() override {
    // Packets still queued are discarded without an acknowledgement; those already in `written`
    // stay.
    opened = false;
    queued.clear();
  }
  // The queued packets go into the system, each acknowledged.
  void complete_writes() {
    while (!queued.empty()) {
      // The packet leaves the queue before the listener is told, so a listener that writes or
      // stops the device in its callback finds the queue consistent. The loop tests the queue
      // again after each callback.
      written.push_back(queued.front());
      queued.pop_front();
      listener.on_device_written();
    }
  }

  i_vpn_device_listener_t& listener;
  bool is_supported = true;
  bool is_privileged = true;
  bool open_works = true;
  bool opened = false;
  bool paused = false;
  // Lets a test tell a restart (2) from a device that stayed open (1) or was never opened (0).
  int opens = 0;
  base::ip_address_t local, remote, netmask;
  std::deque<base::auto_blob_t> queued;
  std::vector<base::auto_blob_t> written;
};

// One side: its feature over links whose peer packets travel in their wire
// form to the other side's inbox.
struct side_t final : i_vpn_links_t {
  // The lambdas below capture `this`, so a side must stay at the address where it was built;
  // pair_t constructs both of its sides in place. The clock is taken by pointer, so both sides see
  // each step a test makes.
  side_t(bool controlled, std::int64_t* clock) {
    vpn_feature_options_t options;
    options.interfaces = [this](base::network_interface_list_t& list) {
      // The list is copied at each call, so interfaces a test adds after construction are found
      // the next time the feature asks.
      list = interfaces;
      return true;
    };
    options.now_us = [clock] { return *clock; };
    feature = std::make_unique<vpn_feature_t>(
        controlled, *this,
        [this](i_vpn_device_listener_t& listener) {
          auto made = std::make_unique<fake_device_t>(listener);
          // The feature owns the device; this plain pointer only lets tests look at it and set its
          // switches, and it is valid only as long as the feature keeps the device.
          device = made.get();
          return made;
        },
        options);
  }
  // Only the address of the tag matters. It is what a delivered message names as its source, and
  // two different tags keep peer packets and session-process packets apart.
  const void* peer_source() const override { return &peer_tag; }
  const void* process_source() const override { return &process_tag; }
  void to_peer(const tqnet::packet_ref_t& packet) override {
    // Queued, not delivered: the other feature is not entered from inside this one's send, and a
    // test can inspect, reorder or drop what is under way. The packet is encoded at once, so later
    // changes to it do not show.
    if (other != nullptr) other->inbox.push_back(packet_bytes(*packet));
  }
  void to_process(const tqnet::packet_t& packet) override {
    reports.push_back(packet_bytes(packet));
  }

  // Delivers one packet of the peer's in its decoded form.
  template <class packet_class_t>
  void deliver(const bytes_t& bytes) {
    // Decoding from the wire bytes puts the packet class's own reading and writing under test too.
    // A failed ASSERT leaves only this function, so the calling test continues.
    auto packet = read_packet_as<packet_class_t>(bytes);
    ASSERT_TRUE(packet) << "undecodable packet 0x" << std::hex << int(bytes[0]);
    const tqnet::packet_ref_t ref(packet.get());
    EXPECT_TRUE(
        feature->handle_message(tqnet::make_packet_msg<packet_class_t>(&peer_tag, ref, 0, 0)));
  }
  void deliver_one(const bytes_t& bytes) {
    // The first byte is the packet number and selects the class to decode. at() throws on an empty
    // packet instead of reading past its end.
    switch (bytes.at(0)) {
      case 0x40:
        deliver<vpn_packet_40_t>(bytes);
        break;
      case 0x41:
        deliver<vpn_data_packet_t>(bytes);
        break;
      case 0x42:
        deliver<vpn_address_config_packet_t>(bytes);
        break;
      default:
        ADD_FAILURE() << "no VPN packet: 0x" << std::hex << int(bytes[0]);
    }
  }
  // Takes the first packet of the inbox and delivers it; a failure, not a
  // crash, when there is none.
  void deliver_next() {
    if (inbox.empty()) {
      ADD_FAILURE() << "the inbox is empty";
      return;
    }
    // A copy, because the reference from front() would dangle after pop_front().
    const bytes_t bytes = inbox.front();
    inbox.pop_front();
    deliver_one(bytes);
  }
  void request(const vpn_address_packet_t& packet) {
    // Requests take the way through their wire form as well, so a field that is not encoded would
    // be missing here just as it would be between processes.
    const bytes_t bytes = packet_bytes(packet);
    auto decoded = read_packet_as<vpn_address_packet_t>(bytes);
    ASSERT_TRUE(decoded);
    const tqnet::packet_ref_t ref(decoded.get());
    EXPECT_TRUE(feature->handle_message(
        tqnet::make_packet_msg<vpn_address_packet_t>(&process_tag, ref, 0, 0)));
  }
  // The kinds of the control packets in the inbox, without taking them.
  std::vector<int> inbox_kinds() const {
    // A control packet gives its kind from byte 2; another packet gives 0x100 plus its number,
    // which no one-byte kind can equal. A configuration packet 0x42 thus shows as 0x142, and a
    // data packet 0x41 as 0x141.
    std::vector<int> kinds;
    for (const bytes_t& bytes : inbox)
      kinds.push_back(bytes[0] == 0x40 ? bytes.at(2) : 0x100 + bytes[0]);
    return kinds;
  }
  // The kind of the last control packet in the inbox; -1 when it is empty,
  // so a failing test reports instead of reading past the end.
  int last_kind() const {
    // A last packet that is no control packet gives its 0x100 form, so a comparison with a control
    // kind fails then too.
    const std::vector<int> kinds = inbox_kinds();
    return kinds.empty() ? -1 : kinds.back();
  }
  // Every state report (0x44 kind 0) as {state, reason, is_local}.
  std::vector<std::vector<int>> states() const {
    std::vector<std::vector<int>> out;
    for (const bytes_t& bytes : reports) {
      // In a 0x44 packet byte 1 is the report's kind, and in kind 0 the next three bytes are the
      // state, the reason and the local flag.
      if (bytes[0] == 0x44 && bytes.at(1) == 0)
        out.push_back({bytes.at(2), bytes.at(3), bytes.at(4)});
    }
    return out;
  }
  // The last state report; empty when there was none.
  std::vector<int> last_state() const {
    const std::vector<std::vector<int>> all = states();
    return all.empty() ? std::vector<int>() : all.back();
  }
  std::optional<vpn_packet_44_t> last_report_of_kind(std::uint8_t kind) const {
    // Searches from the newest report back. One that does not decode is passed over, so an older
    // one of the same kind can be the result.
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
      if ((*it)[0] != 0x44 || (*it).at(1) != kind) continue;
      auto packet = read_packet_as<vpn_packet_44_t>(*it);
      if (packet) return *packet;
    }
    return std::nullopt;
  }
  std::uint64_t received_reported() const {
    // Adds up all traffic reports, so a check need not know how the received bytes were spread
    // over them.
    std::uint64_t total = 0;
    for (const bytes_t& bytes : reports) {
      if (bytes[0] != 0x44 || bytes.at(1) != 1) continue;
      if (auto packet = read_packet_as<vpn_packet_44_t>(bytes)) total += packet->bytes_received;
    }
    return total;
  }
  // A count rather than a flag, so pump() can tell a question raised by the packet it just
  // delivered from one left by an earlier run.
  int backend_asks() const {
    int asks = 0;
    for (const bytes_t& bytes : reports)
      if (bytes[0] == 0x43 && bytes.at(1) == vpn_address_packet_t::kind_starting_reply) ++asks;
    return asks;
  }
  bool asked_backend() const { return backend_asks() > 0; }

  char peer_tag = 0;
  char process_tag = 0;
  // Not owned. While it is null, packets to the peer are discarded.
  side_t* other = nullptr;
  base::network_interface_list_t interfaces;
  fake_device_t* device = nullptr;
  std::unique_ptr<vpn_feature_t> feature;
  // Encoded packets the other side sent and this side has not received yet, oldest first.
  std::deque<bytes_t> inbox;
  std::vector<bytes_t> reports;
};

// The tests take the VPN away by passing 8 alone, which keeps only one of these three bits.
constexpr std::uint32_t granted = 1 | 2 | 8;

// A controlled side A and a controlling side B joined by their inboxes.
struct pair_t {
  // The clock is declared ahead of both sides, so it already holds its start value when their
  // constructors receive its address.
  pair_t() : a(true, &clock), b(false, &clock) {
    a.other = &b;
    b.other = &a;
    a.interfaces.push_back(interface_of("192.168.7.1", "255.255.255.0"));
    b.interfaces.push_back(interface_of("192.168.8.1", "255.255.255.0"));
  }
  // Delivers until both inboxes are empty; the controlled backend confirms
  // at once when `confirm`.
  void pump(bool confirm = true) {
    // The bound on the rounds ends the loop even if the two sides keep answering each other. A
    // round delivers at most one packet to each side, which interleaves them.
    for (int round = 0; round < 1000 && (!a.inbox.empty() || !b.inbox.empty()); ++round) {
      for (side_t* side : {&a, &b}) {
        if (side->inbox.empty()) continue;
        const bytes_t bytes = side->inbox.front();
        side->inbox.pop_front();
        // Taken before the delivery, so the confirmation below goes out only when this very packet
        // made the controlled side ask. With `confirm` false the question stays open for the test
        // to answer.
        const int asks = a.backend_asks();
        side->deliver_one(bytes);
        if (confirm && a.backend_asks() > asks)
          a.request(vpn_address_packet_t(vpn_address_packet_t::kind_switch_on));
      }
    }
  }
  void grant_both() {
    a.feature->on_permission(permission_state_t(granted));
    b.feature->on_permission(permission_state_t(granted));
  }
  // The default start is the network address of its /30 and not a usable host, so the search has
  // to move it to 172.18.0.1.
  vpn_address_packet_t automatic(const char* start = "172.18.0.0",
                                 const char* netmask = "255.255.255.252") {
    vpn_address_packet_t packet(vpn_address_packet_t::kind_auto);
    packet.start_address = ip(start);
    packet.netmask = ip(netmask);
    return packet;
  }
  // Takes the server end first, whereas pair_acceptable() takes the client first.
  vpn_address_packet_t fixed(const char* server, const char* client,
                             const char* netmask = "255.255.255.252") {
    vpn_address_packet_t packet(vpn_address_packet_t::kind_manual);
    packet.server_address = ip(server);
    packet.client_address = ip(client);
    packet.netmask = ip(netmask);
    return packet;
  }
  // Can be called again after a stop to begin a further run on the same pair. Its ASSERTs leave
  // only this function, so a caller continues even when the run did not come up.
  void run_to_running() {
    grant_both();
    b.request(automatic());
    pump();
    ASSERT_EQ(a.feature->state(), vpn_feature_t::state_running);
    ASSERT_EQ(b.feature->state(), vpn_feature_t::state_running);
  }

  std::int64_t clock = 1000;
  side_t a;
  side_t b;
};

TEST(vpn_feature, free_address_search_moves_past_local_networks_and_gives_up) {
  const struct {
    const char* what;
    const char* start;
    std::vector<std::pair<const char*, const char*>> interfaces;
    const char* netmask;
    const char* found;  // null: the search fails
  } rows[] = {
      {"no interface of the family: onto the first host of its network",
       "10.1.1.7",
       {{"fd00::1", "ffff:ffff::"}},
       "255.255.255.252",
       "10.1.1.9"},
      {"a last host would give a broadcast client end",
       "172.18.0.2",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.252",
       "172.18.0.5"},
      {"so would x.x.x.6",
       "10.1.1.6",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.252",
       "10.1.1.9"},
      {"IPv6 whose next address leaves the /126",
       "fd00::3",
       {{"fd01::1", "ffff:ffff:ffff:ffff::"}},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffc",
       "fd00::4"},
      {"a usable host stays",
       "10.1.1.5",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.252",
       "10.1.1.5"},
      {"a broadcast address moves on",
       "10.1.1.7",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.252",
       "10.1.1.9"},
      {"inside a local /16",
       "172.18.0.1",
       {{"172.18.3.4", "255.255.0.0"}},
       "255.255.255.252",
       "172.19.0.1"},
      {"the pass repeats over every interface",
       "172.18.0.1",
       {{"172.19.9.9", "255.255.0.0"}, {"172.18.3.4", "255.255.0.0"}},
       "255.255.255.252",
       "172.20.0.1"},
      {"the limit is reached",
       "255.255.255.251",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.252",
       nullptr},
      {"wrapping past the last network",
       "255.255.255.1",
       {{"255.255.255.9", "255.255.255.0"}},
       "255.255.255.252",
       nullptr},
      {"IPv6 inside a local /64",
       "fd00::5",
       {{"fd00::1", "ffff:ffff:ffff:ffff::"}},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffc",
       "fd00:0:0:1::1"},
      {"a netmask of the other family",
       "10.1.1.5",
       {{"192.168.1.10", "255.255.255.0"}},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffc",
       nullptr},
      {"a netmask without two hosts",
       "10.1.1.5",
       {{"192.168.1.10", "255.255.255.0"}},
       "255.255.255.255",
       nullptr},
      // This walked the address space one address at a time.
      {"an IPv6 netmask without a pair",
       "fd00::5",
       {{"fd01::1", "ffff:ffff:ffff:ffff::"}},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
       nullptr},
  };
  for (const auto& row : rows) {
    base::network_interface_list_t interfaces;
    for (const auto& [address, netmask] : row.interfaces)
      interfaces.push_back(interface_of(address, netmask));
    // The search changes the candidate in place, so each row starts from its own fresh copy.
    base::ip_address_t candidate = ip(row.start);
    const bool found = vpn_feature_t::find_free_address(candidate, ip(row.netmask), interfaces);
    EXPECT_EQ(found, row.found != nullptr) << row.what << ": " << candidate.to_string().c_str();
    // The address is compared only after an expected success; a wrong result of the search has
    // already been reported above.
    if (row.found != nullptr && found) {
      EXPECT_EQ(candidate, ip(row.found)) << row.what;
    }
  }
}

TEST(vpn_feature, a_pair_must_be_private_hosts_of_one_fixed_network_clear_of_local_ones) {
  base::network_interface_list_t local;
  local.push_back(interface_of("172.18.4.1", "255.255.255.0"));
  const struct {
    const char* what;
    const char* client;
    const char* server;
    const char* netmask;
    bool acceptable;
  } rows[] = {
      {"the default pair", "172.18.0.2", "172.18.0.1", "255.255.255.252", true},
      {"IPv6", "fd00::2", "fd00::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffc", true},
      {"public addresses", "8.8.8.2", "8.8.8.1", "255.255.255.252", false},
      {"a wider netmask", "172.18.0.2", "172.18.0.1", "255.255.255.0", false},
      {"two networks", "172.18.0.5", "172.18.0.2", "255.255.255.252", false},
      {"one address twice", "172.18.0.1", "172.18.0.1", "255.255.255.252", false},
      {"a broadcast end", "172.18.0.3", "172.18.0.2", "255.255.255.252", false},
      {"inside a local network", "172.18.4.6", "172.18.4.5", "255.255.255.252", false},
      {"families mixed", "fd00::2", "172.18.0.1", "255.255.255.252", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(
        vpn_feature_t::pair_acceptable(ip(row.client), ip(row.server), ip(row.netmask), local),
        row.acceptable)
        << row.what;
  }
}

TEST(vpn_feature, an_automatic_run_brings_both_devices_up_with_the_default_pair) {
  // The default start, and starts that are no first host of their /30.
  const struct {
    const char* start;
    const char* server;
    const char* client;
  } rows[] = {
      {"172.18.0.0", "172.18.0.1", "172.18.0.2"},
      {"172.18.0.2", "172.18.0.5", "172.18.0.6"},
      {"10.1.1.6", "10.1.1.9", "10.1.1.10"},
      {"10.1.1.7", "10.1.1.9", "10.1.1.10"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start);
    // Each row gets new features and devices, so no state of an earlier run can help the next one.
    pair_t p;
    p.grant_both();
    p.b.request(p.automatic(row.start));
    // The configuration and the start request go out first.
    EXPECT_EQ(p.a.inbox_kinds(), (std::vector<int>{0x142, 0}));
    p.pump();
    ASSERT_EQ(p.a.feature->state(), vpn_feature_t::state_running);
    ASSERT_EQ(p.b.feature->state(), vpn_feature_t::state_running);
    EXPECT_TRUE(p.a.asked_backend());
    // The ends are mirrored: what is local to the controlled side is remote to the controlling
    // side.
    EXPECT_EQ(p.a.device->local, ip(row.server));
    EXPECT_EQ(p.a.device->remote, ip(row.client));
    EXPECT_EQ(p.b.device->local, ip(row.client));
    EXPECT_EQ(p.b.device->remote, ip(row.server));
    EXPECT_EQ(p.b.device->netmask, ip("255.255.255.252"));
    // Exactly two state reports, 1 and then 2, each with reason 0 and marked local. A repeated or
    // additional report would fail the comparison.
    EXPECT_EQ(p.b.states(), (std::vector<std::vector<int>>{{1, 0, 1}, {2, 0, 1}}));
    const std::optional<vpn_packet_44_t> ends = p.b.last_report_of_kind(2);
    ASSERT_TRUE(ends);
    // Server end first, then the client end.
    EXPECT_EQ(ends->local_address, ip(row.server));
    EXPECT_EQ(ends->remote_address, ip(row.client));
  }
}

TEST(vpn_feature, a_fixed_run_and_a_counter_proposal_agree_on_their_pairs) {
  {
    pair_t p;
    p.grant_both();
    // Here the server end is the higher address, the reverse of what the search yields, so a fixed
    // pair is not tied to the order of the automatic one.
    p.b.request(p.fixed("10.0.0.2", "10.0.0.1"));
    p.pump();
    ASSERT_EQ(p.b.feature->state(), vpn_feature_t::state_running);
    EXPECT_EQ(p.a.device->local, ip("10.0.0.2"));
    EXPECT_EQ(p.b.device->local, ip("10.0.0.1"));
  }
  {
    // B's own network holds the proposal: B moves it, A checks it again.
    pair_t p;
    p.b.interfaces.push_back(interface_of("172.18.0.9", "255.255.255.0"));
    p.grant_both();
    p.b.request(p.automatic());
    p.pump();
    ASSERT_EQ(p.b.feature->state(), vpn_feature_t::state_running);
    EXPECT_EQ(p.a.device->local, ip("172.18.1.1"));
    EXPECT_EQ(p.b.device->local, ip("172.18.1.2"));
  }
}

TEST(vpn_feature, each_refusal_stops_both_sides_with_its_reason) {
  // Each row runs after both grants: `arrange` sets up the obstacle, `request` is what the
  // controlling side's user asks for, and `reason` is the number both sides must report, as listed
  // in reason_t.
  const struct {
    const char* what;
    std::function<void(pair_t&)> arrange;
    std::function<vpn_address_packet_t(pair_t&)> request;
    bool confirm;
    int reason;
    // Which side raised it: the other shows it as not local.
    bool raised_by_a;
  } rows[] = {
      {"no free address", [](pair_t&) {}, [](pair_t& p) { return p.automatic("255.255.255.251"); },
       true, 1, true},
      {"the device does not open", [](pair_t& p) { p.a.device->open_works = false; },
       [](pair_t& p) { return p.automatic(); }, true, 2, true},
      {"root without a device",
       [](pair_t& p) {
         // With the device also unsupported, the same failed open is expected as reason 8, where
         // the row before expects 2.
         p.a.device->open_works = false;
         p.a.device->is_supported = false;
       },
       [](pair_t& p) { return p.automatic(); }, true, 8, true},
      {"the controlled side does not grant the VPN",
       [](pair_t& p) {
         // Only the controlled side's own permission goes; the controlling side still holds the
         // grant from before and therefore sends its start. The pump lets the change settle before
         // the request.
         p.a.feature->on_permission(permission_state_t(8));
         p.pump();
       },
       [](pair_t& p) { return p.automatic(); }, true, 4, true},
      {"a wider netmask", [](pair_t&) {},
       [](pair_t& p) { return p.fixed("10.0.0.2", "10.0.0.1", "255.255.255.0"); }, true, 6, true},
      {"a fixed pair on the controlled side's network",
       [](pair_t& p) { p.a.interfaces.push_back(interface_of("10.0.0.9", "255.255.0.0")); },
       [](pair_t& p) { return p.fixed("10.0.0.2", "10.0.0.1"); }, true, 6, true},
      {"a public fixed pair", [](pair_t&) {},
       [](pair_t& p) { return p.fixed("8.8.8.2", "8.8.8.1"); }, true, 6, true},
      {"the backend declines", [](pair_t&) {}, [](pair_t& p) { return p.automatic(); }, false, 7,
       true},
      {"no tunnel device here", [](pair_t& p) { p.b.device->is_supported = false; },
       [](pair_t& p) { return p.automatic(); }, true, 3, false},
      {"an IPv6 server with an IPv4 netmask", [](pair_t&) {},
       [](pair_t& p) { return p.fixed("fd00::2", "10.0.0.1"); }, true, 9, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    pair_t p;
    p.grant_both();
    row.arrange(p);
    p.b.request(row.request(p));
    p.pump(row.confirm);
    // pump() left the backend's question open, and the refusal is given here. Without a question
    // nothing is sent, and the checks below show what went wrong.
    if (!row.confirm && p.a.asked_backend()) {
      p.a.request(vpn_address_packet_t(vpn_address_packet_t::kind_switch_off));
      p.pump();
    }
    EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
    EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle);
    EXPECT_FALSE(p.a.device->opened);
    EXPECT_FALSE(p.b.device->opened);
    // Both sides must end in state 3 with the same reason; only the last value differs, 1 at the
    // side that raised it and 0 at the side that was told.
    side_t& raiser = row.raised_by_a ? p.a : p.b;
    side_t& told = row.raised_by_a ? p.b : p.a;
    ASSERT_FALSE(raiser.states().empty());
    EXPECT_EQ(raiser.last_state(), (std::vector<int>{3, row.reason, 1}));
    ASSERT_FALSE(told.states().empty());
    EXPECT_EQ(told.last_state(), (std::vector<int>{3, row.reason, 0}));
  }
}

TEST(vpn_feature, out_of_turn_messages_change_nothing_and_a_late_counter_proposal_is_refused) {
  pair_t p;
  p.grant_both();
  // An acknowledgement while idle, a proposal at the controlled side.
  vpn_packet_40_t ack(8);
  p.a.deliver_one(packet_bytes(ack));
  vpn_packet_40_t proposal(1);
  proposal.address1 = ip("172.18.0.1");
  p.a.deliver_one(packet_bytes(proposal));
  // An open at the controlling side before any start.
  vpn_packet_40_t open(6);
  // In an open packet the first address is the client end and the second the server end, here the
  // default pair. The addresses are in order, so only the missing start can be the cause of the
  // refusal.
  open.address1 = ip("172.18.0.2");
  open.address2 = ip("172.18.0.1");
  p.b.deliver_one(packet_bytes(open));
  EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
  EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle);
  // Nothing was answered either: an out-of-turn packet must cause no traffic.
  EXPECT_TRUE(p.a.inbox.empty());
  EXPECT_TRUE(p.b.inbox.empty());
  EXPECT_EQ(p.b.device->opens, 0);

  // A configuration in the middle of a run changes nothing: the pair keeps
  // the netmask it was agreed under.
  {
    // A pair of its own, so `p` stays idle for the last part of the test.
    pair_t q;
    q.grant_both();
    q.b.request(q.automatic());
    for (int i = 0; i < 2; ++i) {
      q.a.deliver_next();  // 0x42, then kind 0
    }
    ASSERT_EQ(q.a.feature->state(), vpn_feature_t::state_negotiating);
    // This netmask is wider than the fixed one. If it were taken over in the middle of the run,
    // the device would be opened with it, which the check on the device's netmask below would
    // show.
    q.a.deliver_one(packet_bytes(
        vpn_address_config_packet_t::automatic_form(ip("172.18.0.0"), ip("255.255.254.0"))));
    q.pump();
    ASSERT_EQ(q.a.feature->state(), vpn_feature_t::state_running);
    EXPECT_EQ(q.a.device->netmask, ip("255.255.255.252"));
  }

  // The controlled side agreed a pair; a counter-proposal then is refused.
  p.b.request(p.fixed("10.0.0.2", "10.0.0.1"));
  // Delivered by hand and not through pump(), so no backend confirmation is given and the
  // controlled side can be observed between agreeing and running.
  p.a.deliver_next();  // 0x42
  p.a.deliver_next();  // kind 0
  ASSERT_EQ(p.a.feature->state(), vpn_feature_t::state_agreed);
  vpn_packet_40_t counter(2);
  counter.address1 = ip("10.0.0.5");
  p.a.deliver_one(packet_bytes(counter));
  EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
  EXPECT_EQ(p.a.last_state(), (std::vector<int>{3, 6, 0}));
}

TEST(vpn_feature, the_permission_withdrawn_and_back_stops_and_restarts) {
  {
    // On the controlled side: both stop, the controlling side shows offline.
    pair_t p;
    p.run_to_running();
    // Withdrawal on the controlled side ends the run as a normal stop: the controlling side shows
    // state 0 with reason 0, not state 3 with an error.
    p.a.feature->on_permission(permission_state_t(8));
    p.pump();
    EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
    EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle);
    EXPECT_FALSE(p.b.device->opened);
    EXPECT_EQ(p.b.last_state(), (std::vector<int>{0, 0, 1}));
  }
  {
    // The peer's grant on the controlling side: back, it starts again.
    pair_t p;
    p.run_to_running();
    p.b.feature->on_permission(permission_state_t(8));
    p.pump();
    EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
    EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle);
    // No new request is made: the automatic run the user started earlier comes back with the grant
    // alone. The second open of the device proves a real restart.
    p.b.feature->on_permission(permission_state_t(granted));
    p.pump();
    EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_running);
    EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_running);
    EXPECT_EQ(p.b.device->opens, 2);
  }
  {
    // A start before the grant: automatic ones wait for it, fixed ones not.
    for (const bool automatic : {true, false}) {
      // The controlling side has no grant yet when the request comes. An automatic start is
      // remembered and runs once the grant arrives; a fixed one is not, and the side stays idle.
      pair_t p;
      p.a.feature->on_permission(permission_state_t(granted));
      p.b.request(automatic ? p.automatic() : p.fixed("10.0.0.2", "10.0.0.1"));
      p.pump();
      EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle) << automatic;
      p.b.feature->on_permission(permission_state_t(granted));
      p.pump();
      EXPECT_EQ(p.b.feature->state(),
                automatic ? vpn_feature_t::state_running : vpn_feature_t::state_idle)
          << automatic;
    }
  }
}

TEST(vpn_feature, reading_pauses_without_credit_until_the_peer_writes) {
  pair_t p;
  p.run_to_running();
  const base::ip_address_t b_end = ip("172.18.0.2"), a_end = ip("172.18.0.1");
  // Five is the initial credit. Each packet read from the device costs one, and the pause is
  // checked before each packet, so reading must stop with the fifth and not earlier.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(p.b.device->paused) << i;
    p.b.feature->on_device_packet(ipv4_packet(b_end, a_end));
  }
  EXPECT_TRUE(p.b.device->paused);
  EXPECT_EQ(p.b.feature->credit(), 0);
  // The packets reach the other device's queue, but credit returns only when that device has
  // written them, not on arrival.
  p.pump();
  // Five packets wait in A's device; none was acknowledged yet.
  EXPECT_EQ(p.a.device->queued.size(), 5u);
  EXPECT_TRUE(p.b.device->paused);
  // Sends five acknowledgements, which the next pump() delivers: the credit goes from 0 to 5 and
  // reading resumes.
  p.a.device->complete_writes();
  p.pump();
  EXPECT_FALSE(p.b.device->paused);
  EXPECT_EQ(p.b.feature->credit(), vpn_feature_t::initial_credit);
  EXPECT_EQ(p.b.feature->sequence(), 5u);
  // Acknowledgements beyond what was sent give no credit.
  vpn_packet_40_t ack(8);
  // The credit is already at its full 5 and must stay there; otherwise surplus acknowledgements
  // would let this side send more than the window allows.
  p.b.deliver_one(packet_bytes(ack));
  EXPECT_EQ(p.b.feature->credit(), vpn_feature_t::initial_credit);
}

TEST(vpn_feature, peer_data_enters_the_device_only_running_and_between_the_tunnel_ends) {
  pair_t p;
  const base::ip_address_t b_end = ip("172.18.0.2"), a_end = ip("172.18.0.1");
  // Before the VPN runs: dropped, and the credit comes back.
  p.a.deliver_one(packet_bytes(vpn_data_packet_t(0, ipv4_packet(b_end, a_end))));
  // The drop is counted and still acknowledged. Without that, each dropped packet would cost the
  // sender a credit for good, and five of them would stop its reading.
  EXPECT_EQ(p.a.feature->dropped(), 1u);
  EXPECT_EQ(p.b.inbox_kinds(), (std::vector<int>{8}));
  // Removes the acknowledgement from before the run, so the run begins with empty inboxes.
  p.b.inbox.clear();
  p.run_to_running();
  // All packets go to the controlled side, whose own end is 172.18.0.1. Source and destination
  // must both match exactly; being inside the tunnel's network is not enough. The byte 0x15 gives
  // IP version 1, and the oversized packet begins with a valid 0x45 byte but is one byte above
  // max_packet.
  const struct {
    const char* what;
    base::auto_blob_t packet;
    bool enters;
  } rows[] = {
      {"from the peer's end", ipv4_packet(b_end, a_end), true},
      {"a spoofed source", ipv4_packet(ip("192.168.7.20"), a_end), false},
      {"this side's own end as source", ipv4_packet(a_end, a_end), false},
      // Another address of this machine, or a network behind it.
      {"to this side's LAN address", ipv4_packet(b_end, ip("192.168.7.1")), false},
      {"to a network behind this side", ipv4_packet(b_end, ip("10.20.30.40")), false},
      {"back to the peer's own end", ipv4_packet(b_end, b_end), false},
      {"too short for a header", base::auto_blob_t("\x45\x00", 2), false},
      {"no IP version", base::auto_blob_t(std::string(40, '\x15').data(), 40), false},
      {"larger than any device packet",
       base::auto_blob_t(std::string(vpn_feature_t::max_packet + 1, '\x45').data(),
                         vpn_feature_t::max_packet + 1),
       false},
  };
  for (const auto& row : rows) {
    // Accepted packets stay queued because no write is completed here, so each row compares
    // against the size just before it.
    const std::size_t before = p.a.device->queued.size();
    p.a.deliver_one(packet_bytes(vpn_data_packet_t(1, row.packet)));
    EXPECT_EQ(p.a.device->queued.size(), before + (row.enters ? 1 : 0)) << row.what;
    // A dropped packet still gives the peer its credit back.
    if (!row.enters) {
      EXPECT_EQ(p.b.last_kind(), 8) << row.what;
    }
  }
  // A peer ignoring credits fills the bounded queue and loses the rest.
  for (int i = 0; i < 20; ++i)
    p.a.deliver_one(packet_bytes(vpn_data_packet_t(2, ipv4_packet(b_end, a_end))));
  // One packet of the table is still queued, so 7 of these 20 fit and the other 13 are lost.
  EXPECT_EQ(p.a.device->queued.size(), 8u);
}

TEST(vpn_feature, ipv6_data_enters_only_between_the_tunnel_ends) {
  pair_t p;
  p.grant_both();
  p.b.request(p.fixed("fd00::2", "fd00::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffc"));
  p.pump();
  ASSERT_EQ(p.a.feature->state(), vpn_feature_t::state_running);
  // The controlled side holds the server end, which is the higher address in this fixed pair.
  const base::ip_address_t a_end = ip("fd00::2"), b_end = ip("fd00::1");
  // fd00::3 lies in the same /126 as both ends and is refused all the same, since only the peer's
  // exact address counts as a source. The IPv4 packet is well formed but of another family than
  // the tunnel.
  const struct {
    const char* what;
    base::auto_blob_t packet;
    bool enters;
  } rows[] = {
      {"from the peer's end to this one", ipv6_packet(b_end, a_end), true},
      {"to another address of this machine", ipv6_packet(b_end, ip("fd12::7")), false},
      {"from another source", ipv6_packet(ip("fd00::3"), a_end), false},
      {"an IPv4 packet", ipv4_packet(ip("10.0.0.1"), ip("10.0.0.2")), false},
  };
  for (const auto& row : rows) {
    const std::size_t before = p.a.device->queued.size();
    p.a.deliver_one(packet_bytes(vpn_data_packet_t(1, row.packet)));
    EXPECT_EQ(p.a.device->queued.size(), before + (row.enters ? 1 : 0)) << row.what;
  }
}

TEST(vpn_feature, traffic_is_reported_at_most_once_a_second_and_a_stop_resets_both) {
  pair_t p;
  p.run_to_running();
  const base::ip_address_t b_end = ip("172.18.0.2"), a_end = ip("172.18.0.1");
  const base::auto_blob_t packet = ipv4_packet(b_end, a_end);
  // No time has passed since the run began, so this packet is only counted.
  p.b.feature->on_device_packet(packet);
  EXPECT_FALSE(p.b.last_report_of_kind(1));
  // A full interval is over, so the next packet sends a report that covers both: 2 * 28 = 56
  // bytes.
  p.clock += vpn_feature_t::report_interval_us;
  p.b.feature->on_device_packet(packet);
  const std::optional<vpn_packet_44_t> traffic = p.b.last_report_of_kind(1);
  ASSERT_TRUE(traffic);
  EXPECT_EQ(traffic->bytes_sent, 2 * packet.size());
  EXPECT_EQ(traffic->bytes_received, 0u);
  p.pump();
  p.clock += vpn_feature_t::report_interval_us;
  p.a.feature->on_device_packet(ipv4_packet(a_end, b_end));
  // The shared clock had already moved when the controlled side received the two packets, so their
  // bytes may be in a report sent during the pump or in a later one; the sum holds either way.
  EXPECT_EQ(p.a.received_reported(), 2 * packet.size());

  // B's user stops it: both devices go, both show offline.
  p.b.request(vpn_address_packet_t(vpn_address_packet_t::kind_request));
  p.pump();
  EXPECT_EQ(p.a.feature->state(), vpn_feature_t::state_idle);
  EXPECT_EQ(p.b.feature->state(), vpn_feature_t::state_idle);
  EXPECT_FALSE(p.a.device->opened);
  EXPECT_FALSE(p.b.device->opened);
  // A stop by the user is reported as local on both sides, unlike a refusal, where the side that
  // is told shows 0 as the last value.
  EXPECT_EQ(p.a.last_state(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(p.b.last_state(), (std::vector<int>{0, 0, 1}));
  // The numbering goes on across runs.
  p.run_to_running();
  // Two packets went out in the first run, so this one brings the sequence to 3. It does not start
  // again from zero with a new run.
  p.b.feature->on_device_packet(packet);
  EXPECT_EQ(p.b.feature->sequence(), 3u);
}

}  // namespace
}  // namespace app
