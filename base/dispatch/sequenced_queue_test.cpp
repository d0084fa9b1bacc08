#include "base/dispatch/sequenced_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"

namespace base {
namespace {

class item_t : public sequenced_item_t {
 public:
  item_t(std::uint8_t generation, std::uint8_t size, std::string name, std::uint64_t bytes)
      : generation_(generation), size_(size), name_(std::move(name)), bytes_(bytes) {}
  std::uint8_t generation() const override { return generation_; }
  std::uint8_t generation_size() const override { return size_; }
  std::uint64_t held_bytes() const override { return bytes_; }
  const std::string& name() const { return name_; }

 private:
  std::uint8_t generation_;
  std::uint8_t size_;
  std::string name_;
  std::uint64_t bytes_;
};

sequenced_item_ref_t make_item(std::uint8_t generation, std::uint8_t size, const std::string& name,
                               std::uint64_t bytes = 0) {
  return sequenced_item_ref_t(new item_t(generation, size, name, bytes));
}

// Notes what the queue tells it: "a" for a delivery of item a, "done:3" for
// the end of generation 3, "reset?" for a question about a reset.
class recording_sink_t : public sequenced_sink_t {
 public:
  void deliver(sequenced_queue_t*, const sequenced_item_ref_t& item) override {
    note(static_cast<const item_t*>(item.get())->name());
    if (on_deliver) on_deliver(static_cast<const item_t*>(item.get())->name());
  }
  void generation_done(sequenced_queue_t*, std::uint8_t generation) override {
    note("done:" + std::to_string(generation));
    dones.bump();
  }
  bool accept_reset(sequenced_queue_t* queue) override {
    note("reset?");
    // The lock is the queue's and may be taken again.
    backlog_at_reset = queue->backlog();
    return agree_to_reset;
  }
  void backlog_changed() override { ++backlog_changes; }
  void backlog_dropped(sequenced_queue_t*) override { note("dropped"); }

  void note(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(lock);
      log.push_back(line);
    }
  }
  std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> guard(lock);
    return log;
  }
  bool wait_for_line(const std::string& line) {
    for (int i = 0; i < 10'000; ++i) {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (std::find(log.begin(), log.end(), line) != log.end()) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  std::mutex lock;
  std::vector<std::string> log;
  test::counter_t dones;
  std::function<void(const std::string&)> on_deliver;
  bool agree_to_reset = true;
  std::uint32_t backlog_at_reset = 0;
  std::atomic<int> backlog_changes{0};
};

class sequenced_queue_fixture : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher_.start(); }
  void TearDown() override {
    test::on_control_thread(dispatcher_, [&] { queue_.stop(); });
    dispatcher_.stop();
  }
  void start_queue() {
    test::on_control_thread(dispatcher_, [&] { queue_.start(); });
  }

  event_dispatcher_t dispatcher_{1};
  wake_pipe_t wake_;
  recording_sink_t sink_;
  sequenced_queue_t queue_{&dispatcher_, &wake_, &sink_};
};

// Steps of a scripted run on one thread, every push allowed to deliver
// directly: only one item becomes deliverable at a time, so everything
// happens on the pushing thread, in a fixed order.
struct step_t {
  int generation;  // -1: reset to `size`
  std::uint8_t size;
  const char* name;
};

TEST_F(sequenced_queue_fixture, delivers_generation_by_generation) {
  struct case_t {
    const char* title;
    std::vector<step_t> steps;
    std::vector<std::string> log;
    std::uint32_t backlog;
  };
  const std::vector<case_t> cases = {
      {"a later generation waits for the earlier one",
       {{0, 2, "a"}, {1, 1, "b"}, {0, 2, "c"}},
       {"a", "c", "done:0", "b", "done:1"},
       0},
      {"arrival in reverse order",
       {{2, 1, "c"}, {1, 1, "b"}, {0, 1, "a"}},
       {"a", "done:0", "b", "done:1", "c", "done:2"},
       0},
      {"a far generation waits in the backlog", {{3, 1, "x"}}, {}, 1},
      {"generation 255 is followed by 0",
       {{-1, 255, ""}, {0, 1, "b"}, {255, 1, "a"}, {1, 1, "c"}},
       {"reset?", "a", "done:255", "b", "done:0", "c", "done:1"},
       0},
      {"a generation of size 0 never ends",
       {{0, 0, "a"}, {1, 1, "later"}, {0, 0, "b"}},
       {"a", "b"},
       1},
      {"a reset ends a generation of size 0",
       {{0, 0, "a"}, {1, 1, "later"}, {-1, 1, ""}, {1, 1, "c"}},
       {"a", "reset?", "c", "done:1"},
       0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.title);
    recording_sink_t sink;
    sequenced_queue_t queue(&dispatcher_, &wake_, &sink);
    for (const step_t& step : c.steps) {
      if (step.generation < 0) {
        queue.reset(step.size);
      } else {
        queue.push(make_item(static_cast<std::uint8_t>(step.generation), step.size, step.name),
                   true);
      }
    }
    EXPECT_EQ(sink.take_log(), c.log);
    EXPECT_EQ(queue.backlog(), c.backlog);
  }
}

TEST_F(sequenced_queue_fixture, reset_with_nothing_running_asks_the_sink_at_once) {
  for (bool agree : {true, false}) {
    SCOPED_TRACE(agree);
    recording_sink_t sink;
    sink.agree_to_reset = agree;
    sequenced_queue_t queue(&dispatcher_, &wake_, &sink);
    queue.push(make_item(0, 2, "a"), true);
    queue.push(make_item(3, 1, "waits"), true);
    queue.reset(5);
    EXPECT_EQ(sink.backlog_at_reset, 1u);
    queue.push(make_item(5, 1, "five"), true);
    if (agree) {
      EXPECT_EQ(queue.backlog(), 0u);
      EXPECT_EQ(sink.take_log(), (std::vector<std::string>{"a", "reset?", "five", "done:5"}));
    } else {
      // Everything as it was: generation 0 still wants its second item.
      EXPECT_EQ(queue.backlog(), 2u);
      queue.push(make_item(0, 2, "b"), true);
      EXPECT_EQ(sink.take_log(), (std::vector<std::string>{"a", "reset?", "b", "done:0"}));
    }
  }
}

// A bounded queue drops its whole backlog past either bound and still
// expects the generation it was receiving; reset_to starts the numbering at
// its item, which goes through as if pushed when the sink refuses.
TEST_F(sequenced_queue_fixture, a_bounded_backlog_is_dropped_and_reset_to_starts_at_its_item) {
  struct bounded_step_t {
    enum { push, reset_to } kind;
    std::uint8_t generation;
    std::uint8_t size;
    const char* name;
    std::uint64_t bytes;
  };
  struct case_t {
    const char* title;
    std::uint32_t items;
    std::uint64_t bytes;
    bool agree;
    std::vector<bounded_step_t> steps;
    std::vector<std::string> log;
    std::uint32_t backlog;
    std::uint64_t backlog_bytes;
  };
  using s = bounded_step_t;
  const std::vector<case_t> cases = {
      {"within the item bound nothing is dropped",
       3,
       0,
       true,
       {{s::push, 1, 1, "b", 0},
        {s::push, 2, 1, "c", 0},
        {s::push, 3, 1, "d", 0},
        {s::push, 0, 1, "a", 0}},
       {"a", "done:0", "b", "done:1", "c", "done:2", "d", "done:3"},
       0,
       0},
      {"the item past the bound drops them all; the generation due is still taken",
       3,
       0,
       true,
       {{s::push, 1, 1, "b", 0},
        {s::push, 2, 1, "c", 0},
        {s::push, 3, 1, "d", 0},
        {s::push, 4, 1, "e", 0},
        {s::push, 0, 1, "a", 0},
        {s::push, 2, 1, "late", 0}},
       {"dropped", "a", "done:0"},
       1,
       0},
      {"the bytes past the bound drop them all",
       0,
       250,
       true,
       {{s::push, 1, 1, "b", 100},
        {s::push, 2, 1, "c", 100},
        {s::push, 3, 1, "d", 100},
        {s::push, 4, 1, "e", 10}},
       {"dropped"},
       1,
       10},
      {"delivered items no longer count",
       0,
       250,
       true,
       {{s::push, 0, 1, "a", 200}, {s::push, 1, 1, "b", 200}, {s::push, 3, 1, "c", 50}},
       {"a", "done:0", "b", "done:1"},
       1,
       50},
      {"reset_to drops what waits and delivers its item first",
       0,
       0,
       true,
       {{s::push, 5, 1, "waits", 40},
        {s::reset_to, 9, 2, "n", 0},
        {s::push, 9, 2, "m", 0},
        {s::push, 10, 1, "o", 0}},
       {"reset?", "n", "m", "done:9", "o", "done:10"},
       0,
       0},
      {"a refused reset_to pushes its item into the old numbering",
       0,
       0,
       false,
       {{s::push, 1, 1, "b", 0}, {s::reset_to, 2, 1, "c", 0}, {s::push, 0, 1, "a", 0}},
       {"reset?", "a", "done:0", "b", "done:1", "c", "done:2"},
       0,
       0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.title);
    recording_sink_t sink;
    sink.agree_to_reset = c.agree;
    sequenced_queue_t queue(&dispatcher_, &wake_, &sink);
    queue.set_backlog_limit(c.items, c.bytes);
    for (const bounded_step_t& step : c.steps) {
      const sequenced_item_ref_t item =
          make_item(step.generation, step.size, step.name, step.bytes);
      if (step.kind == s::push) {
        queue.push(item, true);
      } else {
        queue.reset_to(item, true);
      }
      if (c.items != 0) {
        ASSERT_LE(queue.backlog(), c.items);
      }
      if (c.bytes != 0) {
        ASSERT_LE(queue.backlog_bytes(), c.bytes);
      }
    }
    EXPECT_EQ(sink.take_log(), c.log);
    EXPECT_EQ(queue.backlog(), c.backlog);
    EXPECT_EQ(queue.backlog_bytes(), c.backlog_bytes);
  }
}

// A reset_to that meets a running delivery keeps its item until the sink
// has answered: a push after a pending reset would be dropped by it.
TEST_F(sequenced_queue_fixture, reset_to_during_a_delivery_delivers_its_item_after_the_reset) {
  start_queue();
  test::gate_t gate;
  sink_.on_deliver = [&](const std::string& name) {
    if (name == "a") gate.pass();
  };
  std::thread pusher([&] { queue_.push(make_item(0, 3, "a"), true); });
  ASSERT_TRUE(gate.wait_for_waiters(1));
  queue_.push(make_item(4, 1, "waits"), true);
  queue_.reset_to(make_item(7, 1, "seven"), true);
  EXPECT_EQ(sink_.take_log(), std::vector<std::string>{"a"});
  gate.open();
  pusher.join();
  ASSERT_TRUE(sink_.wait_for_line("done:7"));
  queue_.push(make_item(8, 1, "eight"), true);
  ASSERT_TRUE(sink_.wait_for_line("done:8"));
  EXPECT_EQ(sink_.take_log(),
            (std::vector<std::string>{"a", "reset?", "seven", "done:7", "eight", "done:8"}));
  EXPECT_EQ(queue_.backlog(), 0u);
}

class reset_during_delivery : public sequenced_queue_fixture {
 protected:
  // Delivers a (generation 0 of 3) on another thread and holds it there
  // while the test asks for a reset to 7 and pushes b.
  void run(bool agree) {
    sink_.agree_to_reset = agree;
    test::gate_t gate;
    sink_.on_deliver = [&](const std::string& name) {
      if (name == "a") gate.pass();
    };
    std::thread pusher([&] { queue_.push(make_item(0, 3, "a"), true); });
    ASSERT_TRUE(gate.wait_for_waiters(1));
    queue_.reset(7);
    queue_.reset(8);  // while pending: only the generation changes
    queue_.push(make_item(0, 3, "b"), true);
    EXPECT_EQ(sink_.take_log(), std::vector<std::string>{"a"});
    gate.open();
    pusher.join();
  }
};

TEST_F(reset_during_delivery, the_sink_is_asked_when_the_delivery_ends_and_b_is_dropped) {
  run(true);
  EXPECT_EQ(sink_.take_log(), (std::vector<std::string>{"a", "reset?"}));
  EXPECT_EQ(queue_.backlog(), 0u);
  queue_.push(make_item(8, 1, "eight"), true);
  EXPECT_EQ(sink_.take_log(), (std::vector<std::string>{"a", "reset?", "eight", "done:8"}));
}

TEST_F(reset_during_delivery, a_refused_reset_loses_nothing) {
  run(false);
  // b, held back while the answer was open, goes on as if nothing happened.
  EXPECT_EQ(sink_.take_log(), (std::vector<std::string>{"a", "reset?", "b"}));
  queue_.push(make_item(0, 3, "c"), true);
  EXPECT_EQ(sink_.take_log(), (std::vector<std::string>{"a", "reset?", "b", "c", "done:0"}));
}

TEST_F(sequenced_queue_fixture, items_handed_to_the_worker_before_a_reset_are_not_delivered) {
  queue_.push(make_item(0, 2, "a"), true);
  // No direct delivery: b waits in the worker, which does not run yet.
  queue_.push(make_item(0, 2, "stale"), false);
  queue_.reset(4);
  queue_.push(make_item(4, 2, "c"), true);
  start_queue();
  // The single worker takes its items in order: d comes after the stale one.
  queue_.push(make_item(4, 2, "d"), false);
  ASSERT_TRUE(sink_.wait_for_line("done:4"));
  EXPECT_EQ(sink_.take_log(), (std::vector<std::string>{"a", "reset?", "c", "d", "done:4"}));
}

class sequenced_queue_workers : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.start();
    test::on_control_thread(dispatcher_, [&] { queue_.start(); });
  }
  void TearDown() override {
    test::on_control_thread(dispatcher_, [&] { queue_.stop(); });
    dispatcher_.stop();
  }

  event_dispatcher_t dispatcher_{3};
  wake_pipe_t wake_;
  recording_sink_t sink_;
  sequenced_queue_t queue_{&dispatcher_, &wake_, &sink_};
};

TEST_F(sequenced_queue_workers, generations_stay_in_order_across_workers_and_wraps) {
  // 300 generations (the counter wraps) of 1 to 4 items, pushed in an order
  // shuffled within windows of three generations, some delivered directly.
  std::mt19937 random(7);
  std::vector<int> sizes(300);
  for (int& size : sizes) size = 1 + static_cast<int>(random() % 4);
  struct push_t {
    int generation;
    int index;
  };
  std::vector<push_t> pushes;
  for (std::size_t start = 0; start < sizes.size(); start += 3) {
    std::vector<push_t> window;
    for (std::size_t g = start; g < start + 3 && g < sizes.size(); ++g) {
      for (int i = 0; i < sizes[g]; ++i) window.push_back({static_cast<int>(g), i});
    }
    std::shuffle(window.begin(), window.end(), random);
    pushes.insert(pushes.end(), window.begin(), window.end());
  }
  // Every window is complete before the next begins, so a generation and
  // its namesake 256 later never wait together.
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    const push_t& p = pushes[i];
    queue_.push(make_item(static_cast<std::uint8_t>(p.generation % 256),
                          static_cast<std::uint8_t>(sizes[p.generation]),
                          std::to_string(p.generation) + "." + std::to_string(p.index)),
                i % 3 == 0);
  }
  ASSERT_TRUE(sink_.dones.wait_for(300));

  std::vector<std::string> log = sink_.take_log();
  int current = 0;
  int delivered = 0;
  for (const std::string& line : log) {
    if (line.rfind("done:", 0) == 0) {
      ASSERT_EQ(std::stoi(line.substr(5)), current % 256) << line;
      ASSERT_EQ(delivered, sizes[current]) << "generation " << current;
      ++current;
      delivered = 0;
      continue;
    }
    ASSERT_EQ(std::stoi(line.substr(0, line.find('.'))), current) << line;
    ++delivered;
  }
  EXPECT_EQ(current, 300);
  EXPECT_EQ(queue_.backlog(), 0u);
  EXPECT_GT(sink_.backlog_changes.load(), 0);
}

TEST_F(sequenced_queue_workers, items_of_one_generation_are_delivered_in_parallel) {
  test::gate_t gate;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  sink_.on_deliver = [&](const std::string&) {
    int now = ++inside;
    int seen = most_inside.load();
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
    gate.pass();
    --inside;
  };
  // Each push after the last delivery began: the busy worker's pipe is
  // passed over, so the next idle worker takes the item.
  queue_.push(make_item(0, 3, "a"), false);
  ASSERT_TRUE(gate.wait_for_waiters(1));
  queue_.push(make_item(0, 3, "b"), false);
  ASSERT_TRUE(gate.wait_for_waiters(2));
  queue_.push(make_item(0, 3, "c"), false);
  gate.open();
  ASSERT_TRUE(sink_.wait_for_line("done:0"));
  EXPECT_GE(most_inside.load(), 2);
  EXPECT_EQ(sink_.take_log().back(), "done:0");
}

}  // namespace
}  // namespace base
