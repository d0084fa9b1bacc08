#include "net/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/wait.h"
#include "net/net_test_util.h"

namespace tqnet {
namespace {

using fiber::test::drain_mailbox;
using fiber::test::tag;
using fiber::test::tag_of;
using test::run_on_fiber;

// A stream whose behaviour the test scripts: writes take at most
// `write_budget` bytes, reads hand out `input`, readiness requests go to a
// driver fiber as tags (or are answered at once when there is no driver).
class scripted_stream_t : public stream_t {
 public:
  explicit scripted_stream_t(std::string label = "s") : label_(std::move(label)) {}

  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override {
    ++write_calls;
    written = std::min(n, write_budget);
    output.append(static_cast<const char*>(data), written);
    return result_t::from_result_code(result_success);
  }
  result_t read(void* buffer, std::uint32_t n, std::uint32_t& got) override {
    ++read_calls;
    got = std::min<std::uint32_t>(n, std::min<std::uint32_t>(read_budget, input.size()));
    std::memcpy(buffer, input.data(), got);
    input.erase(0, got);
    if (got == 0 && at_end) return result_t::from_result_code(result_closed);
    return result_t::from_result_code(result_success);
  }
  void want_writable() override {
    request("want_writable", [this] { post_writable(); });
  }
  void want_readable() override {
    request("want_readable", [this] { post_readable(); });
  }
  std::uint64_t bytes_sent() override { return output.size(); }
  std::uint64_t bytes_received() override { return 0; }

  // The event tags a test sees: "<label>:<event name>".
  std::string label_;
  std::uint32_t write_budget = 0xFFFFFFFFu;
  std::uint32_t read_budget = 0xFFFFFFFFu;
  std::string output;
  std::string input;
  bool at_end = false;
  int write_calls = 0;
  int read_calls = 0;
  fiber::fiber_t* driver = nullptr;
  bool answer_at_once = true;

 private:
  template <class F>
  void request(const char* what, F answer) {
    if (driver)
      fiber::post(driver, tag(what));
    else if (answer_at_once)
      answer();
  }
};

// Event tags with the stream label, other messages by tag or name.
std::string describe(const fiber::msg_ref_t& msg, const std::vector<scripted_stream_t*>& streams) {
  if (auto* event = fiber::msg_cast<stream_event_msg_t>(msg)) {
    for (scripted_stream_t* s : streams)
      if (event->source == static_cast<fiber_bound_t*>(s)) return s->label_ + ":" + tag_of(msg);
    return "?:" + tag_of(msg);
  }
  return tag_of(msg);
}

std::vector<std::string> drain(const std::vector<scripted_stream_t*>& streams) {
  std::vector<std::string> out;
  fiber::fiber_t* self = fiber::current();
  for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
    out.push_back(describe(m, streams));
  return out;
}

template <class F>
void run_manual(F body) {
  fiber::test::manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  fiber::spawn(&m.scheduler, [&] { body(m); });
  EXPECT_EQ(m.scheduler.run(), 0u);
}

TEST(stream, base_slots) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s;
    EXPECT_EQ(s.socket(), nullptr);
    EXPECT_EQ(s.tls_layer(0), nullptr);
    EXPECT_EQ(s.reconnect(base::deadline_t()), result_t::from_result_code(result_not_implemented));
    EXPECT_EQ(s.owner(), fiber::current());
  });
}

TEST(stream, detach_moves_only_own_events_and_attach_reposts_them_first) {
  std::vector<std::string> seen_by_second;
  run_on_fiber([&](fiber::scheduler_t& scheduler) {
    auto* s = new scripted_stream_t("s");
    stream_ref_t hold(s);
    scripted_stream_t other("o");
    fiber::fiber_t* self = fiber::current();
    s->post_readable();
    fiber::post(self, tag("a"));
    other.post_writable();
    s->post_writable();
    s->detach();
    EXPECT_EQ(drain({s, &other}), (std::vector<std::string>{"a", "o:writable_msg_t"}));
    EXPECT_EQ(s->owner(), nullptr);
    s->post_close();  // while detached
    EXPECT_EQ(s->pending_count(), 3u);

    fiber::spawn(&scheduler, [&, s] {
      fiber::fiber_t* me = fiber::current();
      fiber::post(me, tag("queued before attach"));
      s->attach();
      s->post_error(result_t::from_result_code(result_timeout));
      seen_by_second = drain({s});
      s->detach();
      hold.reset();  // the stream dies detached: nothing left to purge
      fiber::post(self, tag("done"));
    });
    EXPECT_EQ(tag_of(fiber::receive(true)), "done");
    EXPECT_FALSE(hold);
  });
  EXPECT_EQ(seen_by_second,
            (std::vector<std::string>{"queued before attach", "s:readable_msg_t",
                                      "s:writable_msg_t", "s:close_msg_t", "s:error_msg_t"}));
}

TEST(stream, purge_and_destruction_drop_exactly_that_streams_events) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s1("s1");
    fiber::fiber_t* self = fiber::current();
    {
      scripted_stream_t s2("s2");
      s1.post_readable();
      s2.post_readable();
      fiber::post(self, tag("x"));
      s1.post_error(result_t::from_result_code(result_closed));
      s2.post_close();
      EXPECT_EQ(s1.purge_events(), 2u);
      s1.post_writable();
      // s2 goes away with two events queued.
    }
    EXPECT_EQ(drain({&s1}), (std::vector<std::string>{"x", "s1:writable_msg_t"}));
  });
}

TEST(stream, wait_event_sets_aside_the_rest_and_reposts_it_behind_the_queue) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s("s");
    scripted_stream_t other("o");
    fiber::fiber_t* self = fiber::current();
    fiber::timer_t timer;
    fiber::timer_t foreign_timer;
    fiber::post(self, tag("a"));
    s.post_readable();  // not asked for
    other.post_error(result_t::from_result_code(result_aborted));
    fiber::post(self, fiber::msg_ref_t(new fiber::timer_t::expired_t(&foreign_timer)));
    fiber::post(self, tag("b"));
    s.post_writable();
    fiber::post(self, tag("c"));
    EXPECT_EQ(s.wait_event(timer, true, false), result_t::from_result_code(result_success));
    EXPECT_EQ(drain({&s, &other}),
              (std::vector<std::string>{"c", "a", "s:readable_msg_t", "o:error_msg_t",
                                        "expired_msg_t", "b"}));

    // Each ending in turn.
    s.post_close();
    EXPECT_EQ(s.wait_event(timer, true, true), result_t::from_result_code(result_closed));
    s.post_error(result_t::from_errno(ECONNRESET));
    EXPECT_EQ(s.wait_event(timer, false, true), result_t::from_errno(ECONNRESET));
    fiber::post(self, fiber::msg_ref_t(new fiber::timer_t::expired_t(&timer)));
    EXPECT_EQ(s.wait_event(timer, false, true), result_t::from_result_code(result_timeout));
    s.post_readable();
    EXPECT_EQ(s.wait_event(timer, false, true), result_t::from_result_code(result_success));
    EXPECT_TRUE(drain({&s}).empty());
  });
}

TEST(stream, a_wait_on_one_stream_keeps_the_order_of_anothers_events) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s("s");
    scripted_stream_t other("o");
    fiber::fiber_t* self = fiber::current();
    fiber::timer_t timer;
    s.post_readable();
    other.post_writable();
    fiber::post(self, tag("x"));
    s.post_close();  // came after the readable event that the wait sets aside
    EXPECT_EQ(other.wait_event(timer, true, false), result_t::from_result_code(result_success));
    EXPECT_EQ(drain({&s, &other}),
              (std::vector<std::string>{"x", "s:readable_msg_t", "s:close_msg_t"}));
  });
}

TEST(stream, events_a_wait_set_aside_go_with_their_stream) {
  run_on_fiber([](fiber::scheduler_t&) {
    auto gone = std::make_unique<scripted_stream_t>("gone");
    auto moved = std::make_unique<scripted_stream_t>("moved");
    scripted_stream_t s("s");
    fiber::fiber_t* self = fiber::current();
    gone->post_readable();
    moved->post_writable();
    fiber::post(self, tag("go"));
    s.post_readable();
    std::uint32_t moved_pending = 0;
    fiber::wait_for([&](const fiber::msg_ref_t& msg) {
      if (tag_of(msg) != "go") return fiber::step_t::set_aside;
      // Both events are parked in the wait now. A new stream could take
      // the address of the destroyed one and match its old event.
      gone.reset();
      moved->detach();
      moved_pending = moved->pending_count();
      return fiber::step_t::done;
    });
    EXPECT_EQ(moved_pending, 1u);
    EXPECT_EQ(drain({&s, moved.get()}), (std::vector<std::string>{"s:readable_msg_t"}));
  });
}

TEST(stream, write_all_keeps_one_time_out_for_the_whole_call) {
  run_manual([](fiber::test::manual_scheduler_t& m) {
    scripted_stream_t s;
    s.write_budget = 10;
    bool stop = false;
    // Each readiness request is answered 40 ms later: every step is within
    // the 100 ms time-out, the whole call is not.
    fiber::fiber_ref_t driver = fiber::spawn(&m.scheduler, [&] {
      while (!stop) {
        fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) return;
        m.clock.advance_ms(40);
        // Through a scheduler round, so that due timers fire in order.
        fiber::sleep(0);
        s.post_writable();
      }
    });
    s.driver = driver.get();
    const std::string data(100, 'x');
    EXPECT_EQ(s.write_all(data.data(), 100, 100), result_t::from_result_code(result_timeout));
    EXPECT_EQ(s.write_calls, 3);
    EXPECT_EQ(s.output.size(), 30u);
    stop = true;
    driver->join();

    // Without a time-out the same stream finishes.
    scripted_stream_t quick;
    quick.write_budget = 7;
    EXPECT_EQ(quick.write_all(data.data(), 100, 0), result_t::from_result_code(result_success));
    EXPECT_EQ(quick.output, data);
    EXPECT_EQ(quick.write_calls, 15);
    // n = 0 makes no call.
    EXPECT_EQ(quick.write_all(data.data(), 0, 10), result_t::from_result_code(result_success));
    EXPECT_EQ(quick.write_calls, 15);
    // No expiry message of the call's timer is left behind (the late
    // writable event of the first stream is).
    EXPECT_EQ(drain({&s}), (std::vector<std::string>{"s:writable_msg_t"}));
  });
}

TEST(stream, read_all_needs_exactly_n_bytes) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s;
    s.read_budget = 3;
    s.input = "hello world";
    char buffer[16] = {};
    EXPECT_EQ(s.read_all(buffer, 11, 1000), result_t::from_result_code(result_success));
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    EXPECT_EQ(s.read_calls, 4);
    s.input = "ab";
    s.at_end = true;
    EXPECT_EQ(s.read_all(buffer, 4, 1000), result_t::from_result_code(result_closed));
  });
}

TEST(stream, quit_during_write_all_gives_result_quit) {
  run_on_fiber([](fiber::scheduler_t& scheduler) {
    scripted_stream_t s;
    s.write_budget = 0;
    s.answer_at_once = false;  // never writable
    fiber::fiber_t* self = fiber::current();
    fiber::spawn(&scheduler,
                 [self] { fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t)); });
    const char data[4] = {};
    EXPECT_EQ(s.write_all(data, 4, 0), result_t::from_result_code(result_quit));
  });
}

TEST(stream, buffer_forms_consume_and_commit) {
  run_on_fiber([](fiber::scheduler_t&) {
    scripted_stream_t s;
    s.write_budget = 4;
    base::byte_buffer_t out;
    std::memcpy(out.prepare(6), "abcdef", 6);
    out.commit(6);
    std::uint32_t written = 0;
    EXPECT_EQ(s.write_buffer(out, written), result_t::from_result_code(result_success));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(out.size(), 2u);
    s.input = "xyz";
    base::byte_buffer_t in;
    std::uint32_t got = 0;
    EXPECT_EQ(s.read_buffer(in, 10, got), result_t::from_result_code(result_success));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.peek(3)), 3), "xyz");
  });
}

}  // namespace
}  // namespace tqnet
