#include "service/handler/local_input_blocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace app {
namespace {

using event_t = platform::input_block_event_t;

// Hands out scripted events; counts starts and stops.
struct fake_devices_t {
  std::mutex lock;
  std::deque<event_t> events;
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  bool can_start = true;
  void push(event_t::kind_t kind, event_t::key_t key = event_t::key_other) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back({kind, key});
  }
  bool drained() {
    std::lock_guard<std::mutex> guard(lock);
    return events.empty();
  }
};

class fake_source_t : public platform::i_input_block_source_t {
 public:
  explicit fake_source_t(fake_devices_t& devices) : devices_(devices) {}
  bool start() override {
    ++devices_.starts;
    return devices_.can_start;
  }
  bool next(event_t& event, int timeout_ms) override {
    {
      std::lock_guard<std::mutex> guard(devices_.lock);
      if (!devices_.events.empty()) {
        event = devices_.events.front();
        devices_.events.pop_front();
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
    return false;
  }
  void stop() override { ++devices_.stops; }

 private:
  fake_devices_t& devices_;
};

template <class F>
bool eventually(F test, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return test();
}

struct blocker_fixture_t {
  explicit blocker_fixture_t(std::uint32_t limit_ms = 60000)
      : blocker([this] { return std::make_unique<fake_source_t>(devices); }, [this] { ++notices; },
                limit_ms) {}
  fake_devices_t devices;
  std::atomic<int> notices{0};
  local_input_blocker_t blocker;
};

TEST(local_input_blocker, the_filter_by_state_and_event) {
  blocker_fixture_t f;
  struct case_t {
    int state;
    event_t event;
    bool passes;
    int notices;
  };
  const case_t cases[] = {
      {0, {event_t::none}, true, 0},
      {1, {event_t::none}, true, 0},
      {2, {event_t::none}, true, 0},
      {0, {event_t::key_down, event_t::key_escape}, true, 0},
      {1, {event_t::key_down, event_t::key_escape}, false, 0},
      {1, {event_t::other}, false, 0},
      {2, {event_t::other}, false, 0},
      {2, {event_t::key_down, event_t::key_other}, false, 0},
      {2, {event_t::key_down, event_t::key_escape}, false, 1},
      {2, {event_t::key_down, event_t::key_return}, false, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " kind " << int{c.event.kind}
                                      << " key " << int{c.event.key});
    f.blocker.unblock();
    if (c.state == 1) f.blocker.block();
    if (c.state == 2) f.blocker.block_until_key();
    const int before = f.notices.load();
    EXPECT_EQ(f.blocker.filter_event(c.event), c.passes);
    EXPECT_EQ(f.notices.load() - before, c.notices);
    // The notice alone never unblocks: its sender does, once it went out.
    EXPECT_EQ(f.blocker.state(), c.state);
  }
}

TEST(local_input_blocker, block_keeps_state_two_and_unblock_ends_the_tap) {
  blocker_fixture_t f;
  f.blocker.block_until_key();
  f.blocker.block();
  EXPECT_EQ(f.blocker.state(), 2);
  ASSERT_TRUE(eventually([&] { return f.blocker.tapping(); }));
  f.devices.push(event_t::key_down, event_t::key_return);
  ASSERT_TRUE(eventually([&] { return f.notices.load() == 1; }));
  f.blocker.unblock();
  EXPECT_EQ(f.blocker.state(), 0);
  ASSERT_TRUE(eventually([&] { return f.devices.stops.load() == 1; }));
  // A new block starts the tap again.
  f.blocker.block();
  ASSERT_TRUE(eventually([&] { return f.devices.starts.load() == 2 && f.blocker.tapping(); }));
  EXPECT_EQ(f.blocker.state(), 1);
}

TEST(local_input_blocker, a_block_ends_by_itself_at_its_limit) {
  blocker_fixture_t f(200);
  f.blocker.block();
  ASSERT_TRUE(eventually([&] { return f.blocker.tapping(); }));
  ASSERT_TRUE(eventually([&] { return f.blocker.state() == 0; }, 3000));
  ASSERT_TRUE(eventually([&] { return f.devices.stops.load() == 1; }));
}

TEST(local_input_blocker, without_devices_the_tap_ends_and_unblock_only_sets_the_state) {
  blocker_fixture_t f;
  f.devices.can_start = false;
  f.blocker.block();
  ASSERT_TRUE(eventually([&] { return f.devices.starts.load() == 1; }));
  EXPECT_FALSE(f.blocker.tapping());
  f.blocker.unblock();
  EXPECT_EQ(f.blocker.state(), 0);
  EXPECT_EQ(f.devices.stops.load(), 0);
}

}  // namespace
}  // namespace app
