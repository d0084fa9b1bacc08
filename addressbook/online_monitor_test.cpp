#include "addressbook/online_monitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "base/error/result_codes.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"
#include "fiber/wait.h"

namespace app {
namespace {

using ids_t = std::vector<std::uint32_t>;

// Answers each request with the next scripted reply, or every id's state as
// its id modulo 3; keeps what was asked.
class fake_source_t final : public i_id_list_source_t {
 public:
  struct reply_t {
    result_t result;
    std::vector<std::uint8_t> states;
  };
  result_t request_id_list(const ids_t& ids, std::vector<std::uint8_t>& states) override {
    asked.push_back(ids);
    if (!replies.empty()) {
      const reply_t reply = replies.front();
      replies.pop_front();
      states = reply.states;
      return reply.result;
    }
    for (const std::uint32_t id : ids) states.push_back(static_cast<std::uint8_t>(id % 3));
    return result_t::from_tqnet_code(tqnet_success);
  }
  std::vector<ids_t> asked;
  std::deque<reply_t> replies;
};

// "id:state" of each entry, for comparing.
std::vector<std::string> entries(const state_update_msg_t& update) {
  std::vector<std::string> out;
  for (const online_state_t& s : update.states) {
    out.push_back(std::to_string(s.client_id) + ":" + std::to_string(s.state));
  }
  return out;
}

// The next report within a second, or null.
fiber::msg_ref_t next_report(std::uint32_t ms = 1000) {
  fiber::msg_ref_t found;
  fiber::timer_t timer;
  timer.start(ms);
  fiber::wait_for(
      [&](const fiber::msg_ref_t& m) {
        if (!fiber::msg_cast<state_update_msg_t>(m)) return fiber::step_t::set_aside;
        found = m;
        return fiber::step_t::done;
      },
      &timer);
  return found;
}
const state_update_msg_t* as_update(const fiber::msg_ref_t& msg) {
  return fiber::msg_cast<state_update_msg_t>(msg);
}

struct monitor_fixture_t {
  std::shared_ptr<fake_source_t> source = std::make_shared<fake_source_t>();
  std::uint64_t clock = 1000000;
  std::unique_ptr<online_monitor_t> make(config::config_provider_t* provider = nullptr,
                                         std::uint32_t poll_ms = 1000000) {
    online_monitor_options_t options;
    options.poll_ms = poll_ms;
    options.provider = provider;
    options.now_ms = [this] { return clock; };
    return std::make_unique<online_monitor_t>(fiber::fiber_ref_t(fiber::current()), source,
                                              std::move(options));
  }
  // Past the freshness window, so the next poll asks the source.
  void age() { clock += 1000000; }
};

TEST(online_monitor, each_update_asks_for_the_union_of_the_requesters_in_order) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    monitor_fixture_t f;
    auto monitor = f.make();
    struct step_t {
      ids_t ids;
      std::uint64_t key;
      ids_t asked;
    };
    const step_t steps[] = {
        {{1, 2}, 10, {1, 2}},
        {{2, 3}, 20, {2, 3, 1}},
        {{1, 2}, 10, {1, 2, 3}},
        {{3, 2}, 20, {3, 2, 1}},
        // An unknown key's empty list posts the others' union.
        {{}, 30, {1, 2, 3}},
    };
    for (const step_t& step : steps) {
      f.age();
      monitor->update(step.ids, step.key);
      ASSERT_TRUE(next_report());
      ASSERT_FALSE(f.source->asked.empty());
      EXPECT_EQ(f.source->asked.back(), step.asked);
    }
    // The last requester's empty list ends the actor and posts nothing.
    monitor->update({}, 10);
    ASSERT_TRUE(next_report());  // the other's {3, 2}, from the cache
    EXPECT_TRUE(monitor->actor_running());
    const std::size_t asked = f.source->asked.size();
    monitor->update({}, 20);
    EXPECT_FALSE(monitor->actor_running());
    EXPECT_FALSE(next_report(100));
    EXPECT_EQ(f.source->asked.size(), asked);
    // A new one starts with the next list.
    f.age();
    monitor->update({4}, 40);
    ASSERT_TRUE(next_report());
    EXPECT_EQ(f.source->asked.back(), (ids_t{4}));
  });
}

TEST(online_monitor, reports_each_id_once_and_answers_fresh_lists_from_the_cache) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    monitor_fixture_t f;
    auto monitor = f.make();
    f.source->replies.push_back({result_t::from_tqnet_code(tqnet_success), {1, 2, 0}});
    monitor->update({5, 5, 6}, 1);
    auto first = next_report();
    ASSERT_TRUE(first);
    EXPECT_EQ(f.source->asked.back(), (ids_t{5, 5, 6}));
    EXPECT_EQ(entries(*as_update(first)), (std::vector<std::string>{"5:2", "6:0"}));
    EXPECT_EQ(as_update(first)->monitor, monitor.get());

    // Every id fresh: no request, tqnet_success.
    f.clock += online_monitor_t::freshness_ms(1000000);
    monitor->update({6, 5}, 1);
    auto cached = next_report();
    ASSERT_TRUE(cached);
    EXPECT_EQ(f.source->asked.size(), 1u);
    EXPECT_EQ(as_update(cached)->result, result_t::from_tqnet_code(tqnet_success));
    EXPECT_EQ(entries(*as_update(cached)), (std::vector<std::string>{"6:0", "5:2"}));

    // One id without a state sends the whole list; a short answer reports
    // its positions and leaves the cache as it was.
    f.source->replies.push_back({result_t::from_tqnet_code(tqnet_success), {1}});
    monitor->update({7, 5}, 1);
    auto short_answer = next_report();
    ASSERT_TRUE(short_answer);
    EXPECT_EQ(f.source->asked.back(), (ids_t{7, 5}));
    EXPECT_EQ(entries(*as_update(short_answer)), (std::vector<std::string>{"7:1"}));
    monitor->update({7}, 1);
    ASSERT_TRUE(next_report());
    EXPECT_EQ(f.source->asked.size(), 3u);

    // A failure is reported as it came, without states.
    f.age();
    f.source->replies.push_back({result_t::from_tqnet_code(tqnet_closed), {1}});
    monitor->update({5}, 1);
    auto failed = next_report();
    ASSERT_TRUE(failed);
    EXPECT_EQ(as_update(failed)->result, result_t::from_tqnet_code(tqnet_closed));
    EXPECT_TRUE(as_update(failed)->states.empty());
    // Stale states go: the cache holds the last answer's ids at most.
    EXPECT_LE(monitor->cached(), 1u);

    // A quit while asking ends the actor without a report.
    f.source->replies.push_back({result_t::from_result_code(result_quit), {}});
    f.age();
    monitor->update({8}, 1);
    EXPECT_FALSE(next_report(200));
    EXPECT_FALSE(monitor->actor_running());
    monitor->update({8}, 1);
    EXPECT_TRUE(next_report());
  });
}

TEST(online_monitor, the_setting_at_zero_pauses_and_turned_on_polls_at_once) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    config::config_provider_t store;
    store.add_layer(6, std::make_unique<config_test::memory_layer_t>());
    monitor_fixture_t f;
    // A short interval: the timer's polls show while the setting is on.
    auto monitor = f.make(&store, 50);
    monitor->update({1, 2}, 1);
    ASSERT_TRUE(next_report());
    f.age();
    ASSERT_TRUE(next_report());  // the timer's
    const std::size_t asked = f.source->asked.size();
    EXPECT_GE(asked, 2u);

    store.set(6, online_monitor_t::setting, "0");
    // Whatever poll was under way has reported by now; then nothing.
    next_report(120);
    const std::size_t paused = f.source->asked.size();
    f.age();
    monitor->update({3}, 1);
    EXPECT_FALSE(next_report(300));
    EXPECT_EQ(f.source->asked.size(), paused);

    // On again: the watched list from before the pause, at once.
    store.set(6, online_monitor_t::setting, "1000");
    ASSERT_TRUE(next_report());
    EXPECT_EQ(f.source->asked.at(paused), (ids_t{1, 2}));
    monitor.reset();
  });
}

TEST(online_monitor, a_change_that_leaves_polling_on_polls_at_once) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    config::config_provider_t store;
    store.add_layer(6, std::make_unique<config_test::memory_layer_t>());
    store.set(6, online_monitor_t::setting, "1000");
    monitor_fixture_t f;
    // A long interval: no poll of the timer's comes in between.
    auto monitor = f.make(&store);
    monitor->update({4, 5}, 1);
    ASSERT_TRUE(next_report());
    f.age();
    const std::size_t asked = f.source->asked.size();

    store.set(6, online_monitor_t::setting, "2000");
    ASSERT_TRUE(next_report());
    ASSERT_EQ(f.source->asked.size(), asked + 1);
    EXPECT_EQ(f.source->asked.back(), (ids_t{4, 5}));
    monitor.reset();
  });
}

}  // namespace
}  // namespace app
