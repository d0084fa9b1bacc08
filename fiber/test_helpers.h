#pragma once
// Helpers of the fiber tests (included by tests only).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/scheduler.h"
#include "fiber/time_source.h"

namespace fiber::test {

// The exit code a hung scheduler is ended with.
constexpr std::uint32_t hang_exit_code = 999;

// Ends a scheduler that would otherwise wait for ever, so that a broken test
// fails instead of blocking the run.
class hang_guard_t {
 public:
  explicit hang_guard_t(scheduler_t& scheduler,
                        std::chrono::seconds limit = std::chrono::seconds(30))
      : thread_([this, &scheduler, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) scheduler.quit(hang_exit_code);
        }) {}
  ~hang_guard_t() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A scheduler on a clock that moves only when told.
struct manual_scheduler_t {
  manual_time_source_t clock;
  scheduler_t scheduler{&clock};
};

// A message that carries a text, for order tests.
class tag_msg_t : public message_t<tag_msg_t> {
 public:
  static constexpr const char msg_name[] = "tag_msg_t";
  explicit tag_msg_t(std::string text) : tag(std::move(text)) {}
  std::string tag;
};

inline msg_ref_t tag(const std::string& text) { return msg_ref_t(new tag_msg_t(text)); }

// The tag, or the class name of any other message, or "" for none.
inline std::string tag_of(const msg_ref_t& msg) {
  if (!msg) return "";
  if (auto* t = msg_cast<tag_msg_t>(msg)) return t->tag;
  return msg->name().c_str();
}

// Empties the mailbox without filters and lists what was in it.
inline std::vector<std::string> drain_mailbox(fiber_t* fiber) {
  std::vector<std::string> out;
  for (msg_ref_t msg = fiber->pop_message(false); msg; msg = fiber->pop_message(false))
    out.push_back(tag_of(msg));
  return out;
}

// The mail a test fiber set aside while it waited for something else (one
// per thread: a test may run a scheduler on each of several threads).
inline std::deque<msg_ref_t>& set_aside_mail() {
  static thread_local std::deque<msg_ref_t> mail;
  return mail;
}

// Empties the set-aside mail as a test's body starts and again as it ends,
// however it ends: a binary that runs every test in one process would
// otherwise hand one test's events to the next, whose objects may sit at
// the addresses they name.
class set_aside_scope_t {
 public:
  set_aside_scope_t() { set_aside_mail().clear(); }
  ~set_aside_scope_t() { set_aside_mail().clear(); }
  set_aside_scope_t(const set_aside_scope_t&) = delete;
  set_aside_scope_t& operator=(const set_aside_scope_t&) = delete;
};

// Runs `body` as the only fiber of a fresh scheduler; fails on a hang.
template <class F>
void run_in_fiber(F body) {
  scheduler_t scheduler;
  hang_guard_t guard(scheduler);
  spawn(
      &scheduler,
      [&] {
        set_aside_scope_t mail;
        body();
      },
      "test");
  EXPECT_EQ(scheduler.run(), 0u);
}

// Counts its own destruction; for tests of what is released when.
struct probe_t : base::acquirable_t {
  explicit probe_t(int* destroyed) : destroyed_(destroyed) {}
  ~probe_t() override { ++*destroyed_; }
  int* destroyed_;
};

// Runs `body` as a fiber on a fresh scheduler until every fiber has ended
// (a hang ends it after `limit`).
template <class F>
void run_on_fiber(F body, std::chrono::seconds limit = std::chrono::seconds(30)) {
  scheduler_t scheduler;
  hang_guard_t guard(scheduler, limit);
  spawn(&scheduler, [&] {
    set_aside_scope_t mail;
    body(scheduler);
  });
  EXPECT_EQ(scheduler.run(), 0u);
}

}  // namespace fiber::test
