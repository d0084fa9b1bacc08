#include "base/wire/packet_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/wire/packet_test_util.h"

namespace base::prot {
namespace {

using base::test::counter_t;
using base::test::gate_t;
using base::test::live_packets;
using base::test::on_control_thread;
using base::test::plain_packet_t;
using base::test::sample_packet_t;

struct receiver_t {
  void on_sample(const auto_acquire_t<sample_packet_t>& packet) {
    started.bump();
    if (packet->value == 0) first_gate.pass();  // holds the first drain
    {
      std::lock_guard<std::mutex> guard(lock);
      values.push_back(packet->value);
    }
    handled.bump();
  }
  std::vector<uint32_t> seen() {
    std::lock_guard<std::mutex> guard(lock);
    return values;
  }

  gate_t first_gate;
  counter_t started;
  counter_t handled;
  std::mutex lock;
  std::vector<uint32_t> values;
};

class packet_dispatcher_test : public ::testing::Test {
 protected:
  void SetUp() override {
    live_packets = 0;
    events_ = std::make_unique<event_dispatcher_t>(1);
    events_->start();
    packets_ = std::make_unique<packet_dispatcher_t>(events_.get(), &wake_);
    packets_->set_handler(
        member_packet_handler_t<sample_packet_t, receiver_t>(&receiver_, &receiver_t::on_sample));
  }
  void TearDown() override {
    receiver_.first_gate.open();
    on_control_thread(*events_, [&] { packets_->stop(); });
    packets_.reset();
    events_->stop();
    EXPECT_EQ(live_packets, 0);
  }
  void start() {
    on_control_thread(*events_, [&] { packets_->start(); });
  }
  static auto_acquire_t<tqnet::packet_t> sample(uint32_t value) {
    return auto_acquire_t<tqnet::packet_t>(new sample_packet_t(value, ""));
  }

  receiver_t receiver_;
  wake_pipe_t wake_;
  std::unique_ptr<event_dispatcher_t> events_;
  std::unique_ptr<packet_dispatcher_t> packets_;
};

TEST_F(packet_dispatcher_test, packets_from_another_thread_arrive_in_order) {
  start();
  packets_->enqueue(sample(0));
  ASSERT_TRUE(receiver_.first_gate.wait_for_waiters(1));
  // While the first drain is held in the handler, three more arrive.
  std::thread sender([&] {
    for (uint32_t value = 1; value <= 3; ++value) packets_->enqueue(sample(value));
  });
  sender.join();
  receiver_.first_gate.open();
  ASSERT_TRUE(receiver_.handled.wait_for(4));
  EXPECT_EQ(receiver_.seen(), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(packets_->queued(), 0u);
}

// With several workers a signal goes to an idle one, which must not overtake
// the drain that is still busy with an earlier packet.
TEST(packet_dispatcher_workers_test, one_drain_at_a_time_keeps_arrival_order) {
  live_packets = 0;
  receiver_t receiver;
  wake_pipe_t wake;
  event_dispatcher_t events(4);
  events.start();
  {
    packet_dispatcher_t packets(&events, &wake);
    packets.set_handler(
        member_packet_handler_t<sample_packet_t, receiver_t>(&receiver, &receiver_t::on_sample));
    on_control_thread(events, [&] { packets.start(); });
    packets.enqueue(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(0, "")));
    EXPECT_TRUE(receiver.first_gate.wait_for_waiters(1));
    for (uint32_t value = 1; value <= 3; ++value) {
      packets.enqueue(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(value, "")));
    }
    // The other workers are woken now; give them a moment to (wrongly) take
    // a packet while the first is still being handled.
    for (int i = 0; i < 100 && receiver.started.count() == 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(receiver.started.count(), 1);
    receiver.first_gate.open();
    EXPECT_TRUE(receiver.handled.wait_for(4));
    EXPECT_EQ(receiver.seen(), (std::vector<uint32_t>{0, 1, 2, 3}));
    on_control_thread(events, [&] { packets.stop(); });
  }
  events.stop();
  EXPECT_EQ(live_packets, 0);
}

// A handler that queues the next packet makes a stream that never pauses;
// the stop still gets through to the worker, soon even when each packet
// takes long (a slow renderer).
struct stream_case_t {
  std::uint32_t stream_length;
  int handler_ms;
  std::uint32_t running_after;  // packets handled before the stop is asked
  int stop_within_ms;
};

class packet_dispatcher_stream_test : public ::testing::TestWithParam<stream_case_t> {};

TEST_P(packet_dispatcher_stream_test, a_stream_that_never_pauses_lets_a_stop_through) {
  live_packets = 0;
  const std::uint32_t stream_length = GetParam().stream_length;
  const int handler_ms = GetParam().handler_ms;
  wake_pipe_t wake;
  event_dispatcher_t events(1);
  events.start();
  std::atomic<std::uint32_t> handled{0};
  std::uint32_t at_stop = 0;
  int stop_ms = 0;
  {
    packet_dispatcher_t packets(&events, &wake);
    struct feeder_t {
      packet_dispatcher_t* packets;
      std::atomic<std::uint32_t>* handled;
      std::uint32_t stream_length;
      int handler_ms;
      void on_sample(const auto_acquire_t<sample_packet_t>& packet) {
        handled->fetch_add(1);
        if (handler_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(handler_ms));
        if (packet->value < stream_length) {
          packets->enqueue(
              auto_acquire_t<tqnet::packet_t>(new sample_packet_t(packet->value + 1, "")));
        }
      }
    } feeder{&packets, &handled, stream_length, handler_ms};
    packets.set_handler(
        member_packet_handler_t<sample_packet_t, feeder_t>(&feeder, &feeder_t::on_sample));
    on_control_thread(events, [&] { packets.start(); });
    packets.enqueue(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(0, "")));
    for (int i = 0; i < 1000 && handled.load() < GetParam().running_after; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto asked = std::chrono::steady_clock::now();
    on_control_thread(events, [&] { packets.stop(); });
    stop_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - asked)
                                   .count());
    at_stop = handled.load();
  }
  events.stop();
  EXPECT_LT(at_stop, stream_length);
  EXPECT_LT(stop_ms, GetParam().stop_within_ms);
  EXPECT_EQ(live_packets, 0);
}

INSTANTIATE_TEST_SUITE_P(streams, packet_dispatcher_stream_test,
                         ::testing::Values(stream_case_t{200000, 0, 100, 10000},
                                           // 64 packets of 20 ms would hold it 1.3 s.
                                           stream_case_t{2000, 20, 3, 800}));

TEST_F(packet_dispatcher_test, packets_wait_while_stopped) {
  receiver_.first_gate.open();
  packets_->enqueue(sample(7));
  packets_->enqueue(sample(8));
  EXPECT_EQ(packets_->queued(), 2u);
  EXPECT_TRUE(receiver_.seen().empty());
  start();
  ASSERT_TRUE(receiver_.handled.wait_for(2));
  EXPECT_EQ(receiver_.seen(), (std::vector<uint32_t>{7, 8}));
}

TEST_F(packet_dispatcher_test, packet_without_handler_is_dropped_and_freed) {
  receiver_.first_gate.open();
  start();
  packets_->enqueue(auto_acquire_t<tqnet::packet_t>(new plain_packet_t(uint16_t{1})));
  packets_->enqueue(sample(5));
  ASSERT_TRUE(receiver_.handled.wait_for(1));
  EXPECT_EQ(receiver_.seen(), (std::vector<uint32_t>{5}));
}

TEST_F(packet_dispatcher_test, queued_packets_are_released_on_destruction) {
  packets_->enqueue(sample(1));
  packets_->enqueue(sample(2));
  EXPECT_EQ(live_packets, 2);
  packets_.reset();
  EXPECT_EQ(live_packets, 0);
  packets_ = std::make_unique<packet_dispatcher_t>(events_.get(), &wake_);
}

}  // namespace
}  // namespace base::prot
