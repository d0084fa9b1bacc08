#include "ui/widgets/main_queue_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

TEST(main_queue_pump, qt_loop_runs_posts_of_two_threads_in_each_threads_order) {
  platform::main_queue_t queue;
  ui::main_queue_pump_t pump(queue);
  std::vector<int> order;
  std::atomic<int> off_thread{0};
  auto poster = [&](int base) {
    for (int i = 0; i < 200; ++i) {
      queue.post([&, value = base + i] {
        if (!queue.is_queue_thread()) ++off_thread;
        order.push_back(value);
      });
    }
  };
  std::thread a(poster, 0);
  std::thread b(poster, 1000);
  a.join();
  b.join();
  ASSERT_TRUE(run_events_until([&] { return order.size() == 400; }));
  EXPECT_EQ(off_thread.load(), 0);
  int last_a = -1;
  int last_b = 999;
  for (int value : order) {
    int& last = value < 1000 ? last_a : last_b;
    EXPECT_EQ(value, last + 1);
    last = value;
  }
}

TEST(main_queue_pump, work_that_reposts_itself_lets_qt_events_through) {
  platform::main_queue_t queue;
  ui::main_queue_pump_t pump(queue);
  int rounds = 0;
  std::function<void()> again = [&] {
    ++rounds;
    queue.post(again);
  };
  queue.post(again);
  bool qt_event_ran = false;
  QObject receiver;
  QMetaObject::invokeMethod(
      &receiver, [&] { qt_event_ran = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(run_events_until([&] { return qt_event_ran && rounds > 3; }));
  // Leaves the reposting work behind: the queue dies with this scope.
}

TEST(main_queue_pump, queue_timers_fire_on_the_qt_loop) {
  platform::main_queue_t queue;
  ui::main_queue_pump_t pump(queue);
  int fires = 0;
  const std::uint64_t id = queue.add_timer(2'000, [&] { ++fires; });
  EXPECT_TRUE(run_events_until([&] { return fires >= 3; }));
  queue.cancel_timer(id);
}

TEST(main_queue_pump, a_gone_pump_leaves_posts_to_the_queue) {
  platform::main_queue_t queue;
  int ran = 0;
  {
    ui::main_queue_pump_t pump(queue);
    queue.post([&] { ++ran; });
  }
  // Nothing runs the queue once the pump is gone.
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  queue.post([&] { ++ran; });
  EXPECT_EQ(queue.run_pending(), 2u);
  EXPECT_EQ(ran, 2);
}

}  // namespace
