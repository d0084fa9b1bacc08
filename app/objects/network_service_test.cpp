#include "app/objects/network_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

using fiber::test::tag;
using fiber::test::tag_of;

// Notes every hook and message; a message tagged "throw" throws.
class probe_service_t : public network_service_t {
 public:
  probe_service_t(bool enabled, std::vector<std::string>& log)
      : network_service_t(enabled, "probe", true), log_(log) {}
  ~probe_service_t() override = default;

 protected:
  void on_starting() override { log_.push_back(fiber() ? "starting with fiber" : "starting"); }
  void on_started() override {
    log_.push_back(fiber::current() == fiber().get() ? "started on actor" : "started elsewhere");
  }
  void on_stopping() override { log_.push_back("stopping"); }
  void on_stopped() override { log_.push_back("stopped"); }
  void handle_message(const fiber::msg_ref_t& msg) override {
    const std::string what = tag_of(msg);
    if (what == "throw") throw std::runtime_error("bad message");
    log_.push_back("message " + what);
  }

 private:
  std::vector<std::string>& log_;
};

void in_fiber(const std::function<void()>& body) {
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, body);
  scheduler.run();
}

// Lets the other fibers run until `done` holds, a bounded while.
bool settle(const std::function<bool()>& done) {
  for (int round = 0; round < 200 && !done(); ++round) fiber::sleep(5);
  return done();
}

TEST(network_service_test, a_disabled_service_gets_no_fiber_and_no_hook) {
  std::vector<std::string> log;
  in_fiber([&] {
    probe_service_t service(false, log);
    service.stop();
    service.start();
    EXPECT_FALSE(service.fiber());
    service.stop();
  });
  EXPECT_TRUE(log.empty());
}

TEST(network_service_test, hooks_in_order_messages_handled_and_one_stop) {
  std::vector<std::string> log;
  network_service_t* cell = nullptr;
  in_fiber([&] {
    {
      probe_service_t service(true, log);
      cell = &service;
      service.set_owner_cell(&cell);
      service.start();
      ASSERT_TRUE(service.fiber());
      fiber::post(service.fiber().get(), tag("one"));
      fiber::post(service.fiber().get(), tag("two"));
      EXPECT_TRUE(settle([&] { return log.size() == 4; }));
      service.stop();
      EXPECT_EQ(service.fiber()->state(), fiber::fiber_t::state_finished);
    }
    EXPECT_EQ(cell, nullptr);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"starting", "started on actor", "message one",
                                           "message two", "stopping", "stopped"}));
}

TEST(network_service_test, a_throwing_handler_ends_the_actor_with_one_on_stopped) {
  std::vector<std::string> log;
  in_fiber([&] {
    probe_service_t service(true, log);
    service.start();
    fiber::post(service.fiber().get(), tag("throw"));
    fiber::post(service.fiber().get(), tag("never"));
    EXPECT_TRUE(settle([&] { return service.fiber()->state() == fiber::fiber_t::state_finished; }));
    service.stop();
  });
  // The actor ended on its own; stop only runs its hook.
  EXPECT_EQ(log, (std::vector<std::string>{"starting", "started on actor", "stopped", "stopping"}));
}

TEST(network_service_test, each_listener_gets_one_broadcast_however_often_added) {
  std::vector<std::string> log;
  in_fiber([&] {
    probe_service_t service(false, log);
    const fiber::fiber_ref_t self(fiber::current());
    service.add_listener(self);
    service.add_listener(self);
    service.remove_listener(fiber::fiber_ref_t());
    EXPECT_EQ(service.listener_count(), 1u);
    service.broadcast(tag("event"));
    EXPECT_EQ(fiber::test::drain_mailbox(fiber::current()), std::vector<std::string>{"event"});
    service.remove_listener(self);
    service.broadcast(tag("unheard"));
    EXPECT_TRUE(fiber::test::drain_mailbox(fiber::current()).empty());
  });
}

}  // namespace
}  // namespace app
