// The send buffer over an endpoint in memory, on a scheduler whose clock
// moves only when the test moves it.

#include "relay/vconn/send_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/wire/data_writer.h"
#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/packets/relay_requests.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

// Every write is one frame (no prefix); writes beyond `accept` stay pending
// in the endpoint.
class fake_endpoint_t : public packet_endpoint_t {
 public:
  fake_endpoint_t() : packet_endpoint_t(framing_none) {}
  void request_send_notification() override { ++notification_requests; }
  void set_send_limit(uint32_t bytes) override { send_limits.push_back(bytes); }
  uint32_t write(const void* bytes, uint32_t length) override {
    const uint32_t n = std::min(length, accept);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    frames.emplace_back(p, p + n);
    return n;
  }
  uint32_t read(void*, uint32_t) override { return 0; }
  void on_close() override { ++closes; }

  uint32_t accept = 0xFFFFFFFF;
  std::vector<bytes_t> frames;
  std::vector<uint32_t> send_limits;
  int notification_requests = 0;
  int closes = 0;
};

struct rig_t {
  fiber::test::manual_scheduler_t& m;
  fake_endpoint_t endpoint;
  send_buffer_ref_t buffer{new send_buffer_t(&endpoint, true)};

  explicit rig_t(fiber::test::manual_scheduler_t& manual) : m(manual) {}

  // Everything in the mailbox, through the filters.
  std::vector<fiber::msg_ref_t> pump() {
    std::vector<fiber::msg_ref_t> out;
    for (fiber::msg_ref_t msg = fiber::current()->pop_message(true); msg;
         msg = fiber::current()->pop_message(true))
      out.push_back(msg);
    return out;
  }
  std::vector<fiber::msg_ref_t> deliver(fiber::msg_t* msg) {
    fiber::post(fiber::current(), fiber::msg_ref_t(msg));
    return pump();
  }
  // One send notification; gives the frames written by it.
  std::vector<bytes_t> pass() {
    const size_t before = endpoint.frames.size();
    deliver(new packet_endpoint_t::send_ntf_msg_t(&endpoint));
    return std::vector<bytes_t>(endpoint.frames.begin() + static_cast<long>(before),
                                endpoint.frames.end());
  }
  std::vector<fiber::msg_ref_t> feed(const bytes_t& data) {
    return deliver(new packet_endpoint_t::data_msg_t(
        &endpoint, base::auto_blob_t(data.data(), static_cast<uint32_t>(data.size()))));
  }
  void blob(uint32_t queue, const bytes_t& bytes, uint8_t tag = 0) {
    ASSERT_TRUE(buffer->push_blob(bytes.data(), static_cast<uint32_t>(bytes.size()), queue, tag));
  }
  void advance(int64_t ms) {
    m.clock.advance_ms(ms);
    fiber::sleep(0);  // let the scheduler post what fell due
  }
};

template <class F>
void with_rig(F body) {
  fiber::test::manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  fiber::spawn(&m.scheduler, [&] {
    rig_t rig(m);
    body(rig);
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
}

std::vector<uint32_t> open_counts(const std::vector<fiber::msg_ref_t>& msgs) {
  std::vector<uint32_t> out;
  for (const auto& msg : msgs)
    if (auto* limit = fiber::msg_cast<block_limit_msg_t>(msg)) out.push_back(limit->open_queues);
  return out;
}

bytes_t filled(size_t n, uint8_t value) { return bytes_t(n, value); }

bytes_t concat(std::initializer_list<bytes_t> parts) {
  bytes_t out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(send_buffer, construction_state_and_push_refusals) {
  with_rig([](rig_t& rig) {
    EXPECT_EQ(rig.buffer->frame_budget(), 4096u);
    EXPECT_EQ(rig.buffer->block_limit(), 8192u);
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
    EXPECT_EQ(rig.buffer->lower_threshold(), 0u);
    EXPECT_EQ(rig.endpoint.send_limits, (std::vector<uint32_t>{8192}));
    const uint8_t byte = 1;
    EXPECT_FALSE(rig.buffer->push_blob(&byte, 1, 11, 0));
    EXPECT_FALSE(rig.buffer->push_blob(&byte, 1, 0, 255));
    const bytes_t huge(send_buffer_t::max_entry_bytes + 1, 0);
    EXPECT_FALSE(rig.buffer->push_blob(huge.data(), static_cast<uint32_t>(huge.size()), 0, 0));
    EXPECT_EQ(rig.endpoint.notification_requests, 0);
    EXPECT_TRUE(rig.buffer->push_blob(&byte, 1, 10, 254));
    EXPECT_EQ(rig.endpoint.notification_requests, 1);
    EXPECT_EQ(rig.buffer->queued_bytes(10), 6u);
    EXPECT_TRUE(rig.endpoint.frames.empty());  // nothing leaves before a pass
  });
}

TEST(send_buffer, frame_has_one_section_per_queue_in_order) {
  with_rig([](rig_t& rig) {
    rig.blob(3, hex("dd ee"));
    rig.blob(1, hex("11"));
    rig.blob(0, hex("aa bb cc"));
    rig.blob(3, hex("ff"));
    const auto frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    // Queue 0 first, then 1, then 3, each under its own number.
    EXPECT_EQ(frames[0], hex("00 04 03aabbcc  01 02 0111  03 05 02ddee 01ff"));
    // Nothing left: no further notification asked for by the pass.
    const int asked = rig.endpoint.notification_requests;
    EXPECT_TRUE(rig.pass().empty());
    EXPECT_EQ(rig.endpoint.notification_requests, asked);
  });
}

TEST(send_buffer, packet_entries_use_the_registry_write_form) {
  with_rig([](rig_t& rig) {
    packet_15_t packet(7, 9);
    packet.request_id = 0x01020304;
    ASSERT_TRUE(rig.buffer->push_packet(packet, 1, 0));
    const auto frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], hex("01 0f 0e 15 00 01020304 00000007 00000009"));
  });
}

TEST(send_buffer, long_entry_is_cut_and_queue_0_goes_ahead_of_its_rest) {
  with_rig([](rig_t& rig) {
    rig.blob(5, filled(10000, 0x55));
    auto frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], concat({hex("05 8220 904e"), filled(4096, 0x55)}));

    rig.blob(0, filled(100, 0x11));
    frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    // Queue 0 first, then the continuation without header, with 3996 bytes.
    EXPECT_EQ(frames[0],
              concat({hex("00 65 64"), filled(100, 0x11), hex("05 9c1f"), filled(3996, 0x55)}));
    frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], concat({hex("05 f40e"), filled(1908, 0x55)}));
    EXPECT_EQ(rig.buffer->queued_bytes(5), 0u);

    // Alone it leaves in sections of 4096, 4096 and 1808 bytes.
    rig.blob(5, filled(10000, 0x56));
    EXPECT_EQ(rig.pass()[0].size(), 1u + 2 + 2 + 4096);
    EXPECT_EQ(rig.pass()[0], concat({hex("05 8020"), filled(4096, 0x56)}));
    EXPECT_EQ(rig.pass()[0], concat({hex("05 900e"), filled(1808, 0x56)}));
  });
}

TEST(send_buffer, newest_entry_of_a_tag_supersedes_queued_ones) {
  with_rig([](rig_t& rig) {
    rig.blob(2, hex("01"), 7);
    rig.blob(2, hex("02"), 7);
    rig.blob(2, hex("03"), 7);
    rig.blob(2, hex("a1"), 0);
    rig.blob(2, hex("a2"), 0);
    EXPECT_EQ(rig.pass(), (std::vector<bytes_t>{hex("02 06 0103 01a1 01a2")}));

    // A cut entry is completed even when a newer one of its tag arrives.
    rig.blob(4, filled(5000, 0x44), 9);
    ASSERT_EQ(rig.pass().size(), 1u);
    rig.blob(4, hex("99"), 9);
    const auto frames = rig.pass();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], concat({hex("04 8a07"), filled(904, 0x44), hex("0199")}));
  });
}

TEST(send_buffer, many_entries_of_one_tag_leave_only_the_last) {
  with_rig([](rig_t& rig) {
    for (int i = 0; i < 300; ++i) {
      const uint8_t byte = static_cast<uint8_t>(i);
      ASSERT_TRUE(rig.buffer->push_blob(&byte, 1, 6, 3));
    }
    EXPECT_EQ(rig.pass(), (std::vector<bytes_t>{hex("06 02 01 2b")}));  // 299 & 0xff
  });
}

TEST(send_buffer, open_queue_thresholds) {
  with_rig([](rig_t& rig) {
    rig.blob(0, filled(20000 - 5, 1));
    EXPECT_TRUE(open_counts(rig.pump()).empty());
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
    rig.buffer->drain();

    rig.buffer->apply_block_limit();
    EXPECT_EQ(rig.buffer->lower_threshold(), 5461u);
    EXPECT_EQ(rig.buffer->upper_threshold(), 10922u);
    rig.blob(0, filled(6000 - 5, 1));  // 6000 queued with the internal header
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
    rig.blob(0, filled(5000 - 5, 1));  // 11000
    EXPECT_EQ(rig.buffer->open_queue_count(), 0u);
    EXPECT_EQ(open_counts(rig.pump()), (std::vector<uint32_t>{0}));
    rig.pass();  // 11000 - 5 - 4096: between the thresholds, stays shut
    EXPECT_EQ(rig.buffer->queued_bytes(0), 6899u);
    EXPECT_EQ(rig.buffer->open_queue_count(), 0u);
    // 2798: open again.
    EXPECT_EQ(open_counts(rig.deliver(new packet_endpoint_t::send_ntf_msg_t(&rig.endpoint))),
              (std::vector<uint32_t>{11}));
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
    rig.buffer->drain();

    // Higher queues close first; the endpoint's backlog counts too.
    rig.endpoint.accept = 0;
    rig.blob(1, filled(3000 - 5, 1));
    rig.buffer->drain();  // one frame of 3000 bytes pending in the endpoint
    EXPECT_EQ(rig.endpoint.pending_bytes(), 3000u);
    rig.blob(2, filled(7000 - 5, 1));
    // Backlogs: queues 0 and 1 at 3000, 2 to 10 at 10000.
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
    rig.blob(2, filled(1000 - 5, 1));
    EXPECT_EQ(rig.buffer->open_queue_count(), 2u);
  });
}

TEST(send_buffer, block_level_rises_after_21_full_passes) {
  with_rig([](rig_t& rig) {
    // Ten full passes, then a short one: the count starts again.
    rig.blob(3, filled(10 * 4096 + 100, 1));
    for (int i = 0; i < 11; ++i) rig.pass();
    EXPECT_EQ(rig.buffer->level(), 0u);
    for (int i = 0; i < 4; ++i) rig.blob(3, filled(30000, 2));
    for (int i = 0; i < 20; ++i) {
      rig.pass();
      rig.advance(5);
    }
    EXPECT_EQ(rig.buffer->level(), 0u);
    rig.pass();
    EXPECT_EQ(rig.buffer->level(), 1u);
    EXPECT_EQ(rig.buffer->block_limit(), 16384u);
    EXPECT_EQ(rig.buffer->frame_budget(), 5461u);
    EXPECT_EQ(rig.endpoint.send_limits.back(), 16384u);
    // 20 passes of 4096 bytes in 100 ms.
    EXPECT_DOUBLE_EQ(rig.buffer->measured_throughput(), 20 * 4096 / 100.0);

    // At level 1 the same pace per pass is a gain of a third: level 2.
    for (int i = 0; i < 6; ++i) rig.blob(3, filled(30000, 3));
    for (int i = 0; i < 21; ++i) {
      rig.pass();
      rig.advance(5);
    }
    EXPECT_EQ(rig.buffer->level(), 2u);

    // At level 2 a slower link keeps the level; the count goes on.
    for (int i = 0; i < 7; ++i) rig.blob(3, filled(30000, 4));
    for (int i = 0; i < 22; ++i) {
      rig.pass();
      rig.advance(50);
    }
    EXPECT_EQ(rig.buffer->level(), 2u);
  });
}

TEST(send_buffer, fixed_level) {
  with_rig([](rig_t& rig) {
    EXPECT_EQ(rig.buffer->set_fixed_level(5), 0u);
    EXPECT_EQ(rig.buffer->block_limit(), 49152u);
    EXPECT_EQ(rig.buffer->frame_budget(), 16384u);
    EXPECT_EQ(rig.endpoint.send_limits.back(), 49152u);
    EXPECT_EQ(rig.buffer->set_fixed_level(40), 5u);
    EXPECT_EQ(rig.buffer->level(), 31u);
    EXPECT_EQ(rig.buffer->frame_budget(), 0xD000u);
    EXPECT_EQ(rig.buffer->block_limit(), 262144u);
    EXPECT_EQ(rig.buffer->set_fixed_level(5), 31u);
    // Fixed: full passes never raise it.
    rig.blob(3, filled(30 * 16384, 1));
    for (int i = 0; i < 25; ++i) rig.pass();
    EXPECT_EQ(rig.buffer->level(), 5u);
    EXPECT_GT(rig.buffer->measured_throughput(), 0.0);
    EXPECT_EQ(rig.buffer->set_fixed_level(-1), 5u);
    EXPECT_EQ(rig.buffer->measured_throughput(), 0.0);
    EXPECT_EQ(rig.buffer->level(), 5u);
    // Free again, with the figures cleared: full passes raise the level
    // once more (the lower level's figure is unknown, not a bar).
    rig.endpoint.frames.clear();
    rig.blob(3, filled(30 * 16384, 2));
    for (int i = 0; i < 21; ++i) {
      rig.pass();
      rig.advance(5);
    }
    EXPECT_EQ(rig.buffer->level(), 6u);
  });
}

TEST(send_buffer, rate_limit_window_pause_and_resume) {
  with_rig([](rig_t& rig) {
    rig.buffer->set_rate_limit(100.0);
    EXPECT_TRUE(rig.buffer->rate_limited());
    for (int i = 0; i < 3; ++i) rig.blob(3, filled(60000, 1));

    rig.advance(500);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(rig.pass().size(), 1u) << i;  // the first second
    rig.advance(501);                                                    // t = 1001
    EXPECT_TRUE(rig.pass().empty());  // the window holds 30 * 4096 > 98304
    EXPECT_TRUE(open_counts(rig.pump()).empty());

    rig.advance(499);  // t = 1500: the first tick (500 ms + 1000 for a fresh timer)
    EXPECT_TRUE(rig.buffer->paused());
    EXPECT_EQ(rig.buffer->open_queue_count(), 0u);
    EXPECT_EQ(open_counts(rig.pump()), (std::vector<uint32_t>{0}));

    rig.advance(500);  // t = 2000: the records of t = 500 have left the window
    EXPECT_FALSE(rig.buffer->paused());
    EXPECT_EQ(rig.buffer->rate(), 0.0);
    EXPECT_EQ(open_counts(rig.pump()), (std::vector<uint32_t>{11}));
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);

    // A new limit empties the window.
    rig.pass();
    rig.buffer->set_rate_limit(50.0);
    EXPECT_EQ(rig.buffer->rate(), 0.0);
    rig.advance(500);
    EXPECT_EQ(rig.pass().size(), 1u);
    rig.buffer->set_rate_limit(5.0);
    EXPECT_FALSE(rig.buffer->rate_limited());
  });
}

// A pass the window holds back while the rate stays below the limit (no
// pause, so no resume either) must not leave the queued bytes waiting for
// ever: the rate tick asks for a send notification again.
TEST(send_buffer, a_pass_held_back_by_the_window_is_retried_by_the_rate_tick) {
  with_rig([](rig_t& rig) {
    rig.buffer->set_fixed_level(0);  // 4096 bytes a pass throughout
    rig.buffer->set_rate_limit(98.0);
    for (int i = 0; i < 3; ++i) rig.blob(3, filled(60000, 1));
    rig.advance(500);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(rig.pass().size(), 1u) << i;
    rig.advance(501);  // t = 1001: 96 KiB in the window, one more frame would pass 98
    EXPECT_TRUE(rig.pass().empty());
    const int asked = rig.endpoint.notification_requests;
    rig.advance(499);  // t = 1500: the first tick
    EXPECT_FALSE(rig.buffer->paused()) << rig.buffer->rate();
    EXPECT_GT(rig.endpoint.notification_requests, asked);
    rig.advance(500);  // the window has emptied: the retried pass sends
    EXPECT_EQ(rig.pass().size(), 1u);
  });
}

TEST(send_buffer, resume_reports_the_open_count) {
  with_rig([](rig_t& rig) {
    rig.buffer->set_rate_limit(10.0);
    rig.blob(3, filled(30000, 1));
    rig.advance(1000);
    for (int i = 0; i < 4; ++i) rig.pass();
    rig.advance(500);  // rate 16 KiB/s over the window: pause
    EXPECT_TRUE(rig.buffer->paused());
    EXPECT_EQ(open_counts(rig.pump()), (std::vector<uint32_t>{0}));
    rig.advance(500);  // the records are 1000 ms old: still in the window
    EXPECT_TRUE(rig.buffer->paused());
    EXPECT_TRUE(open_counts(rig.pump()).empty());
    rig.advance(500);
    EXPECT_FALSE(rig.buffer->paused());
    EXPECT_EQ(open_counts(rig.pump()), (std::vector<uint32_t>{11}));
    EXPECT_EQ(rig.buffer->open_queue_count(), 11u);
  });
}

// A recorded input: what one send buffer wrote for a mix of packets, raw
// entries, a cut entry and superseded tags across queues 0, 1 and 3.
struct recorded_t {
  bytes_t bytes;
  std::vector<std::vector<bytes_t>> per_queue = std::vector<std::vector<bytes_t>>(11);
};

recorded_t record_input(rig_t& rig) {
  recorded_t out;
  packet_15_t packet(1, 2);
  packet.request_id = 5;
  rig.buffer->push_packet(packet, 0, 0);
  out.per_queue[0].push_back(hex("15 00 00000005 00000001 00000002"));
  rig.blob(3, filled(5000, 0x33));
  out.per_queue[3].push_back(filled(5000, 0x33));
  rig.blob(1, hex("0101"), 4);
  rig.blob(1, hex("0102"), 4);
  out.per_queue[1].push_back(hex("0102"));
  rig.pass();
  rig.blob(0, hex("00"));  // id 0 has no factory here
  out.per_queue[0].push_back(hex("00"));
  rig.blob(1, hex(""));
  out.per_queue[1].push_back(hex(""));
  rig.buffer->drain();
  for (const auto& frame : rig.endpoint.frames)
    out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
  rig.endpoint.frames.clear();
  return out;
}

std::vector<std::vector<bytes_t>> received_per_queue(const std::vector<fiber::msg_ref_t>& msgs,
                                                     int& packets) {
  std::vector<std::vector<bytes_t>> out(11);
  for (const auto& msg : msgs) {
    if (auto* typed = fiber::msg_cast<packet_msg_t<packet_15_t>>(msg)) {
      ++packets;
      EXPECT_EQ(typed->first_word, 0u);
      base::byte_buffer_t bytes;
      base::prot::data_writer_be_t writer(bytes);
      base::prot::packet_registry_t().write_packet(*typed->packet, writer);
      out[typed->second_word].emplace_back(bytes.peek(0), bytes.peek(0) + bytes.size());
    } else if (auto* blob = fiber::msg_cast<blob_msg_t>(msg)) {
      EXPECT_EQ(blob->tag, 0u);
      out[blob->queue].emplace_back(blob->payload.data(),
                                    blob->payload.data() + blob->payload.size());
    }
  }
  return out;
}

TEST(send_buffer, receive_path_is_the_same_for_every_split) {
  with_rig([](rig_t& rig) {
    rig.buffer->add_packet_type(0x15, base::prot::make_packet_factory<packet_15_t>(),
                                &make_packet_msg<packet_15_t>, false);
    const recorded_t recorded = record_input(rig);
    const bytes_t& input = recorded.bytes;

    auto run = [&](const std::vector<size_t>& cuts) {
      std::vector<fiber::msg_ref_t> got;
      size_t from = 0;
      for (size_t cut : cuts) {
        auto msgs = rig.feed(bytes_t(input.begin() + static_cast<long>(from),
                                     input.begin() + static_cast<long>(cut)));
        got.insert(got.end(), msgs.begin(), msgs.end());
        from = cut;
      }
      int packets = 0;
      EXPECT_EQ(received_per_queue(got, packets), recorded.per_queue);
      EXPECT_EQ(packets, 1);
    };
    run({input.size()});
    // Every single split point near the section and entry headers, and
    // random multi-way splits.
    for (size_t at = 0; at <= input.size(); at += (at < 64 || input.size() - at < 64) ? 1 : 97)
      run({at, input.size()});
    std::mt19937 random(24);
    for (int round = 0; round < 200; ++round) {
      std::vector<size_t> cuts;
      const int pieces = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < pieces; ++i) cuts.push_back(random() % (input.size() + 1));
      cuts.push_back(input.size());
      std::sort(cuts.begin(), cuts.end());
      run(cuts);
    }
    EXPECT_FALSE(rig.buffer->receive_broken());
  });
}

TEST(send_buffer, receive_orders_queues_and_falls_back_to_blobs) {
  with_rig([](rig_t& rig) {
    rig.buffer->add_packet_type(0x15, base::prot::make_packet_factory<packet_15_t>(),
                                &make_packet_msg<packet_15_t>, true);
    // Queue 1's section first, then queue 0's, in one piece of data; the
    // 0x15 entry of queue 2 is too short to decode.
    const auto msgs = rig.feed(hex("01 02 01aa  00 02 01bb  02 03 02 1500"));
    ASSERT_EQ(msgs.size(), 3u);
    const auto* first = fiber::msg_cast<blob_msg_t>(msgs[0]);
    const auto* second = fiber::msg_cast<blob_msg_t>(msgs[1]);
    const auto* third = fiber::msg_cast<blob_msg_t>(msgs[2]);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->queue, 0u);
    EXPECT_EQ(second->queue, 1u);
    EXPECT_EQ(third->queue, 2u);
    EXPECT_EQ(third->tag, 0u);
    EXPECT_EQ(third->source, rig.buffer.get());
    EXPECT_EQ(third->payload.size(), 2u);
    // With raw copy a decoded packet is followed by its bytes.
    const auto both = rig.feed(hex("03 0f 0e 15 00 00000001 00000002 00000003"));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(fiber::msg_cast<packet_msg_t<packet_15_t>>(both[0]));
    ASSERT_TRUE(fiber::msg_cast<blob_msg_t>(both[1]));
    EXPECT_EQ(fiber::msg_cast<blob_msg_t>(both[1])->queue, 3u);
    // A removed type arrives as bytes again.
    rig.buffer->remove_packet_type(0x15);
    const auto removed = rig.feed(hex("03 0f 0e 15 00 00000001 00000002 00000003"));
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_TRUE(fiber::msg_cast<blob_msg_t>(removed[0]));
    EXPECT_EQ(fiber::msg_cast<blob_msg_t>(removed[0])->payload.size(), 14u);
  });
}

TEST(send_buffer, receive_refuses_bad_sections_and_closes_the_link) {
  struct case_t {
    const char* name;
    bytes_t input;
    uint32_t code;
  };
  const bytes_t big_section = hex("00 81808001");  // 2 MiB + 1
  const std::vector<case_t> cases = {
      {"queue 11", hex("0b 01 00"), result_protocol_error},
      {"queue 255", hex("ff"), result_protocol_error},
      {"section beyond the bound", big_section, result_limit_exceeded},
      {"section length beyond 32 bits", hex("00 ffffffff7f"), result_protocol_error},
      {"entry beyond the bound", hex("00 04 80808001"), result_limit_exceeded},
      {"entry length of six bytes", concat({hex("00 06"), hex("ffffffffff01")}),
       result_protocol_error},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    with_rig([&](rig_t& rig) {
      // A good entry ahead of the bad section is still delivered.
      const auto msgs = rig.feed(concat({hex("00 02 01aa"), c.input}));
      std::vector<result_t> closes;
      int blobs = 0;
      for (const auto& msg : msgs) {
        if (fiber::msg_cast<blob_msg_t>(msg)) ++blobs;
        if (auto* close = endpoint_event<packet_endpoint_t::close_msg_t>(&rig.endpoint, msg))
          closes.push_back(close->reason);
      }
      EXPECT_LE(blobs, 1);
      ASSERT_EQ(closes.size(), 1u);
      EXPECT_EQ(closes[0], result_t::from_result_code(c.code));
      EXPECT_EQ(rig.endpoint.closes, 1);
      EXPECT_TRUE(rig.buffer->receive_broken());
      EXPECT_TRUE(rig.feed(hex("00 02 01aa")).empty());  // nothing after the close
    });
  }
}

TEST(send_buffer, drain_and_destruction_write_everything) {
  with_rig([](rig_t& rig) {
    rig.buffer->apply_block_limit();
    rig.blob(7, filled(9000, 7));
    rig.blob(0, filled(10, 0));
    rig.buffer->set_rate_limit(10.0);
    rig.buffer->drain();
    ASSERT_EQ(rig.endpoint.frames.size(), 3u);
    EXPECT_EQ(rig.endpoint.frames[0][0], 0u);
    for (uint32_t q = 0; q < send_buffer_t::queue_count; ++q)
      EXPECT_EQ(rig.buffer->queued_bytes(q), 0u);

    rig.blob(2, filled(100, 2));
    rig.buffer = send_buffer_ref_t();
    ASSERT_EQ(rig.endpoint.frames.size(), 4u);
    EXPECT_EQ(rig.endpoint.frames[3], concat({hex("02 65 64"), filled(100, 2)}));
    EXPECT_EQ(fiber::current()->filter_count(), 0u);
  });
}

}  // namespace
}  // namespace tqnet
