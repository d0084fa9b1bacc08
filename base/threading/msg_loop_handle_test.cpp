#include "base/threading/msg_loop_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/threading/msg_loop.h"

namespace base {
namespace {

// A loop that only records what reaches it; sends run at once.
class recording_loop_t : public i_msg_loop_t {
 public:
  void post(const ret_method_t<void>&, const void* owner_tag) override {
    posts.push_back(owner_tag);
  }
  void send(const ret_method_t<void>& call) override {
    ++sends;
    call.invoke_if_valid();
  }
  void cancel(const void* owner_tag) override { cancels.push_back(owner_tag); }

  std::vector<const void*> posts;
  std::vector<const void*> cancels;
  int sends = 0;
};

// Forwards to a real loop and opens the gate when a send arrives: the
// handle's stop sends only after its immediate cancel, so the busy loop is
// let go exactly then, however slowly the caller runs.
class opening_loop_t : public i_msg_loop_t {
 public:
  opening_loop_t(i_msg_loop_t* target, test::gate_t* gate) : target_(target), gate_(gate) {}
  void post(const ret_method_t<void>& call, const void* owner_tag) override {
    target_->post(call, owner_tag);
  }
  void send(const ret_method_t<void>& call) override {
    gate_->open();
    target_->send(call);
  }
  void cancel(const void* owner_tag) override { target_->cancel(owner_tag); }

 private:
  i_msg_loop_t* target_;
  test::gate_t* gate_;
};

struct component_t {
  std::vector<std::string>* journal;
  void run() { journal->push_back("bound"); }
};

TEST(msg_loop_handle, inactive_handles_drop_calls_and_stop_sends_nothing) {
  recording_loop_t loop;
  int owner = 0;
  msg_loop_handle_t handle(&loop, &owner);
  bool ran = false;
  handle.post(ret_method_t<void>([&] { ran = true; }), &owner);
  handle.send(ret_method_t<void>([&] { ran = true; }), &owner);
  handle.stop();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.posts.empty());
  EXPECT_EQ(loop.sends, 0);
  EXPECT_TRUE(loop.cancels.empty());

  EXPECT_EQ(handle.start(), 0);
  EXPECT_EQ(handle.start(), 1);
  EXPECT_TRUE(handle.is_active());
  handle.send(ret_method_t<void>([&] { ran = true; }), &owner);
  EXPECT_TRUE(ran);
  handle.stop();
  EXPECT_FALSE(handle.is_active());
  // Cancelled at once and again through a synchronous call.
  EXPECT_EQ(loop.cancels, (std::vector<const void*>{&owner, &owner}));
  EXPECT_EQ(loop.sends, 2);
  handle.stop();
  EXPECT_EQ(loop.sends, 2);
}

TEST(msg_loop_handle, accepts_calls_that_belong_to_its_owner) {
  recording_loop_t loop;
  std::vector<std::string> journal;
  component_t owner{&journal};
  component_t other{&journal};
  msg_loop_handle_t owned(&loop, &owner);
  msg_loop_handle_t ownerless(&loop, nullptr);
  owned.start();
  ownerless.start();
  owned.post(ret_method_t<void>(&owner, &component_t::run), nullptr);
  owned.post(ret_method_t<void>(&other, &component_t::run), &owner);
  owned.post(ret_method_t<void>([] {}), &owner);
  ownerless.post(ret_method_t<void>([] {}), nullptr);
  // Without an owner only the tag counts.
  ownerless.post(ret_method_t<void>(&other, &component_t::run), nullptr);
  EXPECT_EQ(loop.posts, (std::vector<const void*>{nullptr, &owner, &owner, nullptr, nullptr}));
  owned.stop();
  ownerless.stop();
}

TEST(msg_loop_handle_death, calls_of_someone_else_end_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  recording_loop_t loop;
  std::vector<std::string> journal;
  component_t owner{&journal};
  component_t other{&journal};
  int tag = 0;
  struct case_t {
    const void* handle_owner;
    ret_method_t<void> call;
    const void* tag;
  };
  const case_t cases[] = {
      {&owner, ret_method_t<void>(&other, &component_t::run), nullptr},
      {&owner, ret_method_t<void>([] {}), &tag},
      {&owner, ret_method_t<void>([] {}), nullptr},
      {nullptr, ret_method_t<void>([] {}), &tag},
      {nullptr, ret_method_t<void>(&owner, &component_t::run), &owner},
  };
  for (const case_t& c : cases) {
    EXPECT_DEATH(
        {
          msg_loop_handle_t handle(&loop, c.handle_owner);
          handle.start();
          handle.post(c.call, c.tag);
        },
        "does not belong");
  }
}

// Stop over the two kinds of loop: posts the handle let through are held in
// the loop's queue until stop returned.
TEST(msg_loop_handle, stop_takes_back_the_owners_queued_calls) {
  struct case_t {
    const char* loop_kind;
    std::vector<std::string> survivors;
  };
  // A call thread also drops the calls bound to the owner; a message loop
  // looks at tags only.
  const case_t cases[] = {
      {"call thread", {"other"}},
      {"message loop", {"bound", "other"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.loop_kind);
    std::vector<std::string> journal;
    component_t owner{&journal};
    int other_tag = 0;
    test::gate_t gate;
    std::unique_ptr<event_dispatcher_t> dispatcher;
    std::unique_ptr<msg_loop_t> message_loop;
    i_msg_loop_t* loop;
    if (std::string(c.loop_kind) == "call thread") {
      dispatcher = std::make_unique<event_dispatcher_t>(1);
      dispatcher->start();
      loop = dispatcher->poster();
    } else {
      message_loop = std::make_unique<msg_loop_t>();
      message_loop->start("msgloop");
      loop = message_loop.get();
    }
    // Keep the loop busy so that what follows stays queued.
    loop->post(ret_method_t<void>([&] { gate.pass(); }), nullptr);
    ASSERT_TRUE(gate.wait_for_waiters(1));
    opening_loop_t opening(loop, &gate);
    msg_loop_handle_t handle(&opening, &owner);
    msg_loop_handle_t others(loop, &other_tag);
    handle.start();
    others.start();
    handle.post(ret_method_t<void>([&] { journal.push_back("a"); }), &owner);
    handle.post(ret_method_t<void>([&] { journal.push_back("b"); }), &owner);
    handle.post(ret_method_t<void>(&owner, &component_t::run), nullptr);
    others.post(ret_method_t<void>([&] { journal.push_back("other"); }), &other_tag);
    handle.stop();
    loop->send(nullptr);
    EXPECT_EQ(journal, c.survivors);
    others.stop();
    if (dispatcher) dispatcher->stop();
  }
}

}  // namespace
}  // namespace base
