/*
 * Runs the fiber dispatcher on real schedulers and checks what wait returns for each kind of
 * message, how time-outs are armed, and how calls between threads and fibers pass through it.
 * Fibers do their part inside s.run(), which blocks the test's thread, so helper threads or a
 * second fiber move the clock, post messages or call in from outside. Results are gathered in
 * locals and mostly compared after s.run() has returned and the helper threads are joined. A hang
 * guard is set up on every scheduler.
 */
#include "rpc/events/fiber_dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/time_source.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/events/fiber_event.h"
#include "rpc/events/pipe_event.h"

namespace quiver {
namespace {

class note_msg_t : public fiber::message_t<note_msg_t> {
 public:
  static constexpr const char msg_name[] = "note_msg_t";
};

class counting_handler_t final : public object_t<i_event_handler_t> {
 public:
  void on_event(i_waitable_t*) override { ++calls; }
  int calls = 0;
};

// Walks one host through all four outcomes of wait, in order: a foreign message, a pipe event, a
// fiber event, a quit and a time-out.
TEST(fiber_dispatcher, foreign_messages_quit_and_events) {
  // The retry timer behind a timed wait adds its policy's second, so the
  // clock is moved by hand rather than waited out.
  fiber::manual_time_source_t clock;
  fiber::scheduler_t s(&clock);
  fiber::test::hang_guard_t guard(s, std::chrono::seconds(20));
  std::vector<std::uint32_t> outcomes;
  bool took = false;
  int handled = 0;
  std::atomic<bool> timing{false};
  std::atomic<bool> done{false};
  std::thread driver([&] {
    // Bounded, so the thread can be joined even if the fiber stops early at its assertion and
    // never sets timing.
    for (int i = 0; i < 4000 && !timing; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each round puts the clock one second further and wakes the scheduler to look at it, so the
    // timer of wait(5) comes due without the test knowing when it was armed.
    for (int i = 1; i <= 200 && !done; ++i) {
      clock.set_us(i * 1000000ll);
      s.wake_event().signal();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  fiber::spawn(&s, [&] {
    runtime_scope_t scope;
    const dispatcher_ref_t host = scope.runtime()->get_host();
    auto runtime_host = query<i_runtime_host_t>(host.get());
    ASSERT_TRUE(runtime_host);
    // Posted before the wait, so the wait finds it at once; the dispatcher does not know the type
    // and hands it back through take_message.
    fiber::post(fiber::current(), fiber::msg_ref_t(new note_msg_t()));
    outcomes.push_back(host->wait(0));
    took = fiber::msg_cast<note_msg_t>(runtime_host->take_message()) != nullptr;
    event_ref_t event(new pipe_event_t());
    base::auto_acquire_t<counting_handler_t> handler(new counting_handler_t());
    host->add_event(event.get());
    host->subscribe(event.get(), handler.get());
    // Goes the long way: the pipe becomes readable, the scheduler calls the adapter, and the
    // adapter posts the signal_msg_t that this wait receives.
    event->signal();
    outcomes.push_back(host->wait(0));
    // A fiber event posts its own signal.
    event_ref_t fiber_event(new fiber_event_t(fiber::current()));
    // No add_event here: a fiber event's fd is 0, so there is nothing for the scheduler to watch,
    // and subscribing is enough. With the pipe event this makes two calls of the handler.
    host->subscribe(fiber_event.get(), handler.get());
    fiber_event->signal();
    outcomes.push_back(host->wait(0));
    handled = handler->calls;
    host->quit();
    outcomes.push_back(host->wait(0));
    timing = true;
    // After quit only run looks at the running flag; a direct wait still works and ends by its
    // time-out.
    outcomes.push_back(host->wait(5));
    done = true;
    host->remove_event(event.get());
  });
  s.run();
  // Releases the driver from its clock loop in case the fiber ended without reaching its last
  // lines.
  done = true;
  driver.join();
  EXPECT_EQ(outcomes, (std::vector<std::uint32_t>{wait_message, wait_event, wait_event, wait_quit,
                                                  wait_timeout}));
  EXPECT_TRUE(took);
  EXPECT_EQ(handled, 2);
}

// Asks for 700000 ms and moves the clock to 625000 ms only: the wait has to end there, as the
// delay is capped at that value.
TEST(fiber_dispatcher, a_long_time_out_is_capped) {
  fiber::manual_time_source_t clock;
  fiber::scheduler_t s(&clock);
  fiber::test::hang_guard_t guard(s, std::chrono::seconds(20));
  std::uint32_t outcome = 99;
  std::atomic<bool> waiting{false};
  std::atomic<bool> done{false};
  fiber::spawn(&s, [&] {
    runtime_scope_t scope;
    waiting = true;
    outcome = scope.runtime()->get_host()->wait(700000);
    done = true;
  });
  std::atomic<bool> moved{false};
  std::thread driver([&] {
    for (int i = 0; i < 2000 && !waiting; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Moved from a scheduler call: it runs only once the fiber has parked in
    // its wait, so the time-out is armed against the old time.
    s.post_call(base::ret_method_t<void>([&] {
      clock.set_us(625000ll * 1000);
      moved = true;
    }));
    for (int i = 0; i < 2000 && !moved; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Wakes the scheduler for up to about a second of real time, until the fiber reports that its
    // wait has ended.
    for (int i = 0; i < 200 && !done; ++i) {
      s.wake_event().signal();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Noted before the clock moves past the full 700000 ms. That second move ends an uncapped wait
    // too, so a failure shows up as a failed check and not as a hang.
    const bool capped = done;
    clock.set_us(700001ll * 1000);
    s.wake_event().signal();
    EXPECT_TRUE(capped);
  });
  s.run();
  driver.join();
  EXPECT_EQ(outcome, wait_timeout);
}

// A wait without a limit leaves the fiber's filters alone (a timer there
// would cost every message a look and every wait a list entry); a timed
// wait adds its timer for as long as it waits.
TEST(fiber_dispatcher, only_a_timed_wait_adds_a_filter) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s, std::chrono::seconds(20));
  std::vector<std::uint32_t> seen;
  std::vector<std::uint32_t> outcomes;
  fiber::fiber_ref_t waiter = fiber::spawn(&s, [&] {
    runtime_scope_t scope;
    const dispatcher_ref_t host = scope.runtime()->get_host();
    const std::uint32_t before = fiber::current()->filter_count();
    outcomes.push_back(host->wait(0));
    outcomes.push_back(host->wait(10000));
    // Counted after both waits: the difference is 0 when the timed wait has taken its filter away
    // again.
    seen.push_back(fiber::current()->filter_count() - before);
    // Put in front of what the other fiber recorded, so the order is before, during wait(0),
    // during wait(10000), and the difference after them.
    seen.insert(seen.begin(), before);
  });
  fiber::spawn(&s, [&] {
    for (int round = 0; round < 2; ++round) {
      // The sleep lets the waiter park in its next wait before its filters are counted. The note
      // then ends that wait, the second one long before its 10 seconds are over.
      fiber::sleep(5);
      seen.push_back(waiter->filter_count());
      fiber::post(waiter.get(), fiber::msg_ref_t(new note_msg_t()));
    }
  });
  s.run();
  ASSERT_EQ(seen.size(), 4u);
  // The count before the waits, during each, and after them.
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0] + 1);
  EXPECT_EQ(seen[3], 0u);
  EXPECT_EQ(outcomes, (std::vector<std::uint32_t>{wait_message, wait_message}));
}

// An object published by a fiber is called from a plain thread: the fiber has to be in run for the
// call to be served, and the thread ends that run with quit.
TEST(fiber_dispatcher, a_thread_calls_an_object_of_a_fiber) {
  using namespace quiver::test;
  register_interface<calc_kit>();
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s, std::chrono::seconds(20));
  std::atomic<bool> published{false};
  dispatcher_ref_t fiber_host;
  std::mutex lock;
  fiber::spawn(&s, [&] {
    runtime_scope_t scope;
    inproc_storage()->set_object(guid_t{0x77, 1}, i_calc_t::interface_id,
                                 static_cast<i_calc_t*>(new calc_t()));
    {
      std::lock_guard g(lock);
      fiber_host = scope.runtime()->get_host();
    }
    // Set last, once the object is stored and the host is filled in, since the client starts on
    // both as soon as it sees the flag.
    published = true;
    scope.runtime()->run();
  });
  std::uint32_t sum = 0;
  std::thread client([&] {
    while (!published) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      runtime_scope_t scope;
      const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(guid_t{0x77, 1}).get());
      if (calc) sum = calc->add(20, 22);
    }
    std::lock_guard g(lock);
    // Called from the client's thread after its own runtime scope has ended; without it the fiber
    // would stay in run and s.run() would not return.
    fiber_host->quit();
  });
  s.run();
  client.join();
  EXPECT_EQ(sum, 42u);
}

}  // namespace
}  // namespace quiver

namespace quiver {
namespace {

// The reverse direction: the object lives on a worker thread and the fiber calls it. While the
// fiber waits for the reply it receives messages that are not part of the call, and these must
// still be there afterwards.
TEST(fiber_dispatcher, a_send_keeps_the_fibers_other_messages_in_order) {
  using namespace quiver::test;
  register_interface<calc_kit>();
  worker_t server([] {
    inproc_storage()->set_object(guid_t{0x78, 1}, i_calc_t::interface_id,
                                 static_cast<i_calc_t*>(new calc_t()));
  });
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s, std::chrono::seconds(20));
  std::vector<int> order;
  std::uint32_t sum = 0;
  fiber::spawn(&s, [&] {
    runtime_scope_t scope;
    const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(guid_t{0x78, 1}).get());
    ASSERT_TRUE(calc);
    // Two messages wait in the queue before the call; the call's wait takes
    // them out and puts them back afterwards, in their order.
    fiber::post(fiber::current(), fiber::msg_ref_t(new note_msg_t()));
    // A second type, so that the order can be told: a note is recorded as 1, a timer message as 2
    // and anything else as 0.
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::timer_msg_t(7)));
    sum = calc->add(2, 3);
    // Wake-ups of the apartment's own event may come first; they are the dispatcher's.
    for (int i = 0; i < 10 && order.size() < 2; ++i) {
      const fiber::msg_ref_t m = fiber::receive(false);
      if (fiber::msg_cast<signal_msg_t>(m)) continue;
      order.push_back(fiber::msg_cast<note_msg_t>(m)           ? 1
                      : fiber::msg_cast<fiber::timer_msg_t>(m) ? 2
                                                               : 0);
    }
  });
  s.run();
  EXPECT_EQ(sum, 5u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Taken out on the worker's thread, where the object was also stored.
  server.run([] { inproc_storage()->unset_object(guid_t{0x78, 1}); });
}

}  // namespace
}  // namespace quiver
