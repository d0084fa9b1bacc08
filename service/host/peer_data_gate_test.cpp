#include "service/host/peer_data_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// A process link that takes envelopes while open and reports what it holds.
struct process_t {
  bool open = true;
  std::uint32_t pending = 0;
  std::vector<std::string> taken;
  std::vector<bool> holds;

  peer_data_gate_t gate() {
    return peer_data_gate_t(
        {[this](const tqnet::packet_t& packet) {
           if (!open) return false;
           const auto& envelope = static_cast<const channel_envelope_packet_t&>(packet);
           auto& payload = const_cast<base::byte_buffer_t&>(envelope.payload);
           taken.emplace_back(reinterpret_cast<const char*>(payload.peek(payload.size())),
                              payload.size());
           return true;
         },
         [this] { return pending; }},
        [this](bool hold) { holds.push_back(hold); });
  }
};

peer_data_gate_t::envelope_ref_t envelope(const std::string& text) {
  peer_data_gate_t::envelope_ref_t made(new channel_envelope_packet_t);
  made->payload.append(reinterpret_cast<const std::uint8_t*>(text.data()),
                       static_cast<std::uint32_t>(text.size()));
  return made;
}

TEST(PeerDataGate, AFreeLinkTakesEverythingAtOnce) {
  process_t process;
  peer_data_gate_t gate = process.gate();
  EXPECT_TRUE(gate.forward(envelope("a")));
  EXPECT_TRUE(gate.forward(envelope("b")));
  EXPECT_EQ(process.taken, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(process.holds.empty());
  EXPECT_FALSE(gate.retry());
}

TEST(PeerDataGate, ABusyLinkHoldsTheStreamUntilItIsFree) {
  process_t process;
  peer_data_gate_t gate = process.gate();
  process.pending = peer_data_gate_t::busy_bytes + 1;
  EXPECT_TRUE(gate.forward(envelope("a")));
  EXPECT_TRUE(gate.forward(envelope("b")));
  EXPECT_EQ(process.holds, (std::vector<bool>{true}));
  // Between the marks nothing changes.
  process.pending = peer_data_gate_t::free_bytes + 1;
  EXPECT_TRUE(gate.retry());
  EXPECT_TRUE(gate.stream_held());
  process.pending = 0;
  EXPECT_FALSE(gate.retry());
  EXPECT_EQ(process.holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(process.taken, (std::vector<std::string>{"a", "b"}));
}

TEST(PeerDataGate, WhatTheLinkRefusesWaitsAndGoesOnInOrder) {
  process_t process;
  peer_data_gate_t gate = process.gate();
  EXPECT_TRUE(gate.forward(envelope("a")));
  process.open = false;
  EXPECT_TRUE(gate.forward(envelope("b")));
  EXPECT_EQ(process.holds, (std::vector<bool>{true}));
  EXPECT_TRUE(gate.retry());
  // Open again: what arrives now goes behind what waits.
  process.open = true;
  EXPECT_TRUE(gate.forward(envelope("c")));
  EXPECT_EQ(process.taken, (std::vector<std::string>{"a"}));
  EXPECT_EQ(gate.waiting_bytes(), 2u);
  EXPECT_FALSE(gate.retry());
  EXPECT_EQ(process.taken, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(process.holds, (std::vector<bool>{true, false}));
}

TEST(PeerDataGate, WaitingDataIsBounded) {
  process_t process;
  peer_data_gate_t gate = process.gate();
  process.open = false;
  const std::string mib(1u << 20, 'x');
  std::uint64_t kept = 0;
  for (int i = 0; i < 80; ++i) kept += gate.forward(envelope(mib)) ? 1 : 0;
  EXPECT_EQ(kept, peer_data_gate_t::max_waiting_bytes >> 20);
  EXPECT_EQ(gate.waiting_bytes(), peer_data_gate_t::max_waiting_bytes);
  process.open = true;
  EXPECT_FALSE(gate.retry());
  EXPECT_EQ(process.taken.size(), kept);
}

}  // namespace
}  // namespace app
