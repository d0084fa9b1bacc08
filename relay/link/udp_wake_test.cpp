// Wake requests against a device stand-in on a loopback port of its own
// (667 is the real one; tests beside each other cannot share it), with
// shortened timers.

#include "relay/link/udp_wake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "net/address/net_address.h"
#include "net/net_test_util.h"
#include "net/udp_socket.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

constexpr std::uint32_t loopback = 0x7F000001;  // 127.0.0.1, host order
// 1000 / 225 keeps the ratio of 10000 / 2250: five requests in all.
const wake_timing_t quick{1000, 225, 667};

wake_device_t device_at(std::uint32_t address, std::uint8_t first_id_byte) {
  wake_device_t device;
  device.address = address;
  for (int i = 0; i < 16; ++i) device.id[i] = static_cast<std::uint8_t>(first_id_byte + i);
  return device;
}

class fake_reporter_t : public wake_reporter_t {
 public:
  bool wake_enabled() override { return enabled; }
  bool report(const std::uint8_t (&id)[16], const base::mac_address_t& mac,
              result_t& result) override {
    if (refusals > 0) {
      --refusals;
      ++refused;
      return false;
    }
    ids.emplace_back(id, id + 16);
    macs.push_back(mac.to_string().c_str());
    result = result_t::from_result_code(result_success);
    return true;
  }
  bool enabled = true;
  int refusals = 0;
  int refused = 0;
  std::vector<bytes_t> ids;
  std::vector<std::string> macs;
};

base::network_interface_t interface(const char* address, const char* mask) {
  base::network_interface_t entry;
  EXPECT_TRUE(entry.address.parse(address));
  EXPECT_TRUE(entry.netmask.parse(mask));
  return entry;
}

base::network_interface_list_t loopback_only() {
  base::network_interface_list_t list;
  list.append(interface("127.0.0.1", "255.0.0.0"));
  return list;
}

net_address_t at(const char* ip, std::uint16_t port) {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse(ip));
  return net_address_t(address, port);
}

// The device: answers each request by `answers` (one list of datagrams per
// request, sent from `reply_from` when it is set), and records the requests.
struct device_t {
  std::vector<bytes_t> requests;
  std::vector<std::vector<bytes_t>> answers;
  const char* reply_from = nullptr;
  bool stop = false;
};

// Runs `task` on the test fiber while a child fiber plays the device on
// 127.0.0.1 on a port of its own; the task gets `quick` with that port.
// False when no port can be bound.
template <class F>
bool with_device(device_t& device, F task) {
  bool bound = true;
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    udp_socket_t listener;
    listener.set_logging(false);
    if (!listener.bind(at("127.0.0.1", 0))) {
      bound = false;
      return;
    }
    wake_timing_t timing = quick;
    timing.port = listener.local_port();
    listener.set_logging(true);
    // The listener belongs to this fiber, so this fiber serves it between
    // the task's steps: the task runs on a child.
    bool done = false;
    fiber::fiber_ref_t worker = fiber::spawn_child(
        &scheduler,
        [&] {
          task(timing);
          done = true;
        },
        base::string_t());
    udp_socket_t other;
    size_t served = 0;
    for (int guard = 0; guard < 2000 && !done; ++guard) {
      fiber::msg_ref_t msg = test::receive_matching(
          [&](const fiber::msg_ref_t& m) {
            auto* d = fiber::msg_cast<udp_socket_t::data_msg_t>(m);
            return d && d->socket == &listener;
          },
          20);
      auto* data = fiber::msg_cast<udp_socket_t::data_msg_t>(msg);
      if (!data) continue;
      device.requests.emplace_back(data->data.data(), data->data.data() + data->data.size());
      if (served < device.answers.size()) {
        for (const bytes_t& answer : device.answers[served]) {
          udp_socket_t& from = device.reply_from ? other : listener;
          if (device.reply_from && other.descriptor() < 0) {
            EXPECT_TRUE(other.bind(at(device.reply_from, 0)));
          }
          EXPECT_TRUE(
              from.send_to(data->from, answer.data(), static_cast<uint32_t>(answer.size())));
        }
      }
      ++served;
    }
    worker->join();
  });
  return bound;
}

#define SKIP_UNLESS_BOUND(call) \
  if (!(call)) GTEST_SKIP() << "no UDP port on 127.0.0.1 can be bound here"

TEST(udp_wake, texts_and_datagram_forms) {
  EXPECT_EQ(wake_timing_t().overall_ms, 10000u);
  EXPECT_EQ(wake_timing_t().resend_ms, 2250u);
  EXPECT_EQ(wake_timing_t().port, 667u);

  const wake_device_list_t two = {device_at(0, 0x00), device_at(0, 0xa0)};
  const base::string_t text = wox_devices_text(two);
  EXPECT_EQ(std::string(text.c_str()),
            "00010203-0405-0607-0809-0a0b0c0d0e0f;a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
  EXPECT_TRUE(wox_devices_text({}).empty());

  std::uint8_t request[wake_request_size];
  make_wake_request(device_at(0xC0A80114, 0x10), request);
  EXPECT_EQ(bytes_t(request, request + sizeof request), hex("06 101112131415161718191a1b1c1d1e1f"));

  struct answer_case_t {
    bytes_t bytes;
    bool valid;
  };
  const answer_case_t cases[] = {
      {hex("07 010203040506"), true},
      {hex("07 0102030405"), false},
      {hex("08 010203040506"), false},
      {hex("07 a1a2a3a4a5a6 0000000000000000000000000000"), true},
  };
  for (const answer_case_t& c : cases) {
    base::mac_address_t mac;
    EXPECT_EQ(parse_wake_answer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), mac),
              c.valid);
    if (c.valid) {
      EXPECT_EQ(0, std::memcmp(mac.bytes, c.bytes.data() + 1, 6));
    }
  }
}

TEST(udp_wake, devices_of_a_packet) {
  const bytes_t body =
      hex("17 00 01 00000009 00000002  c0a80114 000102030405060708090a0b0c0d0e0f"
          " 0a000001 a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  base::prot::data_reader_be_t reader(body.data() + 1, static_cast<uint32_t>(body.size() - 1));
  packet_17_t packet(reader);
  ASSERT_FALSE(reader.failed());
  const wake_device_list_t devices = wake_devices_of(packet);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].address, 0xC0A80114u);
  EXPECT_EQ(devices[1].address, 0x0A000001u);
  EXPECT_EQ(devices[1].id[0], 0xa0);

  const bytes_t stored = hex("17 00 02 00000000 00000001 000102030405060708090a0b0c0d0e0f");
  base::prot::data_reader_be_t second(stored.data() + 1, static_cast<uint32_t>(stored.size() - 1));
  const wake_device_list_t kept = wake_devices_of(packet_17_t(second));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].address, 0u);
}

TEST(udp_wake, admission_by_local_subnet_or_private_range) {
  base::network_interface_list_t interfaces = loopback_only();
  // A documentation range stands for a public interface address; the rule
  // is only evaluated, nothing is sent there.
  interfaces.append(interface("203.0.113.5", "255.255.255.0"));
  interfaces.append(interface("198.51.100.1", "0.0.0.0"));
  const wake_admission_t admission(interfaces);
  struct case_t {
    const char* address;
    bool allowed;
  };
  const case_t cases[] = {
      {"127.0.0.1", true},     {"127.9.9.9", true},        {"203.0.113.77", true},
      {"203.0.114.1", false},  {"192.168.1.20", true},     {"10.1.2.3", true},
      {"172.16.0.1", true},    {"169.254.3.3", true},      {"8.8.8.8", false},
      {"198.51.100.7", false}, {"0.0.0.0", false},         {"255.255.255.255", false},
      {"224.0.0.1", false},    {"0:0:0:0:0:0:0:1", false},
  };
  for (const case_t& c : cases) {
    base::ip_address_t ip;
    ASSERT_TRUE(ip.parse(c.address)) << c.address;
    EXPECT_EQ(admission.allows(ip), c.allowed) << c.address;
  }
}

TEST(udp_wake, answer_is_reported_after_ignored_datagrams) {
  device_t device;
  device.answers = {{hex("07 0102030405"), hex("09 010203040506"), hex("07 a1a2a3a4a5a6 ffff")}};
  fake_reporter_t reporter;
  SKIP_UNLESS_BOUND(with_device(device, [&](const wake_timing_t& timing) {
    send_udp_wake_request(device_at(loopback, 0x30), reporter, timing);
  }));
  ASSERT_EQ(device.requests.size(), 1u);
  EXPECT_EQ(device.requests[0], hex("06 303132333435363738393a3b3c3d3e3f"));
  ASSERT_EQ(reporter.ids.size(), 1u);
  EXPECT_EQ(reporter.ids[0], hex("303132333435363738393a3b3c3d3e3f"));
  EXPECT_EQ(reporter.macs, (std::vector<std::string>{"a1:a2:a3:a4:a5:a6"}));
}

TEST(udp_wake, without_a_valid_answer_five_requests_then_give_up) {
  // Answers come from 127.0.0.2, not the device's address: ignored.
  device_t device;
  device.answers = {{hex("07 010203040506")}, {hex("07 010203040506")}};
  device.reply_from = "127.0.0.2";
  fake_reporter_t reporter;
  SKIP_UNLESS_BOUND(with_device(device, [&](const wake_timing_t& timing) {
    send_udp_wake_request(device_at(loopback, 1), reporter, timing);
  }));
  EXPECT_EQ(device.requests.size(), 5u);
  for (const bytes_t& request : device.requests) EXPECT_EQ(request.size(), 17u);
  EXPECT_TRUE(reporter.ids.empty());
}

TEST(udp_wake, answer_without_relay_link_waits_for_the_next_one) {
  device_t device;
  device.answers = {{hex("07 010203040506")}, {hex("07 0a0b0c0d0e0f")}};
  fake_reporter_t reporter;
  reporter.refusals = 1;
  SKIP_UNLESS_BOUND(with_device(device, [&](const wake_timing_t& timing) {
    send_udp_wake_request(device_at(loopback, 2), reporter, timing);
  }));
  EXPECT_EQ(device.requests.size(), 2u);
  EXPECT_EQ(reporter.refused, 1);
  EXPECT_EQ(reporter.macs, (std::vector<std::string>{"0a:0b:0c:0d:0e:0f"}));
}

TEST(udp_wake, requester_starts_one_task_per_admitted_device_up_to_32) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    base::auto_acquire_t<fake_reporter_t> reporter(new fake_reporter_t);
    reporter->enabled = false;  // the tasks end before sending anything
    wake_requester_ref_t requester(new wake_requester_t(wake_reporter_ref_t(reporter.get()),
                                                        wake_admission_t(loopback_only()), quick));
    wake_device_list_t devices;
    for (int i = 0; i < 40; ++i) devices.push_back(device_at(loopback, static_cast<uint8_t>(i)));
    devices.insert(devices.begin(), device_at(0x08080808, 0xee));  // not admitted
    EXPECT_EQ(requester->start(devices), 32u);
    EXPECT_EQ(requester->running(), 32u);
    EXPECT_EQ(requester->start({device_at(loopback, 0x50)}), 0u);
    fiber::current()->join_children();
    EXPECT_EQ(requester->running(), 0u);
    EXPECT_EQ(requester->start({device_at(loopback, 0x50), device_at(loopback, 0x60),
                                device_at(loopback, 0x70)}),
              3u);
    fiber::current()->join_children();
    EXPECT_EQ(requester->running(), 0u);
    EXPECT_TRUE(reporter->ids.empty());
  });
}

}  // namespace
}  // namespace tqnet
