#include "service/host/peer_data_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "fiber/test_helpers.h"
#include "net/framing/framing_mode.h"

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

// One tile slice of the peer's image stream, `size` bytes in all.
peer_data_gate_t::envelope_ref_t slice(std::uint8_t frame, std::uint8_t slices,
                                       std::size_t size = 100) {
  std::string bytes(size, 's');
  bytes[0] = static_cast<char>(peer_data_gate_t::tile_slice_id);
  bytes[1] = static_cast<char>(frame);
  bytes[2] = static_cast<char>(slices);
  return envelope(bytes);
}

// Far below the byte marks: only the frames decide.
TEST(PeerDataGate, TheNextFrameBehindOneNotTakenHoldsTheStreamUntilItIsTaken) {
  process_t process;
  peer_data_gate_t gate = process.gate();
  process.pending = 100;
  EXPECT_TRUE(gate.forward(slice(0, 1)));
  // Other data behind the untaken frame is no reason to hold.
  process.pending = 110;
  EXPECT_TRUE(gate.forward(envelope("pointer...")));
  EXPECT_TRUE(process.holds.empty());
  // Frame 1 starts while frame 0 still waits in the link.
  process.pending = 210;
  EXPECT_TRUE(gate.forward(slice(1, 2)));
  EXPECT_EQ(process.holds, (std::vector<bool>{true}));
  process.pending = 310;
  EXPECT_TRUE(gate.forward(slice(1, 2)));
  // Frame 0 taken, frame 1 not yet: still held.
  process.pending = 200;
  EXPECT_TRUE(gate.retry());
  process.pending = 0;
  EXPECT_FALSE(gate.retry());
  EXPECT_EQ(process.holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(process.taken.size(), 4u);
}

// Frames the link takes as they come never hold the stream, whatever their
// size or count of slices.
TEST(PeerDataGate, FramesTakenAsTheyComeNeverHold) {
  struct case_t {
    std::uint8_t slices;
    std::size_t size;
  };
  for (const case_t& c : {case_t{1, 20}, case_t{11, 200000}, case_t{3, 5000}}) {
    process_t process;
    peer_data_gate_t gate = process.gate();
    for (int frame = 0; frame < 300; ++frame) {
      for (std::uint8_t s = 0; s < c.slices; ++s) {
        process.pending = static_cast<std::uint32_t>(c.size);  // this slice, being read
        EXPECT_TRUE(gate.forward(slice(static_cast<std::uint8_t>(frame), c.slices, c.size)));
        process.pending = 0;
      }
    }
    EXPECT_TRUE(process.holds.empty()) << int{c.slices};
    EXPECT_EQ(process.taken.size(), 300u * c.slices);
  }
}

// A slice of `size` bytes as the link counts it.
constexpr std::uint32_t on_link(std::uint32_t size) {
  return size + peer_data_gate_t::envelope_overhead;
}

// Where frame 0 and the first slice of frame 1 sit, in the link's bytes,
// when that slice arrives: only frame 0 not wholly taken holds.
TEST(PeerDataGate, OnlyAWholeFrameNotTakenHoldsTheNext) {
  constexpr std::uint32_t frame_0 = 2 * on_link(200000);
  constexpr std::uint32_t first_slice = on_link(300000);
  struct case_t {
    const char* name;
    std::uint32_t pending;
    bool holds;
  };
  for (const case_t& c : {
           case_t{"frame 0 unsent", frame_0 + first_slice, true},
           case_t{"the last byte of frame 0 unsent", 1 + first_slice, true},
           case_t{"only the slice unsent", first_slice, false},
           case_t{"the slice partly sent", first_slice - 10000, false},
       }) {
    process_t process;
    peer_data_gate_t gate = process.gate();
    EXPECT_TRUE(gate.forward(slice(0, 2, 200000)));
    EXPECT_TRUE(gate.forward(slice(0, 2, 200000)));
    process.pending = c.pending;
    EXPECT_TRUE(gate.forward(slice(1, 4, 300000)));
    EXPECT_EQ(gate.stream_held(), c.holds) << c.name;
  }
}

// The link's count of an envelope is the one the gate makes of it.
TEST(PeerDataGate, TheLinkCountsAnEnvelopeAsTheGateDoes) {
  fiber::test::run_in_fiber([] {
    struct unsent_endpoint_t : tqnet::packet_endpoint_t {
      unsent_endpoint_t() : packet_endpoint_t(tqnet::framing_u32) {}
      void request_send_notification() override {}
      std::uint32_t write(const void*, std::uint32_t) override { return 0; }
      std::uint32_t read(void*, std::uint32_t) override { return 0; }
    } end;
    framed_packet_writer_t writer(&end, false);
    for (std::uint32_t size : {0u, 1u, 70000u}) {
      const std::uint32_t before = end.pending_bytes();
      ASSERT_TRUE(result_is_success(writer.send(*envelope(std::string(size, 'p')))));
      EXPECT_EQ(end.pending_bytes() - before, on_link(size)) << size;
    }
  });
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
