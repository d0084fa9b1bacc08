#include "base/dispatch/event_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/sync/event.h"
#include "base/sync/wait_handler.h"
#include "base/system/cpu_count.h"
#include "base/threading/event_worker.h"
#include "base/threading/thread_id.h"
#include "platform/thread_qos.h"

namespace base {
namespace {

using test::counter_t;
using test::gate_t;
using test::on_control_thread;

// What a handler saw each time it ran.
struct probe_t {
  counter_t calls;
  std::mutex lock;
  std::vector<std::uint32_t> workers;
  std::vector<std::string> thread_names;
  std::vector<std::int32_t> values;
  std::function<void()> body;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  void hit(std::int32_t* value) {
    int now = ++running;
    int seen = most_running.load();
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      event_worker_t* worker = event_worker_t::current();
      workers.push_back(worker != nullptr ? worker->index() : 999u);
      char name[32];
      thread_names.push_back(thread_name(name, sizeof(name)));
      values.push_back(*value);
    }
    if (body) body();
    --running;
    calls.bump();
  }
  wait_handler_t::callable_t callable() {
    return wait_handler_t::callable_t([this](std::int32_t* value) { hit(value); });
  }
  std::vector<std::uint32_t> seen_workers() {
    std::lock_guard<std::mutex> guard(lock);
    return workers;
  }
};

class dispatcher_fixture : public ::testing::Test {
 protected:
  void make(std::uint32_t workers) {
    dispatcher_ = std::make_unique<event_dispatcher_t>(workers);
    dispatcher_->start();
  }
  void TearDown() override {
    if (dispatcher_) dispatcher_->stop();
  }
  void start(dispatch_component_t& component) {
    on_control_thread(*dispatcher_, [&] { component.start(); });
  }
  void stop(dispatch_component_t& component) {
    on_control_thread(*dispatcher_, [&] { component.stop(); });
  }
  // A registration returns once the workers have recorded it, a moment
  // before they are idle again; where a test relies on which worker a
  // signal picks, it waits for that. `busy` workers are left out.
  void settle(std::uint32_t busy) {
    for (std::uint32_t i = 0; i < dispatcher_->worker_count(); ++i) {
      if (i < busy) continue;
      for (int n = 0;
           n < 10'000 && dispatcher_->worker_states().state(i) != worker_state_table_t::idle; ++n) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  }

  std::unique_ptr<event_dispatcher_t> dispatcher_;
};

TEST_F(dispatcher_fixture, start_names_the_control_thread_and_every_worker) {
  auto count_named = [](const std::string& name) {
    auto names = test::process_thread_names();
    return std::count(names.begin(), names.end(), name);
  };
  const char* expected[] = {"ctrl", "wrk0", "wrk1", "wrk2", "wrk3"};
  for (const char* name : expected) EXPECT_EQ(count_named(name), 0) << name;
  make(3);
  // Three numbered workers and the final one, wrk3.
  for (const char* name : expected) EXPECT_EQ(count_named(name), 1) << name;
  EXPECT_EQ(count_named("wrk4"), 0);
  dispatcher_->start();  // nothing while running
  EXPECT_EQ(count_named("wrk0"), 1);
  dispatcher_->stop();
  EXPECT_FALSE(dispatcher_->is_running());
  for (const char* name : expected) EXPECT_EQ(count_named(name), 0) << name;
}

TEST_F(dispatcher_fixture, a_pool_of_the_performance_cores_has_one_final_worker_more) {
  const std::uint32_t cores = logical_cpu_count();
  ASSERT_GE(cores, 1u);
  ASSERT_LE(cores, 16u);
  make(cores);
  auto names = test::process_thread_names();
  std::uint32_t workers = 0;
  for (std::uint32_t i = 0; i <= cores; ++i) {
    workers += std::count(names.begin(), names.end(), "wrk" + std::to_string(i));
  }
  EXPECT_EQ(workers, cores + 1);
}

TEST_F(dispatcher_fixture, a_handler_runs_on_a_worker_once_per_signal) {
  make(3);
  event_t event;
  probe_t probe;
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable());
  start(handler);
  EXPECT_EQ(handler.state(), dispatch_component_t::started);
  for (int i = 1; i <= 5; ++i) {
    event.signal();
    ASSERT_TRUE(probe.calls.wait_for(i));
  }
  stop(handler);
  EXPECT_EQ(probe.calls.count(), 5);
  for (std::uint32_t worker : probe.seen_workers()) EXPECT_LT(worker, 3u);
  for (const std::string& name : probe.thread_names) EXPECT_EQ(name.substr(0, 3), "wrk");
  for (std::int32_t value : probe.values) EXPECT_EQ(value, 1);
}

TEST_F(dispatcher_fixture, a_one_shot_handler_fires_once_until_started_again) {
  // One worker, so that a handler of the same worker shows when it has been
  // round its loop after a signal.
  make(1);
  event_t event;
  event_t sentinel_event;
  probe_t probe;
  probe_t sentinel;
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable(), true);
  wait_handler_t sentinel_handler(dispatcher_.get(), &sentinel_event, sentinel.callable());
  start(handler);
  start(sentinel_handler);
  event.signal();
  ASSERT_TRUE(probe.calls.wait_for(1));
  for (int i = 1; i <= 3; ++i) {
    event.signal();
    sentinel_event.signal();
    ASSERT_TRUE(sentinel.calls.wait_for(i));
  }
  EXPECT_EQ(probe.calls.count(), 1);

  // Stopped and started again, it is armed again.
  stop(handler);
  start(handler);
  event.signal();
  ASSERT_TRUE(probe.calls.wait_for(2));
  stop(handler);
  stop(sentinel_handler);
}

TEST_F(dispatcher_fixture, a_one_shot_handler_gets_its_signal_on_whichever_worker_is_idle) {
  make(4);
  // Registered while every worker is idle; signalled while worker 0, the
  // first idle one back then, is busy: the signal goes to worker 1.
  event_t busy_event;
  probe_t busy;
  gate_t gate;
  busy.body = [&] { gate.pass(); };
  wait_handler_t busy_handler(dispatcher_.get(), &busy_event, busy.callable());
  event_t event;
  probe_t probe;
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable(), true);
  start(busy_handler);
  start(handler);
  settle(0);
  busy_event.signal();
  ASSERT_TRUE(gate.wait_for_waiters(1));
  event.signal();
  ASSERT_TRUE(probe.calls.wait_for(1));
  gate.open();
  ASSERT_TRUE(busy.calls.wait_for(1));
  stop(handler);
  stop(busy_handler);
  EXPECT_EQ(busy.seen_workers(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(probe.seen_workers(), std::vector<std::uint32_t>{1});
}

TEST_F(dispatcher_fixture, while_one_worker_is_busy_the_next_signal_goes_to_another) {
  make(3);
  event_t event;
  probe_t probe;
  gate_t gate;
  probe.body = [&] { gate.pass(); };
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable());
  start(handler);
  settle(0);
  event.signal();
  ASSERT_TRUE(gate.wait_for_waiters(1));
  event.signal();
  ASSERT_TRUE(gate.wait_for_waiters(2));
  EXPECT_EQ(probe.most_running.load(), 2);
  gate.open();
  ASSERT_TRUE(probe.calls.wait_for(2));
  auto workers = probe.seen_workers();
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_NE(workers[0], workers[1]);
  stop(handler);
}

TEST_F(dispatcher_fixture, stop_returns_once_no_worker_runs_the_handler_and_none_will) {
  make(2);
  event_t event;
  probe_t probe;
  gate_t gate;
  std::atomic<bool> stop_returned{false};
  std::atomic<int> calls_after_stop{0};
  probe.body = [&] {
    if (stop_returned.load()) ++calls_after_stop;
    gate.pass();
  };
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable());
  start(handler);
  event.signal();
  ASSERT_TRUE(gate.wait_for_waiters(1));

  dispatcher_->run_on_control_thread(ret_method_t<void>([&] {
    handler.stop();
    stop_returned = true;
  }));
  // The control thread waits for the busy worker to take the removal.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(stop_returned.load());
  EXPECT_EQ(handler.state(), dispatch_component_t::stopping);
  gate.open();
  dispatcher_->sync();
  EXPECT_TRUE(stop_returned.load());
  EXPECT_EQ(handler.state(), dispatch_component_t::stopped);

  // Signals now reach no one; a handler of the same workers proves that
  // they have been round their loops.
  probe_t sentinel;
  event_t sentinel_event;
  wait_handler_t sentinel_handler(dispatcher_.get(), &sentinel_event, sentinel.callable());
  start(sentinel_handler);
  for (int i = 1; i <= 4; ++i) {
    event.signal();
    sentinel_event.signal();
    ASSERT_TRUE(sentinel.calls.wait_for(i));
  }
  stop(sentinel_handler);
  EXPECT_EQ(probe.calls.count(), 1);
  EXPECT_EQ(calls_after_stop.load(), 0);
}

TEST_F(dispatcher_fixture, the_final_worker_runs_its_own_handlers_at_interactive_class) {
  make(2);
  event_t event;
  probe_t probe;
  std::atomic<bool> interactive{false};
  probe.body = [&] {
    interactive = platform::current_thread_qos() == platform::thread_qos_t::user_initiated;
  };
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable(), false, true);
  start(handler);
  event.signal();
  ASSERT_TRUE(probe.calls.wait_for(1));
  stop(handler);
  EXPECT_EQ(probe.seen_workers(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(probe.thread_names, std::vector<std::string>{"wrk2"});
  EXPECT_TRUE(interactive.load());
}

TEST_F(dispatcher_fixture, a_long_operation_marks_its_worker) {
  make(2);
  event_t event;
  probe_t probe;
  std::atomic<std::uint32_t> during{99}, after{99};
  probe.body = [&] {
    std::uint32_t index = event_worker_t::current()->index();
    {
      event_worker_t::long_operation_t marked;
      during = dispatcher_->worker_states().state(index);
    }
    after = dispatcher_->worker_states().state(index);
  };
  wait_handler_t handler(dispatcher_.get(), &event, probe.callable());
  start(handler);
  event.signal();
  ASSERT_TRUE(probe.calls.wait_for(1));
  stop(handler);
  EXPECT_EQ(during.load(), worker_state_table_t::waiting);
  EXPECT_EQ(after.load(), worker_state_table_t::busy);
  // Off the workers it marks nothing.
  EXPECT_EQ(event_worker_t::mark_long_operation(), nullptr);
  EXPECT_EQ(event_worker_t::current(), nullptr);
}

TEST_F(dispatcher_fixture, control_thread_calls_run_at_once_there) {
  make(1);
  std::vector<std::string> order;
  on_control_thread(*dispatcher_, [&] {
    EXPECT_TRUE(dispatcher_->is_control_thread());
    dispatcher_->run_on_control_thread(ret_method_t<void>([&] { order.push_back("inner"); }));
    order.push_back("after");
    dispatcher_->sync();  // returns at once here
    order.push_back("synced");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "after", "synced"}));
  EXPECT_FALSE(dispatcher_->is_control_thread());
}

TEST_F(dispatcher_fixture, sync_waits_for_earlier_posts_even_when_untagged_calls_are_cancelled) {
  make(1);
  gate_t gate;
  std::atomic<int> ran{0};
  dispatcher_->run_on_control_thread(ret_method_t<void>([&] { gate.pass(); }));
  ASSERT_TRUE(gate.wait_for_waiters(1));
  dispatcher_->run_on_control_thread(ret_method_t<void>([&] { ++ran; }));
  std::thread opener([&] {
    // Drops the untagged call above, never the one of sync.
    dispatcher_->poster()->cancel(nullptr);
    gate.open();
  });
  dispatcher_->sync();
  opener.join();
  EXPECT_EQ(ran.load(), 0);
}

class counting_component_t : public dispatch_component_t {
 public:
  using dispatch_component_t::dispatch_component_t;
  ~counting_component_t() override {
    if (destroyed != nullptr) *destroyed = true;
  }
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<bool>* destroyed = nullptr;
  std::function<void()> start_hook;
  std::function<void()> stop_hook;

 protected:
  void on_start() override {
    ++starts;
    if (start_hook) start_hook();
  }
  void on_stop() override {
    ++stops;
    if (stop_hook) stop_hook();
  }
};

TEST_F(dispatcher_fixture, components_start_and_stop_once_per_state_change) {
  make(1);
  counting_component_t component(dispatcher_.get());
  std::atomic<int> state_in_start{-1};
  component.start_hook = [&] { state_in_start = component.state(); };
  EXPECT_EQ(component.state(), dispatch_component_t::stopped);
  component.start_async();
  component.start_async();
  dispatcher_->sync();
  EXPECT_EQ(component.starts.load(), 1);
  EXPECT_EQ(state_in_start.load(), dispatch_component_t::starting);
  EXPECT_EQ(component.state(), dispatch_component_t::started);
  component.stop_async();
  component.stop_async();
  dispatcher_->sync();
  EXPECT_EQ(component.stops.load(), 1);
  EXPECT_EQ(component.state(), dispatch_component_t::stopped);
}

TEST_F(dispatcher_fixture, stop_and_delete_async_stops_then_deletes) {
  make(1);
  std::atomic<bool> destroyed{false};
  auto* component = new counting_component_t(dispatcher_.get());
  component->destroyed = &destroyed;
  component->start_async();
  dispatcher_->sync();
  std::atomic<bool> stopped_before_delete{false};
  component->stop_hook = [&] { stopped_before_delete = !destroyed.load(); };
  component->stop_and_delete_async();
  dispatcher_->sync();
  EXPECT_TRUE(stopped_before_delete.load());
  EXPECT_TRUE(destroyed.load());
}

TEST(dispatcher_death, misuse_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct case_t {
    const char* name;
    std::function<void()> misuse;
    const char* message;
  };
  const case_t cases[] = {
      {"start off the control thread",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         counting_component_t component(&dispatcher);
         component.start();
       },
       "off the control thread"},
      {"destroying a started component",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         auto* component = new counting_component_t(&dispatcher);
         component->start_async();
         dispatcher.sync();
         delete component;
       },
       "stop it first"},
      {"sync from a worker",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         event_t event;
         probe_t probe;
         probe.body = [&] { dispatcher.sync(); };
         wait_handler_t handler(&dispatcher, &event, probe.callable());
         on_control_thread(dispatcher, [&] { handler.start(); });
         event.signal();
         probe.calls.wait_for(1);
       },
       "sync was called on worker"},
      {"starting a stopping component",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         counting_component_t component(&dispatcher);
         component.stop_hook = [&] { component.start(); };
         on_control_thread(dispatcher, [&] {
           component.start();
           component.stop();
         });
       },
       "stopping component was started"},
      {"stopping a starting component",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         counting_component_t component(&dispatcher);
         component.start_hook = [&] { component.stop(); };
         on_control_thread(dispatcher, [&] { component.start(); });
       },
       "starting component was stopped"},
      {"a handler added off the control thread",
       [] {
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         event_t event;
         probe_t probe;
         wait_handler_t handler(&dispatcher, &event, probe.callable());
         dispatcher.add_handler(&handler);
       },
       "added off the control thread"},
      {"a component without on_start",
       [] {
         struct bare_t : dispatch_component_t {
           using dispatch_component_t::dispatch_component_t;
         };
         event_dispatcher_t dispatcher(1);
         dispatcher.start();
         bare_t bare(&dispatcher);
         on_control_thread(dispatcher, [&] { bare.start(); });
       },
       "without a body"},
  };
  for (const case_t& c : cases) {
    EXPECT_DEATH(c.misuse(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace base
