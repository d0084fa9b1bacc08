/*
 * Runs the packet dispatcher on real event dispatcher workers and checks arrival order, stops
 * during an unbroken stream, the high marks, and what happens to packets queued while it is
 * stopped. Tests start and stop the component through on_control_thread and enqueue from other
 * threads, while a receiver records the values it is handed. Values count upwards, so the recorded
 * list shows loss and reordering alike. live_packets is set to 0 at the start and must be 0 again
 * once the dispatcher is gone, which shows that each packet was released.
 */
#include "base/wire/packet_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Records the values it handles. The packet with value 0 waits at the gate, which lets a test hold
// a drain inside a handler while it queues more.
struct receiver_t {
  void on_sample(const auto_acquire_t<sample_packet_t>& packet) {
    // Counted before the gate, so that a test can see a handler was entered even while it is held.
    started.bump();
    if (packet->value == 0) first_gate.pass();  // holds the first drain
    {
      std::lock_guard<std::mutex> guard(lock);
      values.push_back(packet->value);
    }
    // Bumped after the value is stored, so once wait_for(n) succeeds, seen() holds at least n
    // values.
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
    // Built but not started: the handler must be set before the start, and some tests queue
    // packets first.
    packets_ = std::make_unique<packet_dispatcher_t>(events_.get(), &wake_);
    packets_->set_handler(
        member_packet_handler_t<sample_packet_t, receiver_t>(&receiver_, &receiver_t::on_sample));
  }
  void TearDown() override {
    // Opened first, since a drain held at the gate would keep the only worker busy and the stop
    // below could not get through.
    receiver_.first_gate.open();
    on_control_thread(*events_, [&] { packets_->stop(); });
    // Destroyed only after the stop, as its destructor requires, and while the event dispatcher
    // still exists.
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
  // Declared before packets_, so that it is destroyed after the dispatcher that points at it.
  wake_pipe_t wake_;
  std::unique_ptr<event_dispatcher_t> events_;
  std::unique_ptr<packet_dispatcher_t> packets_;
};

TEST_F(packet_dispatcher_test, packets_from_another_thread_arrive_in_order) {
  start();
  packets_->enqueue(sample(0));
  // From here the drain is known to be inside the handler, with value 0 already taken off the
  // queue.
  ASSERT_TRUE(receiver_.first_gate.wait_for_waiters(1));
  // While the first drain is held in the handler, three more arrive.
  std::thread sender([&] {
    for (uint32_t value = 1; value <= 3; ++value) packets_->enqueue(sample(value));
  });
  // Joined before the gate opens, so all three are queued behind the held packet.
  sender.join();
  receiver_.first_gate.open();
  ASSERT_TRUE(receiver_.handled.wait_for(4));
  EXPECT_EQ(receiver_.seen(), (std::vector<uint32_t>{0, 1, 2, 3}));
  // A packet leaves the queue before its handler runs, so four handled packets mean an empty
  // queue.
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
    // The inner block destroys the dispatcher before the event dispatcher stops and the live
    // packets are counted.
    packet_dispatcher_t packets(&events, &wake);
    packets.set_handler(
        member_packet_handler_t<sample_packet_t, receiver_t>(&receiver, &receiver_t::on_sample));
    on_control_thread(events, [&] { packets.start(); });
    packets.enqueue(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(0, "")));
    // Not an ASSERT: returning here would skip opening the gate and the stop that the destructor
    // needs.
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
  // The value at which the handler stops queueing, so a stream that ran out would have handled one
  // packet more than this.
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
        // The next packet is queued before this handler returns, so the drain does not find the
        // queue empty before the stream ends; only its batch limits send the worker round its
        // loop.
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
  // Fewer than the whole stream shows that the stop cut it short instead of waiting for its end.
  EXPECT_LT(at_stop, stream_length);
  EXPECT_LT(stop_ms, GetParam().stop_within_ms);
  EXPECT_EQ(live_packets, 0);
}

// The first case leaves a drain by the count of 64 packets. In the second, one 20 ms handler
// already uses up the batch time, so the drain ends after about one packet.
INSTANTIATE_TEST_SUITE_P(streams, packet_dispatcher_stream_test,
                         ::testing::Values(stream_case_t{200000, 0, 100, 10000},
                                           // 64 packets of 20 ms would hold it 1.3 s.
                                           stream_case_t{2000, 20, 3, 800}));

// A producer that stops while it is told there is no room and goes on when
// the room handler runs: the queue stays within its marks, nothing is lost,
// and a stop while the queue is full comes through soon.
struct bound_case_t {
  std::uint32_t max_packets;
  std::uint64_t max_bytes;
  // What each packet is said to weigh against max_bytes; it need not be its real size.
  std::uint32_t packet_bytes;
  int handler_us;
  std::uint32_t stream_length;
};

class packet_dispatcher_bound_test : public ::testing::TestWithParam<bound_case_t> {
 protected:
  struct slow_receiver_t {
    packet_dispatcher_t* packets = nullptr;
    int handler_us = 0;
    std::mutex lock;
    std::vector<std::uint32_t> values;
    // Both peaks are written by the producer, under `lock`, right after it enqueues.
    std::uint32_t most_packets = 0;
    std::uint64_t most_bytes = 0;
    void on_sample(const auto_acquire_t<sample_packet_t>& packet) {
      // Sleeps outside the lock, which the producer takes after every packet; otherwise the
      // handler would slow it down and the queue might not fill.
      if (handler_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(handler_us));
      std::lock_guard<std::mutex> guard(lock);
      values.push_back(packet->value);
    }
  };

  void SetUp() override {
    live_packets = 0;
    events_ = std::make_unique<event_dispatcher_t>(2);
    events_->start();
    packets_ = std::make_unique<packet_dispatcher_t>(events_.get(), &wake_);
    packets_->set_bounds(GetParam().max_packets, GetParam().max_bytes);
    receiver_.handler_us = GetParam().handler_us;
    packets_->set_handler(member_packet_handler_t<sample_packet_t, slow_receiver_t>(
        &receiver_, &slow_receiver_t::on_sample));
    // Runs on a worker. The count lets a waiter tell a new call from an earlier one.
    packets_->set_room_handler([this] {
      {
        std::lock_guard<std::mutex> guard(room_lock_);
        ++rooms_;
      }
      room_changed_.notify_all();
    });
    on_control_thread(*events_, [&] { packets_->start(); });
  }
  void TearDown() override {
    on_control_thread(*events_, [&] { packets_->stop(); });
    packets_.reset();
    events_->stop();
    EXPECT_EQ(live_packets, 0);
  }

  // Enqueues values [from, to) as fast as the queue lets it; gives how many
  // went in before `deadline`, waiting at most `room_wait` for each room.
  std::uint32_t produce(std::uint32_t from, std::uint32_t to, std::chrono::milliseconds room_wait) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::uint32_t value = from;
    while (value < to && std::chrono::steady_clock::now() < deadline) {
      // Read before has_room() is asked. If the room handler runs between the refusal and the
      // wait, rooms_ has gone from, say, 3 to 4 and the wait ends at once. Read after the refusal,
      // that call would be missed, and no other follows until has_room() refuses again.
      int seen = 0;
      {
        std::lock_guard<std::mutex> guard(room_lock_);
        seen = rooms_;
      }
      if (!packets_->has_room()) {
        ++held_;
        std::unique_lock<std::mutex> lock(room_lock_);
        // With a room_wait of 0 this gives up at the first refusal unless room has already come,
        // which leaves the queue filled.
        if (!room_changed_.wait_for(lock, room_wait, [&] { return rooms_ > seen; })) break;
        continue;
      }
      // This is the only producer, so between the check and here the queue can only shrink, and a
      // single check per packet keeps it within the packet mark.
      packets_->enqueue(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(value, "")),
                        GetParam().packet_bytes);
      ++value;
      // The dispatcher's lock is taken inside this one. That cannot deadlock, as handlers run
      // outside the dispatcher's lock.
      std::lock_guard<std::mutex> guard(receiver_.lock);
      receiver_.most_packets = std::max(receiver_.most_packets, packets_->queued());
      receiver_.most_bytes = std::max(receiver_.most_bytes, packets_->queued_bytes());
    }
    return value - from;
  }
  bool wait_handled(std::size_t count) {
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard<std::mutex> guard(receiver_.lock);
        if (receiver_.values.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  wake_pipe_t wake_;
  std::unique_ptr<event_dispatcher_t> events_;
  std::unique_ptr<packet_dispatcher_t> packets_;
  slow_receiver_t receiver_;
  std::mutex room_lock_;
  std::condition_variable room_changed_;
  int rooms_ = 0;
  // Refusals met by the producer; touched only on the test's thread, so it needs no lock.
  int held_ = 0;
};

TEST_P(packet_dispatcher_bound_test, a_fast_producer_stays_within_the_marks_and_loses_nothing) {
  const std::uint32_t total = GetParam().stream_length;
  ASSERT_EQ(produce(0, total, std::chrono::seconds(10)), total);
  ASSERT_TRUE(wait_handled(total));
  // Without a refusal the marks were never reached, and the limits checked below would prove
  // nothing.
  EXPECT_GT(held_, 0);
  std::lock_guard<std::mutex> guard(receiver_.lock);
  EXPECT_LE(receiver_.most_packets, GetParam().max_packets);
  // The byte mark is checked before a packet is added, so it may be passed by less than one
  // packet: at 399 of 400 bytes a packet of 40 still goes in, giving 439.
  EXPECT_LT(receiver_.most_bytes, GetParam().max_bytes + GetParam().packet_bytes);
  ASSERT_EQ(receiver_.values.size(), total);
  for (std::uint32_t i = 0; i < total; ++i) ASSERT_EQ(receiver_.values[i], i);
}

TEST_P(packet_dispatcher_bound_test, a_stop_while_full_comes_soon_and_a_restart_delivers_the_rest) {
  // Fills the queue; the producer gives up at the first wait.
  const std::uint32_t queued = produce(0, 100000, std::chrono::milliseconds(0));
  EXPECT_GT(held_, 0);
  const auto asked = std::chrono::steady_clock::now();
  on_control_thread(*events_, [&] { packets_->stop(); });
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
  // No packet is enqueued after this, so the start itself has to wake a worker for what is left in
  // the queue.
  on_control_thread(*events_, [&] { packets_->start(); });
  ASSERT_TRUE(wait_handled(queued));
  std::lock_guard<std::mutex> guard(receiver_.lock);
  ASSERT_EQ(receiver_.values.size(), queued);
  for (std::uint32_t i = 0; i < queued; ++i) ASSERT_EQ(receiver_.values[i], i);
}

// Room is reported at half of both marks. The first case refuses at 32 packets and resumes at 16;
// the second refuses at 400 bytes, which is 10 packets, and resumes at 200; the third refuses at 8
// and resumes at 4.
INSTANTIATE_TEST_SUITE_P(
    bounds, packet_dispatcher_bound_test,
    ::testing::Values(bound_case_t{32, 1u << 20, 10, 50, 2000},    // the packet mark holds
                      bound_case_t{100000, 400, 40, 50, 2000},     // the byte mark holds
                      bound_case_t{8, 1u << 20, 10, 20000, 40}));  // 20 ms a packet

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
  // Queued behind the packet without a handler, so once 5 is handled the other one has been passed
  // over; TearDown then checks that it was freed.
  packets_->enqueue(sample(5));
  ASSERT_TRUE(receiver_.handled.wait_for(1));
  EXPECT_EQ(receiver_.seen(), (std::vector<uint32_t>{5}));
}

TEST_F(packet_dispatcher_test, queued_packets_are_released_on_destruction) {
  packets_->enqueue(sample(1));
  packets_->enqueue(sample(2));
  EXPECT_EQ(live_packets, 2);
  // Never started, so the queue still holds both packets and the destructor has to release them.
  packets_.reset();
  EXPECT_EQ(live_packets, 0);
  // TearDown calls stop() through packets_, so there must be a dispatcher again.
  packets_ = std::make_unique<packet_dispatcher_t>(events_.get(), &wake_);
}

}  // namespace
}  // namespace base::prot
